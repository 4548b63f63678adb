/*
 * Tests ScreenDriver's shared behaviour. Each abstract operation a driver leaves unimplemented
 * prints a fixed message with a module name and a number, then exits with status 1. The other
 * tests use MemoryScreen to check tab stops, which start at every eighth column, follow the screen
 * width and act in the origin. They also check that coordinates count from the origin, and that
 * ScreenPrintf writes a line and returns the formatted length.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "term/MemoryScreen.h"
#include "term/ScreenDriver.h"

namespace {

// A driver that provides none of the abstract operations.
class BareScreen : public ScreenDriver {};

// line is the number the message must report for that operation.
struct PureVirtualCase {
    const char* operation;
    int line;
    std::function<void(ScreenDriver&)> call;
};

TEST(ScreenDriverDeathTest, EveryAbstractOperationReportsItsModuleAndLineAndExitsWithOne) {
    // The threadsafe style runs each death statement in a freshly started copy of the test
    // program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // These are out-parameters for GetCursor and GetColor, captured by reference in those lambdas.
    int a = 0;
    int b = 0;
    const PureVirtualCase cases[] = {
        {"Refresh", 508, [](ScreenDriver& s) { s.Refresh(); }},
        {"ClearScreen", 510, [](ScreenDriver& s) { s.ClearScreen(); }},
        {"SetCursor", 512, [](ScreenDriver& s) { s.SetCursor(1, 1); }},
        {"GetCursor", 515, [&](ScreenDriver& s) { s.GetCursor(a, b); }},
        {"Home", 517, [](ScreenDriver& s) { s.Home(); }},
        {"CursorUp", 519, [](ScreenDriver& s) { s.CursorUp(1); }},
        {"CursorDown", 521, [](ScreenDriver& s) { s.CursorDown(1); }},
        {"CursorRight", 523, [](ScreenDriver& s) { s.CursorRight(1); }},
        {"CursorLeft", 525, [](ScreenDriver& s) { s.CursorLeft(1); }},
        {"SetColor", 527, [](ScreenDriver& s) { s.SetColor(7, 0); }},
        {"GetColor", 530, [&](ScreenDriver& s) { s.GetColor(a, b); }},
        {"PutChar", 532, [](ScreenDriver& s) { s.PutChar('A'); }},
        {"PutLine", 534, [](ScreenDriver& s) { s.PutLine("A"); }},
        {"GetCell", 536, [](ScreenDriver& s) { s.GetCell(); }},
        {"ClearToEndOfLine", 538, [](ScreenDriver& s) { s.ClearToEndOfLine(); }},
        {"ClearToEndOfScreen", 540, [](ScreenDriver& s) { s.ClearToEndOfScreen(); }},
        {"ClearToStartOfScreen", 542, [](ScreenDriver& s) { s.ClearToStartOfScreen(); }},
        {"ClearToStartOfLine", 544, [](ScreenDriver& s) { s.ClearToStartOfLine(); }},
        {"DeleteLine", 546, [](ScreenDriver& s) { s.DeleteLine(); }},
        {"InsertLine", 548, [](ScreenDriver& s) { s.InsertLine(); }},
        {"InsertChar", 550, [](ScreenDriver& s) { s.InsertChar(); }},
        {"DeleteChar", 552, [](ScreenDriver& s) { s.DeleteChar(); }},
        {"Scroll", 554, [](ScreenDriver& s) { s.Scroll(1); }},
        {"ShowCursor", 556, [](ScreenDriver& s) { s.ShowCursor(); }},
        {"HideCursor", 558, [](ScreenDriver& s) { s.HideCursor(); }},
        {"InvertScreen", 560, [](ScreenDriver& s) { s.InvertScreen(); }},
        {"ReadKey", 562, [](ScreenDriver& s) { s.ReadKey(); }},
        {"KeyAvailable", 564, [](ScreenDriver& s) { s.KeyAvailable(); }},
        {"Index", 566, [](ScreenDriver& s) { s.Index(); }},
        {"ReverseIndex", 568, [](ScreenDriver& s) { s.ReverseIndex(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        BareScreen screen;
        // ^ and $ anchor the pattern, so standard error must hold exactly these two lines.
        EXPECT_EXIT(c.call(screen), testing::ExitedWithCode(1),
                    "^Pure Virtual function called @SCRNDRVR," + std::to_string(c.line) +
                        "\nUnable to continue execution\n$");
    }
}

// GetCursor reports in the screen's origin, so the column returned is in that origin too.
int CursorColumn(ScreenDriver& screen) {
    int row = 0;
    int column = 0;
    screen.GetCursor(row, column);
    return column;
}

// ResetTabs sets stops at multiples of 8. From 75 the next would be 80, past the last column 79,
// so the cursor stays. From 8 it goes to 16, and from 3 back to 0, where a further TabBackward
// stays.
TEST(ScreenDriverTabs, StopsEveryEightColumnsAndNoMoveWithoutAStop) {
    MemoryScreen screen(25, 80);
    screen.ResetTabs();
    for (int column = 0; column < 80; ++column) {
        EXPECT_EQ(screen.TabStopAt(column), column % 8 == 0) << column;
    }
    screen.SetCursor(0, 75);
    screen.TabForward();
    EXPECT_EQ(CursorColumn(screen), 75);  // no stop to the right
    screen.SetCursor(0, 3);
    screen.TabBackward();
    EXPECT_EQ(CursorColumn(screen), 0);
    screen.TabBackward();
    EXPECT_EQ(CursorColumn(screen), 0);  // no stop to the left
    screen.SetCursor(0, 8);
    screen.TabForward();
    EXPECT_EQ(CursorColumn(screen), 16);  // the stop under the cursor does not count
}

// With origin 1,1, column 4 is internal column 3. TabForward from 1 (internal 0) reaches it,
// reported as 4. Once it is cleared, the next stop is internal 8, reported as 9. After
// ClearAllTabs, nothing moves.
TEST(ScreenDriverTabs, SetClearAndClearAllActOnTheCursorColumnInTheScreensOrigin) {
    MemoryScreen screen(25, 80);
    screen.SetOrigin(1, 1);
    screen.ResetTabs();
    screen.SetCursor(1, 4);  // column 3
    screen.SetTab();
    screen.SetCursor(1, 1);
    screen.TabForward();
    EXPECT_EQ(CursorColumn(screen), 4);
    screen.ClearTab();
    screen.SetCursor(1, 1);
    screen.TabForward();
    EXPECT_EQ(CursorColumn(screen), 9);
    screen.ClearAllTabs();
    screen.TabForward();
    EXPECT_EQ(CursorColumn(screen), 9);
}

// Before ResetTabs, SetTab, TabForward, TabBackward and TabStopAt all act as if there were no
// stops.
TEST(ScreenDriverTabs, NothingHappensBeforeTheFirstResetTabs) {
    MemoryScreen screen(25, 80);
    screen.SetCursor(0, 3);
    screen.SetTab();
    screen.TabForward();
    EXPECT_EQ(CursorColumn(screen), 3);
    screen.TabBackward();
    EXPECT_EQ(CursorColumn(screen), 3);
    EXPECT_FALSE(screen.TabStopAt(3));
}

// A table made for 80 columns must not be read past its end once the
// screen is 132 columns wide.
TEST(ScreenDriverTabs, TheTableFollowsTheScreenWidth) {
    // After widening to 132 columns, stops continue every 8 past 80: 100 goes to 104. From 128 the
    // next would be 136, past the edge, so the cursor stays. The stop cleared at 24 is kept, so
    // TabBackward from 30 goes to 16. At 40 columns, no stop lies right of 33.
    MemoryScreen screen(24, 80);
    screen.ResetTabs();
    screen.SetCursor(0, 24);
    screen.ClearTab();
    screen.SetColumns(132);
    screen.SetCursor(0, 100);
    screen.TabForward();
    EXPECT_EQ(CursorColumn(screen), 104);
    screen.SetCursor(0, 128);
    screen.TabForward();
    EXPECT_EQ(CursorColumn(screen), 128);
    screen.SetCursor(0, 30);
    screen.TabBackward();
    EXPECT_EQ(CursorColumn(screen), 16);  // the cleared stop stays cleared
    screen.SetColumns(40);
    screen.SetCursor(0, 33);
    screen.TabForward();
    EXPECT_EQ(CursorColumn(screen), 33);
}

// SetCursor(1, 1) in origin 1,1 is internal 0,0: GetCursor reports 1,1 while CursorRow and
// CursorColumn report 0-based values.
TEST(ScreenDriverOrigin, CoordinatesCountFromTheOriginGiven) {
    MemoryScreen screen(25, 80);
    screen.SetOrigin(1, 1);
    screen.SetCursor(1, 1);
    int row = -1;
    int column = -1;
    screen.GetCursor(row, column);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(screen.CursorRow(), 0);
    EXPECT_EQ(screen.CursorColumn(), 0);
    screen.SetOrigin(0, 0);
    screen.SetCursor(3, 7);
    screen.GetCursor(row, column);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 7);
}

// "speed=9600" is 10 characters, and the line feed afterwards moves the cursor to 1,0. The
// 300-character case checks that the return value is the full formatted length.
TEST(ScreenPrintf, WritesTheFormattedTextAsALineAndReturnsItsLength) {
    MemoryScreen screen(4, 20);
    EXPECT_EQ(ScreenPrintf(screen, "%s=%d", "speed", 9600), 10);
    EXPECT_EQ(screen.RowBytes(0).substr(0, 10), "speed=9600");
    EXPECT_EQ(screen.CursorRow(), 1);
    EXPECT_EQ(screen.CursorColumn(), 0);
    const std::string longText(300, 'x');
    EXPECT_EQ(ScreenPrintf(screen, "%s", longText.c_str()), 300);
}

}  // namespace
