/*
 * Holds the fixed table of offered protocols and answers lookups over it by command-line name or
 * by id. Each row's factory builds the protocol class over a client and a monitor, and
 * FindProtocol returns a pointer into the table itself, so the pointer stays valid for the
 * program's life.
 */
#include "xfer/ProtocolRegistry.h"

#include <algorithm>

#include "xfer/AsciiTransfer.h"
#include "xfer/BPlus.h"
#include "xfer/Kermit.h"
#include "xfer/Xmodem.h"
#include "xfer/Ymodem.h"
#include "xfer/Zmodem.h"

namespace {

// One instantiation per protocol class gives every row a plain function pointer. The monitor goes
// in by address, so the built transfer never creates a monitor of its own.
template <typename Protocol>
std::unique_ptr<Transfer> Create(SerialClient& client, TransferMonitor& monitor) {
    return std::make_unique<Protocol>(client, &monitor);
}

constexpr ProtocolEntry kProtocols[] = {
    {XMODEM, "xmodem", "XMODEM, 128-byte blocks, CRC-16 or checksum", Create<Xmodem>},
    {XMODEM_1K, "xmodem-1k", "XMODEM-1K, 1024-byte blocks", Create<Xmodem1K>},
    {XMODEM_G, "xmodem-g", "XMODEM-G, 1024-byte blocks streamed without acknowledgements (error-free lines only)",
     Create<XmodemG>},
    {YMODEM, "ymodem", "YMODEM, batches of files with names, sizes and times, 1024-byte blocks", Create<Ymodem>},
    {YMODEM_G, "ymodem-g", "YMODEM-G, YMODEM batches streamed without acknowledgements (error-free lines only)",
     Create<YmodemG>},
    {KERMIT, "kermit", "Kermit, batches of files with their names in short packets, seven-bit lines too",
     Create<Kermit>},
    {ZMODEM, "zmodem", "Zmodem, batches of files with names, sizes and times, CRC-32, resumable", Create<Zmodem>},
    {BPLUS, "bplus", "B+, files a host sends or asks for by name, checked packets sent ahead in a window",
     Create<BPlus>},
    {ASCII, "ascii", "plain text line by line with pauses; a capture of everything until 10 s of silence "
                     "(nothing checked)",
     Create<AsciiTransfer>},
};

}  // namespace

std::span<const ProtocolEntry> Protocols() { return kProtocols; }

const ProtocolEntry* FindProtocol(std::string_view name) {
    // Compares whole names exactly, case included, through a string_view of each row's name; the
    // first matching row wins.
    const auto found = std::ranges::find(kProtocols, name, [](const ProtocolEntry& entry) {
        return std::string_view(entry.name);
    });
    return found != std::end(kProtocols) ? found : nullptr;
}

const ProtocolEntry* FindProtocol(TransferProtocol id) {
    const auto found = std::ranges::find(kProtocols, id, &ProtocolEntry::id);
    return found != std::end(kProtocols) ? found : nullptr;
}
