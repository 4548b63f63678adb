// The transport parameters of B+: the '+' packet each side sends once per
// exchange, and the values both then use. Each side offers what it can
// take; the smaller offer wins.
//
// Packet layout (18 bytes; a shorter packet reads as padded with zeros):
//   0     '+'
//   1     WS: packets the sender may send ahead (0: no send-ahead)
//   2     WR: packets the sender can take ahead
//   3     block size in units of 128 data bytes
//   4     check method (BPlusCheckMethod)
//   5     quote-level code (BPlusQuoteTable::LevelCode)
//   6     separate sequence numbering (always 0 here)
//   7-14  quote masks (BPlusQuoteTable::WriteMasks)
//   15    DR: download resume; 16 UR: upload resume; 17 FI: file information
#pragma once

#include <cstdint>

#include "xfer/BPlusQuoting.h"

constexpr int kBPlusParameterLength = 18;

struct BPlusParameters {
    uint8_t windowSend = 0;
    uint8_t windowReceive = 0;
    uint8_t blockCount = 0;
    uint8_t checkMethod = 0;
    uint8_t quoteLevel = 0;
    uint8_t separateNumbering = 0;
    uint8_t masks[kBPlusQuoteMaskBytes] = {};
    uint8_t downloadResume = 0;
    uint8_t uploadResume = 0;
    uint8_t fileInfo = 0;

    // Writes the 18-byte packet, '+' first.
    void Write(uint8_t* packet) const;
    // Reads `length` bytes of a '+' packet (the '+' included), missing bytes
    // as zeros.
    static BPlusParameters Read(const uint8_t* packet, int length);
};

// What a side whose offer was `ours` uses once the other side offered
// `theirs`: it sends ahead no more than the other side takes, and every
// other value is the smaller of the two. The quote masks and level are
// left as ours.
BPlusParameters Agree(const BPlusParameters& ours, const BPlusParameters& theirs);

// Data bytes of a packet (the type byte included) for a block count: 128 per
// unit, plus the type byte. A count of 0 counts as 1, so that every packet
// carries file data.
int BPlusPacketSize(int blockCount);
