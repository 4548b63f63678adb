// The VT100 line-drawing character set on a PC screen: for bytes 95 to 127
// received (or sent) while the line-drawing set is active, the code page 437
// byte that stands for them.
#pragma once

#include <cstdint>

constexpr int kLineDrawingFirst = 95;
constexpr int kLineDrawingLast = 127;

// The PC byte for `byte` (95 to 127).
uint8_t LineDrawingByte(int byte);
