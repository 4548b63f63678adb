#include "term/LineDrawingTable.h"

namespace {

// Bytes 95 to 127: blank, diamond, checkerboard, the HT FF CR LF symbols,
// degree, plus-minus, the NL VT symbols, the corners, crossing lines,
// horizontal lines at five heights (a PC has one), tees, vertical line,
// less and greater or equal, pi, not equal, pound, centred dot, and DEL.
constexpr uint8_t kTable[] = {
    0x20, 0x04, 0xB0, 0x09, 0x0C, 0x0D, 0x0A, 0xF8, 0xF1, 0x12, 0x0B,
    0xD9, 0xBF, 0xDA, 0xC0, 0xC5, 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0xC3,
    0xB4, 0xC1, 0xC2, 0xB3, 0xF3, 0xF2, 0xE3, 0xD8, 0x9C, 0x07, 0x00,
};
static_assert(sizeof kTable == kLineDrawingLast - kLineDrawingFirst + 1);

}  // namespace

uint8_t LineDrawingByte(int byte) { return kTable[byte - kLineDrawingFirst]; }
