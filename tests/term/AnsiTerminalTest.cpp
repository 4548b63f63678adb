/*
 * Checks the ANSI emulation against fed byte streams. Each stream case gives the bytes, the
 * expected top screen rows, the cursor row and column counted from 1, and optionally what the
 * terminal sends back. Colour cases give the expected foreground and background. Separate tests
 * cover a read that times out in the middle of a sequence, ParseSequence's return value and
 * numbers, and what each pressed key sends.
 */
#include <gtest/gtest.h>

#include <string>

#include "TerminalRig.h"
#include "term/KeyCode.h"

namespace {

using termtest::CheckStream;
using termtest::MakeRig;

const std::string kEsc = "\x1b";

// Rows "11111", "22222", "33333" with the cursor back home.
const std::string kFilled = "11111\r\n22222\r\n33333\x1b[H";

// Example from the count case: row 10 goes up 3 and down 2 to row 9. Column 10 goes right 4 and
// left 1 twice (empty and 0 both count as 1) to 12, where X lands, leaving the cursor at 13. The
// two long cases bracket the collection buffer. ESC, '[' and 126 digits make 128 bytes and the
// sequence is dropped. ESC, "[2;3", 121 semicolons and H make 127 bytes and are obeyed.
TEST(AnsiTerminal, SequencesActOnTheScreen) {
    const termtest::StreamCase cases[] = {
        {"cursor position", "\x1b[2;5HX", {"", "    X"}, 2, 6},
        {"cursor position without numbers is home", "ab\x1b[HX", {"Xb"}, 1, 2},
        {"cursor position with one number keeps column 1", "\x1b[3HX", {"", "", "X"}, 3, 2},
        {"cursor position beyond the screen stays on it", "\x1b[9999;9999H", {}, 24, 80},
        {"f positions too", "\x1b[2;3fX", {"", "  X"}, 2, 4},
        {"cursor moves by a count, 0 and none meaning 1",
         "\x1b[10;10H\x1b[3A\x1b[2B\x1b[4C\x1b[D\x1b[0DX", {"", "", "", "", "", "", "", "", "           X"}, 9, 13},
        {"ESC D acts as ESC [ D: one column left", "abc\x1b" "DX", {"abX"}, 1, 4},
        {"next line: line feeds", "ab\x1b[2EX", {"ab", "", "X"}, 3, 2},
        {"previous line: up, line feed, up, each time", "\x1b[5;4H\x1b[2FX", {"", "", "X"}, 3, 2},
        {"erase to end of screen", kFilled + "\x1b[2;3H\x1b[J", {"11111", "22"}, 2, 3},
        {"erase to start of screen takes whole rows", kFilled + "\x1b[2;3H\x1b[1J", {"", "", "33333"}, 2, 3},
        {"erase screen homes the cursor", kFilled + "\x1b[2;3H\x1b[2J", {}, 1, 1},
        {"erase to end of line", kFilled + "\x1b[2;3H\x1b[K", {"11111", "22", "33333"}, 2, 3},
        {"erase to start of line", kFilled + "\x1b[2;3H\x1b[1K", {"11111", "  222", "33333"}, 2, 3},
        {"erase line keeps the cursor", kFilled + "\x1b[2;3H\x1b[2K", {"11111", "", "33333"}, 2, 3},
        {"erase with another number does nothing", kFilled + "\x1b[2;3H\x1b[3K\x1b[7J", {"11111", "22222", "33333"}, 2, 3},
        {"insert and delete line", kFilled + "\x1b[2H\x1b[M\x1b[L", {"11111", "", "33333"}, 2, 1},
        {"insert and delete character", kFilled + "\x1b[2C\x1b[@\x1b[2;2H\x1b[P", {"11 111", "2222", "33333"}, 2, 2},
        {"S moves the contents down, T up", kFilled + "\x1b[S\x1b[T\x1b[T", {"22222", "33333"}, 1, 1},
        {"U clears the screen", kFilled + "\x1b[3;3H\x1b[U", {}, 1, 1},
        {"back tab without tab stops stays", "\x1b[1;12H\x1b[Z", {}, 1, 12},
        {"save and restore the cursor", "\x1b[3;4H\x1b[s\x1b[10;10H\x1b[uX", {"", "", "   X"}, 3, 5},
        {"ESC 7 ends at the 7 and does nothing", "a\x1b" "7b", {"ab"}, 1, 3},
        {"an unknown final is ignored", "a\x1b[5zb", {"ab"}, 1, 3},
        {"an intermediate byte still ends at the final", "a\x1b[1 qb", {"ab"}, 1, 3},
        {"ESC restarts a sequence", "\x1b[5\x1b[2;2HX", {"", " X"}, 2, 3},
        {"a sequence as long as the buffer is dropped; the rest shows as text",
         "\x1b[" + std::string(126, '1') + "2;3HX", {"2;3HX"}, 1, 6},
        {"the longest sequence the buffer takes is obeyed", "\x1b[2;3" + std::string(121, ';') + "HX", {"", "  X"}, 2, 4},
        {"twelve numbers: the first ten are kept", "\x1b[2;2;3;4;5;6;7;8;9;10;11;12HX", {"", " X"}, 2, 3},
        {"a fifth digit separates numbers: 0000, 0, 2", "\x1b[00003;2HX", {"X"}, 1, 2},
        {"form feed clears the screen; NUL shows nothing", std::string("ab\f\0c", 5), {"c"}, 1, 2},
        {"cursor report", "\x1b[3;7H\x1b[6n", {}, 3, 7, "\x1b[3;7R"},
        {"other status requests get no answer", "\x1b[5n", {}, 1, 1},
    };
    for (const auto& c : cases) {
        CheckStream(Emulation::kAnsi, c);
    }
}

// Trace for reverse: 31;42 gives foreground 4 and background 2, as the first and last cases show
// for 31 and for black. 7 then swaps them to 2 and 4.
TEST(AnsiTerminal, GraphicRenditionSetsPcColours) {
    const termtest::ColourCase cases[] = {
        {"bold blue is bright blue", "\x1b[1;34m", 9, 0},
        {"0 resets to light grey on black and clears bold", "\x1b[1;34m\x1b[0m", 7, 0},
        {"bold stays on across sequences", "\x1b[1m\x1b[32m", 10, 0},
        {"2 turns bold off", "\x1b[1;32;2m", 2, 0},
        {"reverse swaps", "\x1b[31;42m\x1b[7m", 2, 4},
        {"blink brightens the background", "\x1b[44;5m", 7, 9},
        {"hidden takes the background's colour", "\x1b[43;8m", 6, 6},
        {"underline shows as blue", "\x1b[4m", 1, 0},
        {"a font selection ends the sequence before its colours", "\x1b[31;10;42m", 4, 0},
        {"the colour table", "\x1b[33;46m", 6, 3},
        {"unknown numbers change nothing", "\x1b[31m\x1b[99m", 4, 0},
    };
    for (const auto& c : cases) {
        termtest::CheckColours(Emulation::kAnsi, c);
    }
}

TEST(AnsiTerminal, ATimeOutLeavesTheSequenceBeingCollected) {
    auto rig = MakeRig(Emulation::kAnsi);
    rig->Feed("\x1b[2");
    // Reading with nothing left to take times out but keeps the collected "\x1b[2". That holds
    // across repeated timeouts.
    EXPECT_EQ(rig->Term().ReadChar(0), LINK_TIMEOUT);
    EXPECT_EQ(rig->Term().ReadChar(0), LINK_TIMEOUT);
    rig->Feed(";4HX");
    // The fed ";4HX" completes the kept sequence: row index 1 is row 2, and X lands in column 4.
    EXPECT_EQ(rig->Screen().RowBytes(1).substr(0, 4), "   X");
}

TEST(AnsiTerminal, ParseSequenceSplitsNumbers) {
    auto rig = MakeRig(Emulation::kAnsi);
    int p[kSequenceParameters];
    // An empty field between separators reads as 0. The return is '[' for a sequence opened with
    // '['.
    EXPECT_EQ(rig->Term().ParseSequence("\x1b[12;;345", p, ';'), '[');
    EXPECT_EQ(p[0], 12);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 345);
    // A lone ESC, and ESC followed by something other than '[', both return 27.
    EXPECT_EQ(rig->Term().ParseSequence("\x1b", p, ';'), 27);
    EXPECT_EQ(rig->Term().ParseSequence("\x1b(", p, ';'), 27);
    EXPECT_EQ(rig->Term().ParseSequence("\x1b[4!", p, ';'), 'I');
    EXPECT_EQ(p[0], 4);
    // With '?' after '[', p[0] stays 0 and 25 goes into p[1].
    EXPECT_EQ(rig->Term().ParseSequence("\x1b[?25", p, ';'), '[');
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 25);
}

