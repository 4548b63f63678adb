// Which bytes a B+ sender masks with DLE, and how. A masked byte c goes out
// as DLE followed by c + 0x40 (c below 0x20) or c - 0x20 (c from 0x80 to
// 0x9F), so that neither side's line or modem ever sees the raw control
// code; the receiver unmasks whatever follows a DLE. Both sides start from
// the same default set and only ever add codes to it (from the other side's
// transport parameters).
#pragma once

#include <cstdint>

constexpr uint8_t kBPlusDle = 0x10;

// Quoting modes: every code of 0x00-0x1F and 0x80-0x9F (while the transport
// parameters go out, before the sides know each other's needs), or the codes
// the table names.
enum BPlusQuotingMode : int {
    BPLUS_QUOTE_ALL = 3,
    BPLUS_QUOTE_BY_TABLE = 4,
};

// Bytes of the parameter packet that carry a quote set: four for 0x00-0x1F,
// then four for 0x80-0x9F, bit 0x80 >> j of byte i standing for code 8i + j.
constexpr int kBPlusQuoteMaskBytes = 8;

class BPlusQuoteTable {
public:
    // The default set: ETX, ENQ, DLE, XON, XOFF and NAK.
    BPlusQuoteTable() { Reset(); }
    void Reset();

    // True when the table masks `c` (always false outside 0x00-0x1F and
    // 0x80-0x9F).
    bool Masks(uint8_t c) const;
    void Add(uint8_t c);

    // The table as the quote masks of a parameter packet, and the reverse:
    // the codes a packet's masks name are added to the table.
    void WriteMasks(uint8_t* masks) const;
    void MergeMasks(const uint8_t* masks);

    // The quote-level code of the parameter packet for this table: the
    // highest level among the masked codes (NUL 1; ETX, ENQ, DLE, XON, XOFF
    // and NAK 0; 0x91 and 0x93 2; every other control code 3) picks 1, 0, 2
    // or 3.
    int LevelCode() const;

    // Entry i: bit 0x01 masks code i, bit 0x10 masks code i + 0x80.
    uint8_t Entry(int i) const { return entries_[i]; }

private:
    uint8_t entries_[32];
};

// `c` as it goes on the wire under `mode`: writes one or two bytes to `out`
// and returns how many.
int MaskByte(uint8_t c, const BPlusQuoteTable& table, int mode, uint8_t* out);

// The byte that a DLE-masked `b` stands for.
inline uint8_t UnmaskByte(uint8_t b) { return static_cast<uint8_t>((b >= 0x60 ? b + 0x80 : b) & 0x9F); }
