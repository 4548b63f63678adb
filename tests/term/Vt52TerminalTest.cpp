/*
 * Checks the VT52 emulation with a table of received streams. Each is compared with the screen
 * rows, the cursor and, for identify, the reply sent.
 */
#include <gtest/gtest.h>

#include <string>

#include "TerminalRig.h"

namespace {

using termtest::CheckStream;

// A direct cursor address: ESC Y, then row and column each plus 31.
std::string Address(int row, int column) {
    // Address(5, 10), for example, gives ESC Y followed by the bytes 36 and 41.
    return std::string("\x1bY") + static_cast<char>(31 + row) + static_cast<char>(31 + column);
}

const std::string kFilled = "11111\r\n22222\r\n33333\x1bH";

TEST(Vt52Terminal, SequencesActOnTheScreen) {
    // A row past the screen, as 30 here, keeps the row of the previous address while its column
    // still applies. A column past 80 stops at column 80, where the cursor then stays after X is
    // shown.
    const termtest::StreamCase cases[] = {
        {"cursor moves one step each", Address(5, 5) + "\x1b" "A\x1b" "A\x1b" "B\x1b" "C\x1b" "C\x1b" "DX", {"", "", "", "     X"}, 4, 7},
        {"reverse line feed moves up", Address(3, 2) + "\x1bIX", {"", " X"}, 2, 3},
        {"home", "abc\x1bHX", {"Xbc"}, 1, 2},
        {"erase to end of screen", kFilled + Address(2, 3) + "\x1bJ", {"11111", "22"}, 2, 3},
        {"erase to end of line", kFilled + Address(2, 3) + "\x1bK", {"11111", "22", "33333"}, 2, 3},
        {"direct cursor address", Address(5, 10) + "X", {"", "", "", "", "         X"}, 5, 11},
        {"an address row beyond the screen keeps the row", Address(2, 1) + Address(30, 4) + "X", {"", "   X"}, 2, 5},
        {"an address column beyond the screen is the last column", Address(3, 100) + "X", {"", "", "                                                                               X"}, 3, 80},
        {"ESC gives up an address and starts anew", "\x1bY\x1bHX", {"X"}, 1, 2},
        {"after an address, bytes show again", Address(1, 1) + "YZ", {"YZ"}, 1, 3},
        {"unknown finals do nothing", "a\x1bGb\x1b=c", {"abc"}, 1, 4},
        {"identify", "\x1bZ", {}, 1, 1, "\x1b/Z\n"},
    };
    for (const auto& c : cases) {
        CheckStream(Emulation::kVt52, c);
    }
}

}  // namespace
