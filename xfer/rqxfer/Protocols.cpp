#include "xfer/rqxfer/Protocols.h"

#include "xfer/Kermit.h"
#include "xfer/Xmodem.h"

namespace {

template <typename Protocol>
std::unique_ptr<Transfer> Create(SerialClient& client, TransferMonitor& monitor, const ProtocolOptions&) {
    return std::make_unique<Protocol>(client, &monitor);
}

std::unique_ptr<Transfer> CreateKermit(SerialClient& client, TransferMonitor& monitor,
                                       const ProtocolOptions& options) {
    auto kermit = std::make_unique<Kermit>(client, &monitor);
    kermit->SetSevenBit(options.sevenBit ? 1 : 0);
    return kermit;
}

const ProtocolEntry kProtocols[] = {
    {"xmodem", "XMODEM, 128-byte blocks, CRC-16 or checksum", false, false, Create<Xmodem>},
    {"xmodem-1k", "XMODEM-1K, 1024-byte blocks", false, false, Create<Xmodem1K>},
    {"xmodem-g", "XMODEM-G, 1024-byte blocks streamed without acknowledgements (error-free lines only)",
     false, false, Create<XmodemG>},
    {"kermit", "Kermit, batches of files with their names, short packets, 7-bit lines too", true, true,
     CreateKermit},
    {nullptr, nullptr, false, false, nullptr},
};

}  // namespace

const ProtocolEntry* Protocols() { return kProtocols; }

const ProtocolEntry* FindProtocol(const std::string& name) {
    for (const ProtocolEntry* entry = kProtocols; entry->name != nullptr; ++entry) {
        if (name == entry->name) {
            return entry;
        }
    }
    return nullptr;
}