// `result` is PressKey's return. It is -1 when the key went out as a sequence. Otherwise the key
// comes back with nothing sent: Enter as 13, Delete as 127, and keys outside the table unchanged.
struct KeyCase {
    int key;
    std::string sent;
    int result;
};

TEST(AnsiTerminal, KeysOfTheTableGoOutAsEscapeSequences) {
    const KeyCase cases[] = {
        {keycode::kF1, "\x1b[M", -1},      {keycode::kF10, "\x1b[V", -1},  {0x5400, "\x1b[Y", -1},
        {0x5D00, "\x1b[h", -1},            {0x5E00, "\x1b[k", -1},         {0x6700, "\x1b[t", -1},
        {0x6800, "\x1b[w", -1},            {0x6B00, "\x1b[z", -1},         {0x6C00, "\x1b[@", -1},
        {0x6D00, "\x1b[[", -1},            {0x6E00, "\x1b[\\", -1},        {0x6F00, "\x1b[]", -1},
        {0x7000, "\x1b[^", -1},            {0x7100, "\x1b[_", -1},         {keycode::kHome, "\x1b[H", -1},
        {keycode::kUp, "\x1b[A", -1},      {keycode::kPageUp, "\x1b[I", -1}, {keycode::kLeft, "\x1b[D", -1},
        {keycode::kRight, "\x1b[C", -1},   {keycode::kEnd, "\x1b[F", -1},  {keycode::kDown, "\x1b[B", -1},
        {keycode::kPageDown, "\x1b[G", -1}, {keycode::kInsert, "\x1b[L", -1},
        {keycode::kEnter, "", 13},         {keycode::kDelete, "", 127},    {'a', "", 'a'},
        {0x8500, "", 0x8500},              {-1, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto rig = MakeRig(Emulation::kAnsi);
        // Clears anything the rig sent on creation, so only the pressed key's bytes are compared.
        rig->TakeSent();
        EXPECT_EQ(rig->PressKey(c.key), c.result);
        EXPECT_EQ(rig->TakeSent(), c.sent);
    }
}

}  // namespace
