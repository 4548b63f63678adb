// Key codes that ScreenDriver::ReadKey delivers: the character code (1 to 255)
// for a key that produces one, otherwise the PC keyboard scan code times 256
// (low byte 0). A driver may also deliver a keypad key as its scan code times
// 256 plus its character (0x4737 for keypad 7), which the VT100-style terminal
// tells apart from the plain digit.
#pragma once

namespace keycode {

constexpr int kEnter = 0x1C0D;  // Enter as scan code plus carriage return

constexpr int kF1 = 0x3B00;  // F1 to F10: 0x3B00 to 0x4400
constexpr int kF10 = 0x4400;
constexpr int kShiftF1 = 0x5400;  // to 0x5D00
constexpr int kCtrlF1 = 0x5E00;   // to 0x6700
constexpr int kAltF1 = 0x6800;    // to 0x7100

constexpr int kHome = 0x4700;
constexpr int kUp = 0x4800;
constexpr int kPageUp = 0x4900;
constexpr int kLeft = 0x4B00;
constexpr int kRight = 0x4D00;
constexpr int kEnd = 0x4F00;
constexpr int kDown = 0x5000;
constexpr int kPageDown = 0x5100;
constexpr int kInsert = 0x5200;
constexpr int kDelete = 0x5300;

// The key code of function key `n` (1 to 10) with no modifier.
constexpr int FunctionKey(int n) { return kF1 + (n - 1) * 0x100; }

}  // namespace keycode
