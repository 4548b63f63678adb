// The check register of a B+ packet, for the four check methods both sides
// can agree on. It runs over the sequence digit, the unmasked data bytes and
// the ETX; the check bytes that follow ETX on the wire are derived from it
// (Trailer), and a receiver either compares its register with them (the B
// checksum) or folds them in too and finds a fixed residue (the CRCs).
#pragma once

#include <cstdint>

// The check methods by their number in the transport parameters.
enum BPlusCheckMethod : int {
    BPLUS_CHECKSUM = 0,        // the B checksum: one byte
    BPLUS_CRC16 = 1,           // CRC-16, polynomial 0x1021 high bit first, from 0xFFFF: two bytes
    BPLUS_CRC16_REFLECTED = 2, // CRC-16 low bit first, from 0xFFFF, sent complemented: two bytes
    BPLUS_CRC32 = 3,           // CRC-32, from 0xFFFFFFFF, sent complemented: four bytes
};

constexpr int kBPlusCheckMethods = 4;
constexpr int kBPlusMaxCheckBytes = 4;

class BPlusCheck {
public:
    // Starts the register for `method` (0 to 3; anything else counts as 0).
    void Start(int method);
    // Folds one byte into the register.
    void Fold(uint8_t byte);

    int Method() const { return method_; }
    uint32_t Value() const { return value_; }

    // The number of check bytes the method sends after ETX.
    static int Length(int method);

    // Writes the check bytes for the register as it stands, in the order
    // they go on the wire, into `out` (room for kBPlusMaxCheckBytes). Returns
    // how many.
    int Trailer(uint8_t* out) const;

    // True when `bytes` (Length(Method()) check bytes as received, unmasked)
    // are the right ones for the register as it stands.
    bool Verify(const uint8_t* bytes) const;

private:
    int method_ = BPLUS_CHECKSUM;
    uint32_t value_ = 0;
};

// The method a resume offer is checked with: the CRC of the method in force,
// CRC-16 standing in for the B checksum.
int ResumeCheckMethod(int method);
