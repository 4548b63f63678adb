/*
 * Keeps the command-line protocols in one table ended by a null-name entry. Each entry creates its
 * transfer object through a template bound to the protocol type, and FindProtocol looks names up
 * in this table.
 */
#include "xfer/rqxfer/Protocols.h"

#include "xfer/Xmodem.h"
#include "xfer/Zmodem.h"

namespace {

template <typename Protocol>
std::unique_ptr<Transfer> Create(SerialClient& client, TransferMonitor& monitor) {
    return std::make_unique<Protocol>(client, &monitor);
}

const ProtocolEntry kProtocols[] = {
    {"xmodem", "XMODEM, 128-byte blocks, CRC-16 or checksum", false, Create<Xmodem>},
    {"xmodem-1k", "XMODEM-1K, 1024-byte blocks", false, Create<Xmodem1K>},
    {"xmodem-g", "XMODEM-G, 1024-byte blocks streamed without acknowledgements (error-free lines only)",
     false, Create<XmodemG>},
    {"zmodem", "Zmodem, batches of files with names, sizes and times, CRC-32, resumable", true, Create<Zmodem>},
    {nullptr, nullptr, false, nullptr},
};

}  // namespace

const ProtocolEntry* Protocols() { return kProtocols; }

const ProtocolEntry* FindProtocol(const std::string& name) {
    // The scan compares names exactly and case-sensitively and stops at the null-name entry, so an
    // unknown name returns nullptr.
    for (const ProtocolEntry* entry = kProtocols; entry->name != nullptr; ++entry) {
        if (name == entry->name) {
            return entry;
        }
    }
    return nullptr;
}
