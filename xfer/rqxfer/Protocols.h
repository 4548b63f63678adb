// The transfer protocols rqxfer offers, by their command-line names.
#pragma once

#include <memory>
#include <string>

#include "xfer/Transfer.h"

class SerialClient;

// Choices of the command line that some protocols take.
struct ProtocolOptions {
    bool sevenBit = false;  // the line carries seven data bits
};

struct ProtocolEntry {
    const char* name;         // as given to --protocol
    const char* description;  // one line for --help
    bool batch;               // sends several files and names them on the wire
    bool sevenBit;            // can work over a line of seven data bits
    std::unique_ptr<Transfer> (*create)(SerialClient& client, TransferMonitor& monitor,
                                        const ProtocolOptions& options);
};

// The protocol called `name`, or nullptr.
const ProtocolEntry* FindProtocol(const std::string& name);

// Every protocol, ending with an entry whose name is null.
const ProtocolEntry* Protocols();
