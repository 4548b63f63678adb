/*
 * Keeps the mask set in 32 entries. Entry i flags code i with bit 0x01 and code i + 0x80 with bit
 * 0x10. Masks and Add map a byte to its entry and flag. WriteMasks and MergeMasks convert the
 * table to and from the 8 mask bytes of the parameter packet. LevelCode sums up the set, and
 * MaskByte encodes one byte for the wire.
 */
#include "xfer/BPlusQuoting.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr uint8_t kLowBit = 0x01;
constexpr uint8_t kHighBit = 0x10;
constexpr uint8_t kDefaultMasked[] = {0x03, 0x05, 0x10, 0x11, 0x13, 0x15};

bool IsLowControl(uint8_t c) { return c < 0x20; }
bool IsHighControl(uint8_t c) { return c >= 0x80 && c < 0xA0; }

// How troublesome a masked code is, 0 to 3.
int Level(uint8_t c) {
    if (c == 0x00) {
        return 1;
    }
    if (std::find(std::begin(kDefaultMasked), std::end(kDefaultMasked), c) != std::end(kDefaultMasked)) {
        return 0;
    }
    if (c == 0x91 || c == 0x93) {
        return 2;
    }
    return 3;
}

}  // namespace

void BPlusQuoteTable::Reset() {
    // Both flags are cleared first, and only low codes are set again, so no code from 0x80 to 0x9F
    // is masked by default.
    std::fill(std::begin(entries_), std::end(entries_), 0);
    for (uint8_t c : kDefaultMasked) {
        entries_[c] |= kLowBit;
    }
}

bool BPlusQuoteTable::Masks(uint8_t c) const {
    if (IsLowControl(c)) {
        return (entries_[c] & kLowBit) != 0;
    }
    if (IsHighControl(c)) {
        // A high code shares the entry of its low twin: 0x93 checks entry 0x13 for bit 0x10.
        return (entries_[c - 0x80] & kHighBit) != 0;
    }
    return false;
}

void BPlusQuoteTable::Add(uint8_t c) {
    if (IsLowControl(c)) {
        // Codes outside both ranges are ignored, so Add('A') changes nothing.
        entries_[c] |= kLowBit;
    } else if (IsHighControl(c)) {
        entries_[c - 0x80] |= kHighBit;
    }
}

void BPlusQuoteTable::WriteMasks(uint8_t* masks) const {
    std::fill(masks, masks + kBPlusQuoteMaskBytes, 0);
    for (int code = 0; code < 32; ++code) {
        // Code 13 maps to byte 1 (13 / 8) with bit 0x80 >> 5 = 0x04; code 0x8D sets the same bit
        // in byte 5.
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (code % 8));
        if (entries_[code] & kLowBit) {
            masks[code / 8] |= bit;
        }
        if (entries_[code] & kHighBit) {
            masks[4 + code / 8] |= bit;
        }
    }
}

// Merging only sets flags and never clears them, so the set can only grow.
void BPlusQuoteTable::MergeMasks(const uint8_t* masks) {
    for (int code = 0; code < 32; ++code) {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (code % 8));
        if (masks[code / 8] & bit) {
            entries_[code] |= kLowBit;
        }
        if (masks[4 + code / 8] & bit) {
            entries_[code] |= kHighBit;
        }
    }
}

int BPlusQuoteTable::LevelCode() const {
    // The highest level present picks the code: 0 maps to 1, 1 to 0, and 2 and 3 to themselves.
    // The default table gives 1, and adding NUL gives 0. The loop stops once level 3 is seen.
    static constexpr int kCodeForLevel[] = {1, 0, 2, 3};
    int highest = 0;
    for (int code = 0; code < 32 && highest < 3; ++code) {
        if (entries_[code] & kLowBit) {
            highest = std::max(highest, Level(static_cast<uint8_t>(code)));
        }
        if (entries_[code] & kHighBit) {
            highest = std::max(highest, Level(static_cast<uint8_t>(code + 0x80)));
        }
    }
    return kCodeForLevel[highest];
}

int MaskByte(uint8_t c, const BPlusQuoteTable& table, int mode, uint8_t* out) {
    const bool everything = mode == BPLUS_QUOTE_ALL;
    if (IsLowControl(c) && (everything || table.Masks(c))) {
        out[0] = kBPlusDle;
        // ETX 0x03 goes out as DLE 0x43, and 0x93 goes out as DLE 0x73; UnmaskByte turns 0x43 back
        // into 0x03 and 0x73 into 0xF3 & 0x9F = 0x93.
        out[1] = static_cast<uint8_t>(c + 0x40);
        return 2;
    }
    if (IsHighControl(c) && (everything || table.Masks(c))) {
        out[0] = kBPlusDle;
        out[1] = static_cast<uint8_t>(c - 0x20);
        return 2;
    }
    // Any byte that is not masked, or lies outside both ranges, goes out unchanged as one byte.
    out[0] = c;
    return 1;
}
