// The four bytes that GetLineStatus fills: sixteen 2-bit fields, lowest bits
// first within each byte. A field holds 0 (off, no error latched), 1 (on,
// error latched) or 2 (the driver cannot report this line).
#pragma once

#include <cstdint>

enum LineField : int {
    FIELD_DTR = 0,
    FIELD_RTS = 1,
    FIELD_BREAK_SENT = 2,
    FIELD_DSR = 3,
    FIELD_CTS = 4,
    FIELD_RI = 5,
    FIELD_DCD = 6,
    FIELD_DELTA_DCD = 7,
    FIELD_RI_TRAILING_EDGE = 8,
    FIELD_DELTA_CTS = 9,
    FIELD_DELTA_DSR = 10,
    FIELD_BREAK_RECEIVED = 11,
    FIELD_PARITY_ERROR = 12,
    FIELD_FRAMING_ERROR = 13,
    FIELD_RX_OVERFLOW = 14,
    FIELD_OVERRUN = 15,
};

enum LineFieldValue : int {
    LINE_OFF = 0,
    LINE_ON = 1,
    LINE_UNKNOWN = 2,
};

struct LineStatus {
    uint8_t bytes[4] = {0, 0, 0, 0};

    // The 2-bit value of `field` (0 to 15).
    int Get(int field) const { return (bytes[field / 4] >> (2 * (field % 4))) & 0x3; }

    // Stores the low two bits of `value` in `field` (0 to 15).
    void Set(int field, int value) {
        const int shift = 2 * (field % 4);
        uint8_t& byte = bytes[field / 4];
        byte = static_cast<uint8_t>((byte & ~(0x3 << shift)) | ((value & 0x3) << shift));
    }
};
static_assert(sizeof(LineStatus) == 4);
