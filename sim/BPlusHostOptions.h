// Everything that can be chosen about the simulated B+ host: its folder, what
// it offers in the transport parameters, how many packets it sends ahead,
// and the faults it shows, one for each recovery path of a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BPlusHostOptions {
    // Uploads land here, downloads come from here.
    std::string folder = ".";

    // The transport parameters offered: the terminal's send-ahead value is
    // the smaller of its own and windowReceive; the block size is 128 times
    // the smaller block count; the check method the smaller number.
    uint8_t windowSend = 1;
    uint8_t windowReceive = 1;
    uint8_t blockCount = 8;
    uint8_t checkMethod = 1;
    uint8_t downloadResume = 1;
    // Codes the host wants masked beyond the default set.
    std::vector<uint8_t> quoted;
    // Bytes of the host's '+' packet, 1 to 18: a host of old sends fewer,
    // and the rest count as zeros.
    int parameterLength = 18;

    // Data packets the host sends before it waits for their
    // acknowledgements, 1 to 5.
    int window = 2;
    // How long the host waits for an acknowledgement before it asks (ENQ),
    // and for an answer to its ENQ before it sends again.
    uint32_t ackTimeoutMs = 10000;
    uint32_t enquiryTimeoutMs = 3000;

    // Faults, by the number of the data packet ('N') within a transfer,
    // 1 for the first; 0: none. Each happens once.
    int losePacket = 0;    // download: the packet never reaches the line
    int damagePacket = 0;  // download: one byte of the packet arrives changed
    int nakPacket = 0;     // upload: the host answers the packet with NAK, as if it were damaged
    int deafFrom = 0;      // upload: the host hears nothing from this packet on until the terminal's ENQ
    int failAt = 0;        // a failure packet ('F') instead of this packet (download) or its
                           // acknowledgement (upload)
};

// An empty text when the options can be served, else what is wrong.
std::string CheckOptions(const BPlusHostOptions& options);
