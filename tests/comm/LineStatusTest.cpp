/*
 * Checks that LineStatus packs sixteen two-bit fields into four bytes, four to a byte at shifts 0,
 * 2, 4 and 6, using kFields as the expected layout. Each test starts from a default-constructed
 * LineStatus, whose bytes the first test shows are all zero.
 */
#include <gtest/gtest.h>

#include "comm/LineStatus.h"

namespace {

// One row of the layout: the code passed to Set and Get, the byte index from 0 to 3, and the shift
// of the field's low bit.
struct FieldCase {
    const char* name;
    int field;
    int byte;
    int shift;
};

// Where each field sits: byte and bit position as the record is laid out.
const FieldCase kFields[] = {
    {"DTR", FIELD_DTR, 0, 0},
    {"RTS", FIELD_RTS, 0, 2},
    {"break sent", FIELD_BREAK_SENT, 0, 4},
    {"DSR", FIELD_DSR, 0, 6},
    {"CTS", FIELD_CTS, 1, 0},
    {"RI", FIELD_RI, 1, 2},
    {"DCD", FIELD_DCD, 1, 4},
    {"DCD changed", FIELD_DELTA_DCD, 1, 6},
    {"RI trailing edge", FIELD_RI_TRAILING_EDGE, 2, 0},
    {"CTS changed", FIELD_DELTA_CTS, 2, 2},
    {"DSR changed", FIELD_DELTA_DSR, 2, 4},
    {"break received", FIELD_BREAK_RECEIVED, 2, 6},
    {"parity error", FIELD_PARITY_ERROR, 3, 0},
    {"framing error", FIELD_FRAMING_ERROR, 3, 2},
    {"receive overflow", FIELD_RX_OVERFLOW, 3, 4},
    {"overrun", FIELD_OVERRUN, 3, 6},
};

TEST(LineStatus, EachFieldOccupiesItsOwnTwoBits) {
    for (const FieldCase& c : kFields) {
        // 3 is the largest two-bit value, so it shows that both bits of the slot are stored.
        for (int value : {int{LINE_ON}, int{LINE_UNKNOWN}, 3}) {
            LineStatus status;
            status.Set(c.field, value);
            for (int b = 0; b < 4; ++b) {
                // Only the field's own byte may change. For example, overrun with value 3 must
                // give 3 << 6 = 192 in byte 3 and leave bytes 0 to 2 at zero.
                const int expected = b == c.byte ? (value << c.shift) : 0;
                EXPECT_EQ(status.bytes[b], expected) << c.name << " value " << value << " byte " << b;
            }
            EXPECT_EQ(status.Get(c.field), value) << c.name;
        }
    }
}

TEST(LineStatus, SettingAFieldLeavesItsNeighboursAlone) {
    LineStatus status;
    for (const FieldCase& c : kFields) {
        status.Set(c.field, LINE_UNKNOWN);
    }
    // CTS is the lowest slot of byte 1 and overrun the highest of byte 3, so a mask that strays
    // across a slot boundary would show up in a neighbour.
    status.Set(FIELD_CTS, LINE_OFF);
    status.Set(FIELD_OVERRUN, LINE_ON);
    for (const FieldCase& c : kFields) {
        const int expected = c.field == FIELD_CTS ? LINE_OFF : c.field == FIELD_OVERRUN ? LINE_ON : LINE_UNKNOWN;
        EXPECT_EQ(status.Get(c.field), expected) << c.name;
    }
    EXPECT_EQ(status.bytes[1], 0xAA & ~0x03);
    EXPECT_EQ(status.bytes[3], 0x6A);
}

TEST(LineStatus, SetKeepsOnlyTheLowTwoBitsOfTheValue) {
    LineStatus status;
    status.Set(FIELD_RTS, 0x7);
    // RTS is at shift 2. The low two bits of 7 are 3, and 3 << 2 is 0x0C, so the third bit must
    // not spill into the break-sent slot at shift 4.
    EXPECT_EQ(status.bytes[0], 0x0C);
}

}  // namespace
