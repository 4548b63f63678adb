/*
 * Tests MemoryScreen, an in-memory screen that keeps cells, cursor, scroll region, colours, tab
 * stops, a key queue and a log of calls. The main test is a table: each case gets a fresh 5 x 10
 * screen filled with digit rows, runs its operations, and then compares every row with trailing
 * blanks cut, plus the 0-based cursor. The remaining tests check the screen's other behaviours
 * directly. These are scroll regions given in a 1-based origin, colour attributes in cells,
 * resizing, wrap turned off, call recording and queued keys.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "term/MemoryScreen.h"

namespace {

// Rows "0000000000" to "4444444444" on a 5 x 10 screen, cursor at 0, 0.
void FillDigits(MemoryScreen& screen) {
    // Each row starts with its own SetCursor, so the fill never depends on wrapping or scrolling.
    for (int row = 0; row < 5; ++row) {
        screen.SetCursor(row, 0);
        for (int column = 0; column < 10; ++column) {
            // Gives the digits '0' to '4' for rows 0 to 4.
            screen.PutChar('0' + row);
        }
    }
    // Cases that never set the cursor start from home. For example, the edge case runs up 3 (stays
    // 0), left (stays 0), down 7 (stops at 4) and right (stops at 9), ending at 4, 9.
    screen.SetCursor(0, 0);
}

// rows lists the expected rows with trailing blanks cut; rows left out must be blank. The cursor
// is compared with CursorRow and CursorColumn.
struct OperationCase {
    const char* name;
    std::function<void(MemoryScreen&)> operations;  // on the filled screen
    std::vector<std::string> rows;
    int cursorRow;  // 0-based
    int cursorColumn;
};

// Rows and regions in the screen's own origin, 0.
TEST(MemoryScreen, OperationsLeaveTheExpectedCellsAndCursor) {
    // Example from the region case: with rows 1 to 3 as the region, a line feed on row 3 moves
    // rows 2 and 3 up into rows 1 and 2 and blanks row 3. It leaves rows 0 and 4 alone and sets
    // the column to 0.
    const OperationCase cases[] = {
        {"line feed on the bottom row scrolls the screen",
         [](MemoryScreen& s) { s.SetCursor(4, 3); s.PutChar('\n'); },
         {"1111111111", "2222222222", "3333333333", "4444444444", ""}, 4, 0},
        {"line feed on the region's bottom scrolls the region only",
         [](MemoryScreen& s) { s.SetScrollRegion(1, 3); s.SetCursor(3, 5); s.PutChar('\n'); },
         {"0000000000", "2222222222", "3333333333", "", "4444444444"}, 3, 0},
        {"line feed below the region on the last row stays",
         [](MemoryScreen& s) { s.SetScrollRegion(1, 3); s.SetCursor(4, 5); s.PutChar('\n'); },
         {"0000000000", "1111111111", "2222222222", "3333333333", "4444444444"}, 4, 0},
        {"backspace stops in column 0, carriage return goes there",
         [](MemoryScreen& s) { s.SetCursor(1, 1); s.PutChar('\b'); s.PutChar('\b'); s.PutChar('x');
                               // Two backspaces from column 1 stop at 0, so 'x' lands there. The
                               // carriage return takes 2,6 to 2,0, and 'y' then leaves the cursor
                               // at 2,1.
                               s.SetCursor(2, 6); s.PutChar('\r'); s.PutChar('y'); },
         {"0000000000", "x111111111", "y222222222", "3333333333", "4444444444"}, 2, 1},
        {"wrap: the 11th character starts the next row",
         [](MemoryScreen& s) { s.SetCursor(1, 8); for (char c : std::string("abcd")) s.PutChar(c); },
         {"0000000000", "11111111ab", "cd22222222", "3333333333", "4444444444"}, 2, 2},
        {"wrap pending: the cursor waits in the last column until the next character",
         [](MemoryScreen& s) { s.SetCursor(4, 9); s.PutChar('z'); },
         {"0000000000", "1111111111", "2222222222", "3333333333", "444444444z"}, 4, 9},
        {"wrap pending on the bottom row scrolls before the next character",
         [](MemoryScreen& s) { s.SetCursor(4, 9); s.PutChar('z'); s.PutChar('w'); },
         {"1111111111", "2222222222", "3333333333", "444444444z", "w"}, 4, 1},
        {"a cursor move cancels a pending wrap",
         [](MemoryScreen& s) { s.SetCursor(0, 9); s.PutChar('z'); s.CursorLeft(1); s.PutChar('w'); },
         {"00000000wz", "1111111111", "2222222222", "3333333333", "4444444444"}, 0, 9},
        {"cursor moves stop at the screen's edges",
         [](MemoryScreen& s) { s.CursorUp(3); s.CursorLeft(100000); s.CursorDown(7); s.CursorRight(2000000000); },
         {"0000000000", "1111111111", "2222222222", "3333333333", "4444444444"}, 4, 9},
        {"cursor up and down stop at the region's rows when inside it",
         [](MemoryScreen& s) { s.SetScrollRegion(1, 3); s.SetCursor(1, 0); s.CursorDown(9); s.PutChar('d');
                               // CursorDown(9) from row 1 stops at the region's bottom, row 3,
                               // rather than row 4. After 'd' the column is 1, so CursorUp(9)
                               // stops at row 1 and 'u' lands at 1,1, leaving the cursor at 1,2.
                               s.CursorUp(9); s.PutChar('u'); },
         {"0000000000", "1u11111111", "2222222222", "d333333333", "4444444444"}, 1, 2},
        {"set cursor beyond the screen lands on its last cell",
         [](MemoryScreen& s) { s.SetCursor(-2000000000, 2000000000); s.PutChar('a');
                               // Each coordinate is clamped on its own: the first call gives 0,9
                               // and the second gives 4,0, so 'b' leaves the cursor at 4,1.
                               s.SetCursor(2000000000, -5); s.PutChar('b'); },
         {"000000000a", "1111111111", "2222222222", "3333333333", "b444444444"}, 4, 1},
        {"clear to end of line and to end of screen",
         [](MemoryScreen& s) { s.SetCursor(1, 4); s.ClearToEndOfLine(); s.SetCursor(3, 6); s.ClearToEndOfScreen(); },
         {"0000000000", "1111", "2222222222", "333333", ""}, 3, 6},
        {"clear to start of line spares the cursor cell; to start of screen takes whole rows",
         [](MemoryScreen& s) { s.SetCursor(3, 4); s.ClearToStartOfLine(); s.SetCursor(1, 2); s.ClearToStartOfScreen(); },
         {"", "", "2222222222", "    333333", "4444444444"}, 1, 2},
        {"delete and insert line move the rows below the cursor",
         [](MemoryScreen& s) { s.SetCursor(1, 3); s.DeleteLine(); s.SetCursor(3, 3); s.InsertLine(); },
         {"0000000000", "2222222222", "3333333333", "", "4444444444"}, 3, 3},
        {"delete and insert line stay inside the region",
         [](MemoryScreen& s) { s.SetScrollRegion(1, 3); s.SetCursor(1, 0); s.DeleteLine(); s.SetCursor(0, 0);
                               // The second DeleteLine is on row 0, outside the region 1 to 3, and
                               // changes nothing.
                               s.DeleteLine(); },
         {"0000000000", "2222222222", "3333333333", "", "4444444444"}, 0, 0},
        {"insert and delete character",
         [](MemoryScreen& s) { s.SetCursor(0, 2); s.InsertChar(); s.SetCursor(1, 2); s.DeleteChar(); },
         {"00 0000000", "111111111", "2222222222", "3333333333", "4444444444"}, 1, 2},
        {"scroll moves the region's contents, the cursor stays",
         [](MemoryScreen& s) { s.SetCursor(2, 2); s.Scroll(1); s.Scroll(1); s.Scroll(0); },
         {"", "2222222222", "3333333333", "4444444444", ""}, 2, 2},
        {"index and reverse index scroll at the region's edges",
         [](MemoryScreen& s) { s.SetScrollRegion(2, 3); s.SetCursor(2, 0); s.Index(); s.Index();
                               // Index from row 2 moves to 3, and a second Index there scrolls the
                               // region up. ReverseIndex on row 2 scrolls it back down, leaving
                               // row 2 blank and row 3 as 3s. From row 1, above the region,
                               // ReverseIndex moves to row 0, and at row 0 it stays.
                               s.SetCursor(2, 0); s.ReverseIndex(); s.SetCursor(1, 0); s.ReverseIndex();
                               s.ReverseIndex(); },
         {"0000000000", "1111111111", "", "3333333333", "4444444444"}, 0, 0},
        {"a region of one row is no region",
         [](MemoryScreen& s) { s.SetScrollRegion(3, 3); s.SetCursor(4, 0); s.Index(); },
         {"1111111111", "2222222222", "3333333333", "4444444444", ""}, 4, 0},
        {"clear screen blanks everything and homes the cursor",
         [](MemoryScreen& s) { s.SetCursor(3, 3); s.ClearScreen(); }, {}, 0, 0},
        {"put line writes the text and a line feed",
         [](MemoryScreen& s) { s.SetCursor(1, 7); s.PutLine("abcde"); },
         {"0000000000", "1111111abc", "de22222222", "3333333333", "4444444444"}, 3, 0},
    };
    // A new screen per case keeps one case's region, colours or wrap state out of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryScreen screen(5, 10);
        FillDigits(screen);
        c.operations(screen);
        std::vector<std::string> expected = c.rows;
        // Pads the missing expected rows with empty strings.
        expected.resize(5);
        for (int row = 0; row < 5; ++row) {
            std::string text = screen.RowBytes(row);
            // For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the
            // whole row is erased to "".
            text.erase(text.find_last_not_of(' ') + 1);
            EXPECT_EQ(text, expected[static_cast<size_t>(row)]) << "row " << row;
        }
        EXPECT_EQ(screen.CursorRow(), c.cursorRow);
        EXPECT_EQ(screen.CursorColumn(), c.cursorColumn);
    }
}

// With origin 1,1, the region arguments 5,20 are stored 0-based as 4 to 19. A bottom of 0 or past
// the screen means row 23, and an equal or reversed pair resets the region to the whole screen.
TEST(MemoryScreen, SetScrollRegionHomesTheCursorAndTakesRowsInTheOrigin) {
    MemoryScreen screen(24, 80);
    screen.SetOrigin(1, 1);
    screen.SetCursor(10, 10);
    screen.SetScrollRegion(5, 20);
    EXPECT_EQ(screen.CursorRow(), 0);
    EXPECT_EQ(screen.CursorColumn(), 0);
    EXPECT_EQ(screen.RegionTop(), 4);
    EXPECT_EQ(screen.RegionBottom(), 19);
    screen.SetScrollRegion(5, 0);  // bottom 0: the last row
    EXPECT_EQ(screen.RegionBottom(), 23);
    screen.SetScrollRegion(3, 999);  // beyond the screen: the last row
    EXPECT_EQ(screen.RegionTop(), 2);
    EXPECT_EQ(screen.RegionBottom(), 23);
    screen.SetScrollRegion(7, 7);  // equal: no region
    EXPECT_EQ(screen.RegionTop(), 0);
    EXPECT_EQ(screen.RegionBottom(), 23);
    screen.SetScrollRegion(20, 5);  // upside down: no region
    EXPECT_EQ(screen.RegionTop(), 0);
    EXPECT_EQ(screen.RegionBottom(), 23);
}

// The attribute packs the background in the high nibble and the foreground in the low:
// SetColor(14, 1) gives 0x1E and SetColor(7, 4) gives 0x47. GetCell puts the character in the low
// byte and the attribute in the next.
TEST(MemoryScreen, BlanksTakeTheCurrentColoursAndCharactersTheirAttribute) {
    MemoryScreen screen(3, 4);
    screen.SetColor(14, 1);
    screen.PutChar('A');
    EXPECT_EQ(screen.Cell(0, 0), (ScreenCell{'A', 0x1E}));
    // After 'A' the cursor is on 0,1, which still holds the fresh screen's blank with attribute
    // 0x07. Only the low 16 bits are compared.
    EXPECT_EQ(screen.GetCell() & 0xFFFF, ' ' | (0x07 << 8));  // the cursor cell is still blank
    screen.SetColor(7, 4);
    // Starting at 0,1, the clear fills blanks with the current colours 0x47 but leaves 'A' at 0,0
    // unchanged.
    screen.ClearToEndOfScreen();
    EXPECT_EQ(screen.Cell(2, 3), (ScreenCell{' ', 0x47}));
    EXPECT_EQ(screen.Cell(0, 0), (ScreenCell{'A', 0x1E}));
    screen.SetCursor(0, 0);
    EXPECT_EQ(screen.GetCell(), 'A' | (0x1E << 8));
}

// Narrowing from 6 to 3 columns cuts "abcdef" to "abc" and pulls cursor column 5 in to 2. SetSize
// then clamps 0 x -4 to 1 x 1, keeping the top-left 'a'.
TEST(MemoryScreen, ChangingTheWidthKeepsWhatFitsAndTheCursorInside) {
    MemoryScreen screen(2, 6);
    screen.PutLine("abcdef");
    screen.SetCursor(0, 5);
    screen.SetColumns(3);
    EXPECT_EQ(screen.RowBytes(0), "abc");
    EXPECT_EQ(screen.CursorColumn(), 2);
    screen.SetSize(0, -4);  // never below one cell
    EXPECT_EQ(screen.GetRows(), 1);
    EXPECT_EQ(screen.GetColumns(), 1);
    EXPECT_EQ(screen.RowBytes(0), "a");
}

// With wrap off, 'd', 'e' and 'f' each land in column 3, so row 0 ends "abcf", row 1 stays blank
// and the cursor stays in column 3.
TEST(MemoryScreen, WrapOffOverwritesTheLastColumn) {
    MemoryScreen screen(2, 4);
    screen.SetWrap(false);
    for (char c : std::string("abcdef")) screen.PutChar(c);
    EXPECT_EQ(screen.RowBytes(0), "abcf");
    EXPECT_EQ(screen.RowBytes(1), "    ");
    EXPECT_EQ(screen.CursorColumn(), 3);
}

// The expected log leaves out SetOrigin and GetCursor. SetCursor is logged with its arguments as
// given in the origin. Printable characters are quoted, but the newline and the quote character
// itself appear as hex.
TEST(MemoryScreen, RecordsTheCallsItReceivesButNotItsOwnInnerOnes) {
    MemoryScreen screen(5, 20);
    screen.SetRecording(true);
    screen.SetOrigin(1, 1);
    screen.ResetTabs();
    screen.SetCursor(2, 5);
    screen.TabForward();
    screen.PutChar('A');
    screen.PutChar('\n');
    screen.PutChar('\'');
    screen.SetColor(15, 1);
    int row = 0;
    int column = 0;
    screen.GetCursor(row, column);  // queries are not recorded
    EXPECT_EQ(screen.Calls(), (std::vector<std::string>{"ResetTabs", "SetCursor 2,5", "TabForward", "PutChar 'A'",
                                                        "PutChar 0x0A", "PutChar 0x27", "SetColor 15,1"}));
}

// KeyAvailable gives 0 with an empty queue and 1 otherwise. ReadKey returns keys in the order
// queued and -1 once the queue is empty.
TEST(MemoryScreen, DeliversQueuedKeysThenMinusOne) {
    MemoryScreen screen(2, 2);
    EXPECT_EQ(screen.KeyAvailable(), 0);
    screen.QueueKey(0x3B00);
    screen.QueueKey('a');
    EXPECT_EQ(screen.KeyAvailable(), 1);
    EXPECT_EQ(screen.ReadKey(), 0x3B00);
    EXPECT_EQ(screen.ReadKey(), 'a');
    EXPECT_EQ(screen.ReadKey(), -1);
}

}  // namespace
