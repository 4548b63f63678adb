// The transfer protocols a program can offer, by name: what each is called
// on a command line, a line that describes it, how to build it, and the
// traits a program needs to drive it (whether it names its files on the line,
// takes several files, streams without acknowledgements, waits for a host to
// start it, captures until the line is quiet). A protocol joins
// the library's offer by adding one row to the table in ProtocolRegistry.cpp.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "xfer/Transfer.h"

class SerialClient;

struct ProtocolEntry {
    using Factory = std::unique_ptr<Transfer> (*)(SerialClient& client, TransferMonitor& monitor);

    // The traits follow from `protocolId` (see TransferProtocol.h), so that
    // the table and the protocols' own decisions cannot disagree.
    constexpr ProtocolEntry(TransferProtocol protocolId, const char* protocolName, const char* text,
                            Factory factory)
        : id(protocolId),
          name(protocolName),
          description(text),
          batch(IsBatch(protocolId)),
          streaming(IsStreaming(protocolId)),
          needsReceiveName(!NamesFilesOnTheLine(protocolId)),
          hostDriven(IsHostDriven(protocolId)),
          endsOnSilence(EndsOnSilence(protocolId)),
          create(factory) {}

    TransferProtocol id;
    const char* name;        // as given to --protocol: lower case, no blanks
    const char* description; // one line for --help
    bool batch;              // one send may carry several files
    bool streaming;          // no acknowledgements: error-free lines only
    bool needsReceiveName;   // the receiver names the file (XMODEM carries no name)
    bool hostDriven;         // the far end starts each transfer: Send and Receive are not offered
    bool endsOnSilence;      // a receive ends when the line goes quiet (XFER_TIMEOUT)
    // A new transfer of this protocol over `client`, reporting to `monitor`;
    // both must outlive it.
    Factory create;
};

// Every protocol on offer, in the order a program lists them.
std::span<const ProtocolEntry> Protocols();

// The protocol called `name` (exactly, as listed), or nullptr.
const ProtocolEntry* FindProtocol(std::string_view name);

// The protocol with id `id`, or nullptr when none is on offer.
const ProtocolEntry* FindProtocol(TransferProtocol id);
