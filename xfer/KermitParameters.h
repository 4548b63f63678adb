// The link parameters of a Kermit transfer and their negotiation: the
// init data each side puts in the S packet (the sender) or in its ACK (the
// receiver), in Kermit field order MAXL, TIME, NPAD, PADC, EOL, QCTL, QBIN,
// CHKT, REPT.
#pragma once

#include <cstdint>

#include "xfer/KermitCodec.h"

namespace kermit {

// The longest init data we build: nine fields.
constexpr int kInitFields = 9;

struct Parameters {
    // What the peer asks of our packets, and how it codes its data. The
    // defaults hold until the peer's init data replaces them.
    int maxLength = 94;          // MAXL: the longest packet the peer accepts
    uint8_t timeUnits = 10;      // TIME: 2-second waits for a packet to start
    uint8_t padCount = 0;        // NPAD: padding characters before each packet
    uint8_t padChar = 0;         // PADC
    uint8_t endOfLine = 13;      // EOL: sent after each packet
    uint8_t peerControlPrefix = '#';  // QCTL the peer's data uses
    uint8_t peerEighthBit = 'N';      // QBIN the peer announced
    uint8_t peerRepeatPrefix = ' ';   // REPT the peer announced
    // Our side of the negotiation.
    uint8_t ownEighthBit = 'N';  // proposed; once prefixing is in force, the prefix
    int eighthBitPrefixing = 0;  // eighth-bit prefixing is in force
    int repeatState = 1;         // -1 undecided (receiving), 0 off, 1 on
    uint8_t ownRepeatPrefix = '~';

    // The link parameters back to their defaults, before a transfer.
    void Reset();

    // Writes our init data into `out` (room for kInitFields): nine fields,
    // or eight without REPT when repeat counts are off. Returns the count.
    int BuildInitData(uint8_t* out) const;

    // Takes the fields of the peer's init data that are present.
    void TakeInitData(const uint8_t* data, int count);

    // The coding of the data we send (always quoted with '#') and of the
    // data the peer sends.
    Coding Outgoing(bool sevenBit) const;
    Coding Incoming(bool sevenBit) const;
};

}  // namespace kermit
