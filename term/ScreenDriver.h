// The abstract character screen: a grid of cells with a cursor, current
// foreground and background colours (PC text colours 0 to 15), an optional
// scrolling region, tab stops and a keyboard. Terminals drive a screen only
// through these operations; each driver (the memory screen here, later a
// console and a windowed one) implements them.
//
// The base keeps the state every driver shares and implements the tab stops
// once for all. Every other operation is abstract: its body reports the
// missing implementation (module SCRNDRVR and a fixed line number) and ends
// the process.
//
// Coordinates given to SetCursor and reported by GetCursor are counted from
// the origin set by SetOrigin (0 after construction; the terminals use 1);
// inside the driver they are 0-based.
#pragma once

#include <cstdint>
#include <vector>

class ScreenDriver {
public:
    // No tab-stop table until ResetTabs runs; an empty 0 x 0 screen until
    // the driver sets its size.
    ScreenDriver() = default;
    virtual ~ScreenDriver();
    ScreenDriver(const ScreenDriver&) = delete;
    ScreenDriver& operator=(const ScreenDriver&) = delete;

    // The numbers SetCursor subtracts from, and GetCursor adds to, the
    // 0-based cursor position.
    void SetOrigin(int columnOrigin, int rowOrigin);
    // The screen's size; a size below 1 becomes 1. An existing tab-stop
    // table follows the width: new columns get a stop at every multiple of 8.
    void SetSize(int rows, int columns);
    int GetRows() const { return rows_; }
    int GetColumns() const { return columns_; }

    // No observable effect.
    virtual void Refresh();
    // Every cell blank in the current colours, cursor to the top-left cell.
    virtual void ClearScreen();
    virtual void SetCursor(int row, int column);
    virtual void GetCursor(int& row, int& column);
    virtual void Home();
    virtual void CursorUp(int count);
    virtual void CursorDown(int count);
    virtual void CursorRight(int count);
    virtual void CursorLeft(int count);
    // Colours for later output.
    virtual void SetColor(int foreground, int background);
    virtual void GetColor(int& foreground, int& background);
    // Backspace moves left unless in column 0; carriage return to column 0;
    // line feed to column 0 of the next row, scrolling the region (or the
    // screen) on its bottom row as Index does. Every other byte is written
    // into the cursor cell in the current colours and the cursor moves
    // right; at the end of a row the driver's wrap setting decides.
    virtual void PutChar(int character);
    // Each character as PutChar, then a line feed.
    virtual void PutLine(const char* text);
    // The character under the cursor in the low byte, its attribute
    // (background * 16 + foreground) in the next; LINK_NOT_SUPPORTED from a
    // driver that cannot read its screen.
    virtual int GetCell();
    // The erasing operations leave the cursor and the current colours alone.
    virtual void ClearToEndOfLine();      // from the cursor to the end of its row
    virtual void ClearToEndOfScreen();    // from the cursor to the end of the screen
    virtual void ClearToStartOfScreen();  // every row from the top through the cursor's row
    virtual void ClearToStartOfLine();    // the cells of the cursor's row left of the cursor
    // Removes the cursor's row; the rows below it in the region (the whole
    // screen when none) move up, a blank row fills the bottom.
    virtual void DeleteLine();
    // A blank row at the cursor's row; the rows below move down and the
    // region's bottom row is lost.
    virtual void InsertLine();
    // The cells from the cursor move right by one, a blank at the cursor, the
    // last cell of the row lost.
    virtual void InsertChar();
    // The cells right of the cursor move left by one, a blank at the end.
    virtual void DeleteChar();
    // To the nearest tab stop left of the cursor (none: the cursor stays).
    virtual void TabBackward();
    // A positive direction moves the region's contents up one row (a blank
    // row at its bottom), otherwise down one row; the cursor stays.
    virtual void Scroll(int direction);
    // Cursor home, then the region's top and bottom rows are stored as
    // given; equal values mean no region. A driver may take other numbers.
    virtual void SetScrollRegion(int top, int bottom);
    virtual void SetColumns(int count);
    virtual void ShowCursor();
    virtual void HideCursor();
    // Tab stops at the cursor column: set, remove; remove all. Nothing
    // without a tab-stop table.
    virtual void SetTab();
    virtual void ClearTab();
    virtual void ClearAllTabs();
    // Flips the screen between normal and reverse video.
    virtual void InvertScreen();
    // Makes the tab-stop table if there is none, clears it and sets a stop at
    // every column that is a multiple of 8.
    virtual void ResetTabs();
    // To the nearest tab stop right of the cursor (none: the cursor stays).
    virtual void TabForward();
    // Waits for a key and returns its key code (KeyCode.h).
    virtual int ReadKey();
    // 1 when a key is waiting, else 0.
    virtual int KeyAvailable();
    // On the region's bottom row (the screen's when none) the region scrolls
    // up one row and the cursor stays; elsewhere the cursor moves down.
    virtual void Index();
    // On the region's top row the region scrolls down; elsewhere the cursor
    // moves up.
    virtual void ReverseIndex();

protected:
    // Called after SetSize or SetColumns changed the size, for a driver to
    // fit its cells; the cursor is already inside the new size.
    virtual void SizeChanged() {}
    // True when a scrolling region is set.
    bool HasScrollRegion() const { return scrollTop_ != scrollBottom_; }
    // Keeps the cursor inside the screen.
    void ClampCursor();

    int32_t cursorRow_ = 0;
    int32_t cursorColumn_ = 0;
    int32_t rows_ = 0;
    int32_t columns_ = 0;
    int32_t columnOrigin_ = 0;
    int32_t rowOrigin_ = 0;
    int32_t foreground_ = 0;
    int32_t background_ = 0;
    int32_t scrollTop_ = 0;
    int32_t scrollBottom_ = 0;
    // One byte per column, 1 for a stop; empty while there is no table.
    std::vector<uint8_t> tabStops_;
};

// Formats with printf rules and writes the text with the driver's PutLine
// (so a line feed follows). Returns the formatted length.
int ScreenPrintf(ScreenDriver& screen, const char* format, ...) __attribute__((format(printf, 2, 3)));
