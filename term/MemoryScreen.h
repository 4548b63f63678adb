// A screen driver that keeps its cells in memory: every cell a PC
// (code page 437) byte and its colour attribute, with a cursor, a scrolling
// region, tab stops, a queue of keys to deliver, and on request a recording
// of the calls it receives. Terminals run on it without any display: the
// tests, the fuzz targets and rqscreen read their screens from it.
//
// Driver properties (left to each driver by the interface):
// - Blanks are spaces in the current colours, for erasing, scrolling and
//   inserting alike.
// - Cursor moves stop at the screen's edges; CursorUp and CursorDown stop at
//   the scrolling region's top and bottom rows when the cursor starts inside
//   the region. SetCursor keeps the cursor inside the screen.
// - Wrap on (the default): a character written in the last column leaves
//   the cursor there, and the next character written goes to the start of
//   the next row (scrolling as a line feed does). Any other cursor movement
//   in between cancels that. Wrap off: the last column is overwritten.
// - SetScrollRegion takes rows in the screen's row origin (1-based for the
//   terminals): top 0 is the top row and bottom 0 or beyond the screen the
//   last row. A region of less than two rows is no region.
// - ReadKey returns the next queued key, or -1 when none is queued (there is
//   no keyboard to wait for).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "term/ScreenDriver.h"

struct ScreenCell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;  // background * 16 + foreground

    int Foreground() const { return attribute & 0x0F; }
    int Background() const { return attribute >> 4; }
    bool operator==(const ScreenCell&) const = default;
};

class MemoryScreen : public ScreenDriver {
public:
    // A blank screen of `rows` x `columns` (each at least 1) in light grey
    // on black, cursor at the top-left cell, origin 0, no tab stops.
    MemoryScreen(int rows, int columns);

    void SetWrap(bool on) { wrap_ = on; }
    // Records one line per call that acts on the screen or the keyboard
    // (queries are not recorded), e.g. "SetCursor 2,5", "PutChar 'A'",
    // "PutChar 0x0A", until recording is turned off.
    void SetRecording(bool on) { recording_ = on; }
    const std::vector<std::string>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    // Appends a key code for ReadKey to deliver.
    void QueueKey(int code) { keys_.push_back(code); }

    // 0-based; the cell must lie on the screen.
    const ScreenCell& Cell(int row, int column) const;
    // The bytes of a row, every cell.
    std::string RowBytes(int row) const;
    // The 0-based cursor position.
    int CursorRow() const { return cursorRow_; }
    int CursorColumn() const { return cursorColumn_; }
    bool CursorVisible() const { return cursorVisible_; }
    bool Inverted() const { return inverted_; }
    // The scrolling region's 0-based rows (the whole screen when none).
    int RegionTop() const;
    int RegionBottom() const;
    bool TabStopAt(int column) const;

    void Refresh() override;
    void ClearScreen() override;
    void SetCursor(int row, int column) override;
    void GetCursor(int& row, int& column) override;
    void Home() override;
    void CursorUp(int count) override;
    void CursorDown(int count) override;
    void CursorRight(int count) override;
    void CursorLeft(int count) override;
    void SetColor(int foreground, int background) override;
    void GetColor(int& foreground, int& background) override;
    void PutChar(int character) override;
    void PutLine(const char* text) override;
    int GetCell() override;
    void ClearToEndOfLine() override;
    void ClearToEndOfScreen() override;
    void ClearToStartOfScreen() override;
    void ClearToStartOfLine() override;
    void DeleteLine() override;
    void InsertLine() override;
    void InsertChar() override;
    void DeleteChar() override;
    void TabBackward() override;
    void Scroll(int direction) override;
    void SetScrollRegion(int top, int bottom) override;
    void SetColumns(int count) override;
    void ShowCursor() override;
    void HideCursor() override;
    void SetTab() override;
    void ClearTab() override;
    void ClearAllTabs() override;
    void InvertScreen() override;
    void ResetTabs() override;
    void TabForward() override;
    int ReadKey() override;
    int KeyAvailable() override;
    void Index() override;
    void ReverseIndex() override;

protected:
    void SizeChanged() override;

private:
    // Silences the recording of calls that an operation makes on itself.
    class Nested;

    void Record(const std::string& call);
    ScreenCell Blank() const;
    ScreenCell& At(int row, int column);
    void BlankCells(int row, int from, int to);  // [from, to) of one row
    void BlankRows(int from, int to);            // rows [from, to)
    // Rows [top, bottom] move up (positive) or down one row; a blank row
    // fills the row left open.
    void ScrollRows(int top, int bottom, int direction);
    void Write(int character);
    void LineFeed();

    std::vector<ScreenCell> cells_;
    int storedRows_ = 0;  // the size `cells_` was laid out for
    int storedColumns_ = 0;
    bool wrap_ = true;
    bool wrapPending_ = false;
    bool cursorVisible_ = true;
    bool inverted_ = false;
    std::deque<int> keys_;
    bool recording_ = false;
    int nesting_ = 0;
    std::vector<std::string> calls_;
};
