/*
 * Drives the VT100 emulation through the test rig. Tables of received streams are checked against
 * screen rows and cursor, renditions against PC colours, and key presses against the bytes sent.
 * Single checks cover column width, cursor visibility, inversion and mode flags. One test reads
 * straight from a virtual serial line to see what ReadChar returns for shown bytes, consumed
 * sequence bytes and a dropped line, and one checks that WriteChar translates through the active
 * character set.
 */
#include <gtest/gtest.h>

#include <string>

#include "TerminalRig.h"
#include "comm/Win32Port.h"
#include "platform/VirtualLine.h"
#include "term/KeyCode.h"
#include "term/MemoryScreen.h"
#include "term/Vt100Terminal.h"

namespace {

using termtest::CheckStream;
using termtest::MakeRig;

// Four rows of digits, then ESC [ H homes the cursor, so the erase, scroll and region cases start
// from a filled screen with the cursor at 1,1.
const std::string kFilled = "11111\r\n22222\r\n33333\r\n44444\x1b[H";

TEST(Vt100Terminal, SequencesActOnTheScreen) {
    // A sixth field, where present, is what the terminal must send back. In the modulo-128 case,
    // 0xB3, 0xBB, 0xB4 and 0xC8 less 128 are '3', ';', '4' and 'H', so X lands at row 3, column 4.
    // The oversized row number must leave the cursor at row 24, column 5. With eleven parameters,
    // the sequence is dropped at the tenth separator and only '11H' shows.
    const termtest::StreamCase cases[] = {
        {"line drawing shows PC box characters, US letters again after ESC ( B",
         "\x1b(0lqqk\x1b(Blqqk", {"\xDA\xC4\xC4\xBF" "lqqk"}, 1, 9},
        {"shift out selects G1, shift in G0", "\x1b)0\x0elq\x0flq", {"\xDA\xC4lq"}, 1, 5},
        {"every line-drawing byte", "\x1b(0_`abcfghijklmnopqrstuvwxyz{|}~",
         {" \x04\xB0\x09\x0C\xF8\xF1\x12\x0B\xD9\xBF\xDA\xC0\xC5\xC4\xC4\xC4\xC4\xC4\xC3\xB4\xC1\xC2\xB3\xF3\xF2\xE3\xD8\x9C\x07"}, 1, 31},
        {"the line-drawing CR and LF symbols show as arrows, not as moves", "\x1b(0ade", {"\xB0\x1B\x19"}, 1, 4},
        {"a UK # shows as #", "\x1b(A#", {"#"}, 1, 2},
        {"cursor position, 0 meaning 1", "\x1b[2;5HX\x1b[0;0HY", {"Y", "    X"}, 1, 2},
        {"cursor position beyond the screen stays on it", "\x1b[99999999999999;5H", {}, 24, 5},
        {"cursor moves, 0 meaning 1", "\x1b[10;10H\x1b[3A\x1b[0B\x1b[4C\x1b[DX", {"", "", "", "", "", "", "", "            X"}, 8, 14},
        {"a line feed keeps the column", "ab\ncd", {"ab", "  cd"}, 2, 5},
        {"in new-line mode a line feed returns to column 1", "\x1b[20hab\ncd\x1b[20l\nef", {"ab", "cd", "  ef"}, 3, 5},
        {"next line goes to column 1 of the next row", "ab\x1b" "Ecd", {"ab", "cd"}, 2, 3},
        {"index and reverse index scroll at the screen's edges",
         kFilled + "\x1bM\x1b[24;1H\x1b" "D", {"11111", "22222", "33333", "44444"}, 24, 1},
        {"a region scrolls alone", kFilled + "\x1b[2;3r\x1b[3;1H\n", {"11111", "33333", "", "44444"}, 3, 1},
        {"setting a region homes the cursor", "\x1b[5;5H\x1b[2;3rX", {"X"}, 1, 2},
        {"erase below and to end of line", kFilled + "\x1b[2;3H\x1b[J", {"11111", "22"}, 2, 3},
        {"erase above takes whole rows and leaves the cursor", kFilled + "\x1b[2;3H\x1b[1J", {"", "", "33333", "44444"}, 2, 3},
        {"erase all", kFilled + "\x1b[2;3H\x1b[2J", {}, 2, 3},
        {"erase in line", kFilled + "\x1b[1;3H\x1b[K\x1b[2;3H\x1b[1K\x1b[3;3H\x1b[2K", {"11", "  222", "", "44444"}, 3, 3},
        {"tab stops: default, set, clear, clear all",
         "\tA\x1b[1;3H\x1bH\rB\tC\x1b[1;3H\x1b[g\rD\tE\x1b[3g\rF\tG", {"FGC     E"}, 1, 3},
        {"vertical tab and form feed scroll the screen up", "ab\x0b\x0c", {}, 1, 3},
        {"CAN abandons a sequence", "\x1b[2\x18;5HX", {";5HX"}, 1, 5},
        {"ESC inside a sequence starts a new one", "\x1b[5\x1b[2;2HX", {"", " X"}, 2, 3},
        {"a carriage return inside a sequence ends it unacted", "ab\x1b[2\rX", {"abX"}, 1, 4},
        {"a line feed inside a sequence ends it unacted", "ab\x1b[2\nX", {"abX"}, 1, 4},
        {"eleven parameters: back to text at the tenth separator", "\x1b[1;2;3;4;5;6;7;8;9;10;11H", {"11H"}, 1, 4},
        {"a control sequence takes bytes modulo 128", "\x1b[\xb3\xbb\xb4\xc8X", {"", "", "   X"}, 3, 5},
        {"bytes 128 to 255 show nothing", "a\x80\xc4\xff" "b", {"ab"}, 1, 3},
        {"DEL shows", "a\x7f", {"a\x7f"}, 1, 3},
        {"ESC # takes one more byte", "\x1b#8X", {"X"}, 1, 2},
        {"other escape sequences with intermediates are ignored whole", "\x1b*B\x1b+0\x1b $ AX", {"X"}, 1, 2},
        {"save and restore the cursor", "\x1b[3;4H\x1b" "7\x1b[10;10H\x1b" "8X", {"", "", "   X"}, 3, 5},
        {"restoring brings the character sets back", "\x1b(0\x1b" "7\x1b(Bq\x1b" "8q", {"\xC4"}, 1, 2},
        {"132 columns clears the screen and homes the cursor", "abc\x1b[5;5H\x1b[?3h", {}, 1, 1},
        {"reset", "\x1b[2;4r\x1b(0q\x1b" "cq", {"q"}, 1, 2},
        {"device attributes", "\x1b[c", {}, 1, 1, "\x1b[?1;2c"},
        {"identify", "\x1bZ", {}, 1, 1, "\x1b[?1;2c"},
    };
    for (const auto& c : cases) {
        CheckStream(Emulation::kVt100, c);
    }
}

TEST(Vt100Terminal, ColumnModeChangesTheScreenWidth) {
    auto rig = MakeRig(Emulation::kVt100);
    // Column 200 is past even 132 columns, so X must land in the last one, index 131 counted from
    // 0.
    rig->Feed("\x1b[?3h\x1b[1;200HX");
    EXPECT_EQ(rig->Screen().GetColumns(), 132);
    EXPECT_EQ(rig->Screen().Cell(0, 131).character, 'X');
    rig->Feed("\x1b[?3l");
    EXPECT_EQ(rig->Screen().GetColumns(), 80);
    // Going back to 80 columns clears the screen: row 0 holds 80 blanks and the X is gone.
    EXPECT_EQ(rig->Screen().RowBytes(0), std::string(80, ' '));
}

TEST(Vt100Terminal, PrivateModesShowAndHideTheCursorAndInvertTheScreen) {
    auto rig = MakeRig(Emulation::kVt100);
    rig->Feed("\x1b[?25l");
    EXPECT_FALSE(rig->Screen().CursorVisible());
    rig->Feed("\x1b[?25h");
    EXPECT_TRUE(rig->Screen().CursorVisible());
    // Sent twice, ?5h still leaves the screen inverted, so the mode is set, not toggled.
    rig->Feed("\x1b[?5h\x1b[?5h");
    EXPECT_TRUE(rig->Screen().Inverted());
    rig->Feed("\x1b[?5l");
    EXPECT_FALSE(rig->Screen().Inverted());
    // The mode getters belong to Vt100Terminal; the rig was made for kVt100, so its terminal is
    // that type.
    auto& vt100 = static_cast<Vt100Terminal&>(rig->Term());
    // One sequence may carry several modes: 4 and 20 in the plain set, 6 and 7 after the ? in the
    // private one.
    rig->Feed("\x1b[4;20h\x1b[?6;7h");
    EXPECT_TRUE(vt100.InsertMode());
    EXPECT_TRUE(vt100.OriginMode());
    EXPECT_TRUE(vt100.AutowrapMode());
    rig->Feed("\x1b[4l\x1b[?6;7l");
    EXPECT_FALSE(vt100.InsertMode());
    EXPECT_FALSE(vt100.OriginMode());
    EXPECT_FALSE(vt100.AutowrapMode());
}

TEST(Vt100Terminal, GraphicRenditionSetsPcColours) {
    // Each case gives the sequences, then the expected foreground and background. For example,
    // 1;44m yields 15 on 1, bold lifting the default foreground 7 to 15. In the flags case the
    // first sequence's bold is gone by the second, so 32m alone gives 2.
    const termtest::ColourCase cases[] = {
        {"bold on a blue background", "\x1b[1;44m", 15, 1},
        {"colours by the table", "\x1b[33;45m", 6, 5},
        {"0 resets", "\x1b[31;42m\x1b[m", 7, 0},
        {"flags last for one sequence", "\x1b[1m\x1b[32m", 2, 0},
        {"a 0 among the numbers resets there", "\x1b[1;0;32m", 2, 0},
        {"reverse swaps", "\x1b[7m", 0, 7},
        // Bold turns the foreground bright, reverse makes it the background:
        // a PC background has no bright half, so it stays light grey
        // instead of turning black under black text.
        {"bold reverse stays readable", "\x1b[1;7m", 0, 7},
        {"blink cannot brighten a PC background", "\x1b[44;5m", 7, 1},
        {"hidden takes the background's colour", "\x1b[42;8m", 2, 2},
        {"unknown numbers change nothing", "\x1b[34m\x1b[4;38m", 1, 0},
    };
    for (const auto& c : cases) {
        termtest::CheckColours(Emulation::kVt100, c);
    }
}

// The terminal read directly, byte by byte, from the far end of its line.
TEST(Vt100Terminal, ReadCharReturnsTheByteShownTimeOutOrTheLinesFailure) {
    // The test writes on the far side of a virtual line, while the port wraps the near side with
    // 4096-byte buffers for a terminal on a 24 by 80 memory screen.
    auto line = platform::VirtualLine::Create();
    std::unique_ptr<platform::SerialDevice> far;
    std::unique_ptr<platform::SerialDevice> near;
    ASSERT_EQ(line->Open(platform::LineSide::kFar, far), platform::kDeviceOk);
    ASSERT_EQ(line->Open(platform::LineSide::kNear, near), platform::kDeviceOk);
    Win32Port port(std::move(near), 4096, 4096);
    ASSERT_EQ(port.GetStatus(), SUCCESS);
    MemoryScreen screen(24, 80);
    Vt100Terminal terminal(screen, port, 0);

    EXPECT_EQ(terminal.ReadChar(0), LINK_TIMEOUT);
    // A is returned, and the three bytes of ESC ( 0 each read as a time-out. The q comes back as
    // itself, though the screen shows its line-drawing form. The carriage return is returned, and
    // BEL reads as a time-out yet still becomes the last byte.
    const std::string input = "A\x1b(0q\r\x07";
    size_t taken = 0;
    far->Write(input.data(), input.size(), taken);
    for (const int expected : {int{'A'}, int{LINK_TIMEOUT}, int{LINK_TIMEOUT}, int{LINK_TIMEOUT}, int{'q'}, int{'\r'},
                               int{LINK_TIMEOUT}}) {
        EXPECT_EQ(terminal.ReadChar(0), expected);
    }
    EXPECT_EQ(terminal.LastByte(), 7);
    EXPECT_EQ(screen.RowBytes(0).substr(0, 2), "A\xC4");

    // A line that failed is not a time-out: the caller must hear of it (the
    // wait's first Idle reports the pulled cable at once).
    line->Disconnect();
    const int failed = terminal.ReadChar(60000);
    EXPECT_LT(failed, 0);
    EXPECT_NE(failed, LINK_TIMEOUT);
}

// Setup bytes are received before the key is pressed, so they can set the cursor, keypad or
// character-set mode first.
struct KeyCase {
    const char* name;
    std::string setup;  // received first
    int key;
    std::string sent;
};

TEST(Vt100Terminal, KeysGoOutAsVt100Codes) {
    // Keypad keys are full key codes that send only their low byte in numeric mode: 0x4737 sends
    // 0x37, a '7'. Key -1 stands for no key and must send nothing.
    const KeyCase cases[] = {
        {"backspace sends DEL", "", '\b', "\x7f"},
        {"F1 to F4 are PF1 to PF4", "", keycode::FunctionKey(1), "\x1bOP"},
        {"PF4", "", keycode::FunctionKey(4), "\x1bOS"},
        {"F5 has no VT100 key: its low byte", "", keycode::FunctionKey(5), std::string(1, '\0')},
        {"cursor up", "", keycode::kUp, "\x1b[A"},
        {"cursor down", "", keycode::kDown, "\x1b[B"},
        {"cursor right", "", keycode::kRight, "\x1b[C"},
        {"cursor left", "", keycode::kLeft, "\x1b[D"},
        {"cursor up in application cursor mode", "\x1b[?1h", keycode::kUp, "\x1bOA"},
        {"cursor mode back to normal", "\x1b[?1h\x1b[?1l", keycode::kLeft, "\x1b[D"},
        {"keypad 7 in numeric mode is a 7", "", 0x4737, "7"},
        {"keypad 7 in application mode", "\x1b=", 0x4737, "\x1bOw"},
        {"keypad 0", "\x1b=", 0x5230, "\x1bOp"},
        {"keypad minus", "\x1b=", 0x4A2D, "\x1bOl"},
        {"keypad plus", "\x1b=", 0x4E2B, "\x1bOM"},
        {"keypad star", "\x1b=", 0x372A, "\x1bOm"},
        {"keypad point", "\x1b=", 0x532E, "\x1bOn"},
        {"keypad back to numeric", "\x1b=\x1b>", 0x4939, "9"},
        {"a plain digit in application mode stays a digit", "\x1b=", '7', "7"},
        {"keys are not translated by the character set", "\x1b(0", 'q', "q"},
        {"no key will come: nothing", "", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case keeps the modes set by one case's setup out of the next.
        auto rig = MakeRig(Emulation::kVt100);
        rig->Feed(c.setup);
        // Drops whatever was sent before the key, such as replies to the setup, so only the key's
        // bytes are compared.
        rig->TakeSent();
        EXPECT_EQ(rig->PressKey(c.key), c.key);
        EXPECT_EQ(termtest::Escaped(rig->TakeSent()), termtest::Escaped(c.sent));
    }
}

// Unlike pressed keys, written characters go through the active set. q is sent unchanged under US
// and as its line-drawing byte after ESC ( 0, and # is changed under the UK set.
TEST(Vt100Terminal, WriteCharSendsWhatTheActiveSetShows) {
    auto rig = MakeRig(Emulation::kVt100);
    rig->TakeSent();
    rig->Term().WriteChar('q');
    rig->Feed("\x1b(0");
    rig->Term().WriteChar('q');
    rig->Term().WriteChar('A');
    rig->Feed("\x1b(A");
    rig->Term().WriteChar('#');
    // The literal is split after \xC4 because a hex escape runs on over hex digits: written as
    // one, \xC4A would be a single escape.
    EXPECT_EQ(termtest::Escaped(rig->TakeSent()), termtest::Escaped("q\xC4" "A\x9C"));
}

}  // namespace
