/*
 * Implements ScreenDriver over a vector of cells laid out row by row, columns_ cells per row. Each
 * operation that acts on the screen first records a text line through Record, then works on the
 * 0-based cursor fields. Positions given in the screen's origin pass through ToIndex, which clamps
 * them onto the screen. Writing, line feeds and scrolling share the private helpers Write,
 * LineFeed and ScrollRows. These keep a pending-wrap flag, which any cursor move clears. Tab
 * operations are implemented in the base class by calling back into GetCursor and SetCursor, so
 * they run under a Nested guard and only the outer call is recorded.
 */
#include "term/MemoryScreen.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// A position given in some origin, as a 0-based index inside [0, size).
int ToIndex(int value, int origin, int size) {
    // The subtraction is done in 64 bits so it cannot overflow. With origin 1 on 25 rows, row 1
    // gives 0, row 30 gives 24 and row 0 gives 0.
    const int64_t index = int64_t{value} - origin;
    return static_cast<int>(std::clamp<int64_t>(index, 0, size - 1));
}

// These build the recorded text: the name, then a space and the arguments joined by a comma, e.g.
// "SetCursor 2,5".
std::string Call(const char* name) { return name; }

std::string Call(const char* name, int a) { return std::string(name) + " " + std::to_string(a); }

std::string Call(const char* name, int a, int b) {
    return std::string(name) + " " + std::to_string(a) + "," + std::to_string(b);
}

std::string CharacterCall(const char* name, int character) {
    char text[32];
    // Printable characters other than space and the quote itself appear quoted. Any other value
    // appears as its low byte in hex, so 10 gives "PutChar 0x0A".
    if (character > 0x20 && character < 0x7F && character != '\'') {
        std::snprintf(text, sizeof text, "%s '%c'", name, character);
    } else {
        std::snprintf(text, sizeof text, "%s 0x%02X", name, character & 0xFF);
    }
    return text;
}

}  // namespace

class MemoryScreen::Nested {
public:
    // The guard raises nesting_ for its lifetime. Record drops every call while nesting_ is above
    // zero, so guards can nest.
    explicit Nested(MemoryScreen& screen) : screen_(screen) { ++screen_.nesting_; }
    ~Nested() { --screen_.nesting_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

private:
    MemoryScreen& screen_;
};

MemoryScreen::MemoryScreen(int rows, int columns) {
    // The colours are set before SetSize because SetSize ends in SizeChanged, which fills the new
    // cells with Blank() in these colours.
    foreground_ = 7;
    background_ = 0;
    SetSize(rows, columns);
}

void MemoryScreen::SizeChanged() {
    // A new grid is filled with blanks, and the overlapping top-left block of the old grid is
    // copied in row by row. A width change moves where every row starts, so a single flat copy
    // would not work. For example, 24x80 to 24x132 keeps all 80 columns of each row and blanks the
    // rest.
    std::vector<ScreenCell> cells(static_cast<size_t>(rows_) * static_cast<size_t>(columns_), Blank());
    const int keptRows = std::min(rows_, storedRows_);
    const int keptColumns = std::min(columns_, storedColumns_);
    for (int row = 0; row < keptRows; ++row) {
        const auto from = cells_.begin() + static_cast<std::ptrdiff_t>(row) * storedColumns_;
        std::copy(from, from + keptColumns, cells.begin() + static_cast<std::ptrdiff_t>(row) * columns_);
    }
    cells_ = std::move(cells);
    // The layout is stored so the next resize knows the old row width.
    storedRows_ = rows_;
    storedColumns_ = columns_;
    wrapPending_ = false;
    // A region that no longer fits on the screen is dropped and stored as 0, 0.
    if (scrollTop_ >= rows_ || scrollBottom_ >= rows_) {
        scrollTop_ = 0;
        scrollBottom_ = 0;
    }
}

void MemoryScreen::Record(const std::string& call) {
    if (recording_ && nesting_ == 0) {
        calls_.push_back(call);
    }
}

ScreenCell MemoryScreen::Blank() const {
    // The background goes in the high nibble and the foreground in the low one, so foreground 7 on
    // background 1 gives 0x17.
    return ScreenCell{' ', static_cast<uint8_t>(((background_ & 0x0F) << 4) | (foreground_ & 0x0F))};
}

ScreenCell& MemoryScreen::At(int row, int column) {
    // There is no bounds check; callers keep the row and column on the screen.
    return cells_[static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column)];
}

const ScreenCell& MemoryScreen::Cell(int row, int column) const {
    return cells_[static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column)];
}

std::string MemoryScreen::RowBytes(int row) const {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(columns_));
    for (int column = 0; column < columns_; ++column) {
        bytes += static_cast<char>(Cell(row, column).character);
    }
    return bytes;
}

int MemoryScreen::RegionTop() const { return HasScrollRegion() ? scrollTop_ : 0; }

int MemoryScreen::RegionBottom() const { return HasScrollRegion() ? scrollBottom_ : rows_ - 1; }

bool MemoryScreen::TabStopAt(int column) const {
    // A column outside the table has no stop, and neither does any column while the table is
    // empty, as it is before ResetTabs.
    return column >= 0 && static_cast<size_t>(column) < tabStops_.size() && tabStops_[static_cast<size_t>(column)] != 0;
}

void MemoryScreen::BlankCells(int row, int from, int to) {
    const ScreenCell blank = Blank();
    // The range is clipped to the row, so callers may pass a start past the end or an end beyond
    // columns_.
    for (int column = std::max(from, 0); column < std::min(to, columns_); ++column) {
        At(row, column) = blank;
    }
}

void MemoryScreen::BlankRows(int from, int to) {
    for (int row = std::max(from, 0); row < std::min(to, rows_); ++row) {
        BlankCells(row, 0, columns_);
    }
}

void MemoryScreen::ScrollRows(int top, int bottom, int direction) {
    // A span of one row, or one with top below bottom, only blanks the top row.
    if (top >= bottom) {
        BlankRows(top, top + 1);
        return;
    }
    const auto rowStart = [this](int row) { return cells_.begin() + static_cast<std::ptrdiff_t>(row) * columns_; };
    if (direction > 0) {
        // Moving up copies rows top+1..bottom onto top..bottom-1 and blanks the bottom row. Moving
        // down uses copy_backward because the ranges overlap toward the end.
        std::copy(rowStart(top + 1), rowStart(bottom + 1), rowStart(top));
        BlankRows(bottom, bottom + 1);
    } else {
        std::copy_backward(rowStart(top), rowStart(bottom), rowStart(bottom + 1));
        BlankRows(top, top + 1);
    }
}

void MemoryScreen::LineFeed() {
    wrapPending_ = false;
    // On the region's bottom row the region scrolls up. Elsewhere the cursor moves down to the
    // screen's last row and stays there without scrolling, including below the region.
    if (cursorRow_ == RegionBottom()) {
        ScrollRows(RegionTop(), RegionBottom(), 1);
    } else if (cursorRow_ < rows_ - 1) {
        ++cursorRow_;
    }
}

void MemoryScreen::Write(int character) {
    switch (character) {
        // Backspace and carriage return cancel a pending wrap. Line feed also returns to column 0,
        // and its LineFeed cancels the wrap as well.
        case '\b':
            wrapPending_ = false;
            if (cursorColumn_ > 0) {
                --cursorColumn_;
            }
            return;
        case '\r':
            wrapPending_ = false;
            cursorColumn_ = 0;
            return;
        case '\n':
            cursorColumn_ = 0;
            LineFeed();
            return;
        default:
            break;
    }
    // The deferred wrap happens only when the next printable byte arrives. A character in the last
    // column followed by CR therefore stays on its row.
    if (wrapPending_) {
        cursorColumn_ = 0;
        LineFeed();
    }
    At(cursorRow_, cursorColumn_) = ScreenCell{static_cast<uint8_t>(character), Blank().attribute};
    if (cursorColumn_ < columns_ - 1) {
        ++cursorColumn_;
    } else {
        // In the last column the cursor stays put. With wrap off, wrapPending_ stays false, so the
        // next character overwrites this cell.
        wrapPending_ = wrap_;
    }
}

void MemoryScreen::Refresh() { Record(Call("Refresh")); }

void MemoryScreen::ClearScreen() {
    Record(Call("ClearScreen"));
    BlankRows(0, rows_);
    cursorRow_ = 0;
    cursorColumn_ = 0;
    wrapPending_ = false;
}

void MemoryScreen::SetCursor(int row, int column) {
    Record(Call("SetCursor", row, column));
    cursorRow_ = ToIndex(row, rowOrigin_, rows_);
    cursorColumn_ = ToIndex(column, columnOrigin_, columns_);
    wrapPending_ = false;
}

void MemoryScreen::GetCursor(int& row, int& column) {
    row = cursorRow_ + rowOrigin_;
    column = cursorColumn_ + columnOrigin_;
}

void MemoryScreen::Home() {
    Record(Call("Home"));
    cursorRow_ = 0;
    cursorColumn_ = 0;
    wrapPending_ = false;
}

void MemoryScreen::CursorUp(int count) {
    Record(Call("CursorUp", count));
    // Starting inside or below the region, the cursor stops at the region's top; above it, at row
    // 0. The count is clamped to [0, rows_], so a negative count does not move the cursor and a
    // huge one cannot overflow.
    const int top = HasScrollRegion() && cursorRow_ >= scrollTop_ ? scrollTop_ : 0;
    cursorRow_ = std::max(cursorRow_ - std::clamp(count, 0, rows_), top);
    wrapPending_ = false;
}

void MemoryScreen::CursorDown(int count) {
    Record(Call("CursorDown", count));
    // Starting inside or above the region, the cursor stops at the region's bottom; below it, at
    // the last row. The count is clamped as in CursorUp.
    const int bottom = HasScrollRegion() && cursorRow_ <= scrollBottom_ ? scrollBottom_ : rows_ - 1;
    cursorRow_ = std::min(cursorRow_ + std::clamp(count, 0, rows_), bottom);
    wrapPending_ = false;
}

void MemoryScreen::CursorRight(int count) {
    Record(Call("CursorRight", count));
    cursorColumn_ = std::min(cursorColumn_ + std::clamp(count, 0, columns_), columns_ - 1);
    wrapPending_ = false;
}

void MemoryScreen::CursorLeft(int count) {
    Record(Call("CursorLeft", count));
    cursorColumn_ = std::max(cursorColumn_ - std::clamp(count, 0, columns_), 0);
    wrapPending_ = false;
}

void MemoryScreen::SetColor(int foreground, int background) {
    Record(Call("SetColor", foreground, background));
    foreground_ = foreground;
    background_ = background;
}

void MemoryScreen::GetColor(int& foreground, int& background) {
    foreground = foreground_;
    background = background_;
}

void MemoryScreen::PutChar(int character) {
    Record(CharacterCall("PutChar", character));
    // Only the low byte reaches the cell, though the record shows the same byte.
    Write(character & 0xFF);
}

void MemoryScreen::PutLine(const char* text) {
    Record(std::string("PutLine \"") + (text != nullptr ? text : "") + "\"");
    // A null text writes nothing but the closing new line, which also returns the cursor to column
    // 0.
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
        Write(static_cast<uint8_t>(*c));
    }
    Write('\n');
}

int MemoryScreen::GetCell() {
    const ScreenCell& cell = Cell(cursorRow_, cursorColumn_);
    // The character is in the low byte and the attribute in the next byte.
    return cell.character | (cell.attribute << 8);
}

void MemoryScreen::ClearToEndOfLine() {
    Record(Call("ClearToEndOfLine"));
    BlankCells(cursorRow_, cursorColumn_, columns_);
}

void MemoryScreen::ClearToEndOfScreen() {
    Record(Call("ClearToEndOfScreen"));
    BlankCells(cursorRow_, cursorColumn_, columns_);
    BlankRows(cursorRow_ + 1, rows_);
}

void MemoryScreen::ClearToStartOfScreen() {
    Record(Call("ClearToStartOfScreen"));
    // This blanks every row above the cursor and the whole cursor row, including the cells to the
    // right of the cursor.
    BlankRows(0, cursorRow_ + 1);
}

void MemoryScreen::ClearToStartOfLine() {
    Record(Call("ClearToStartOfLine"));
    // The blanking stops before the cursor's own cell, so it covers [0, cursorColumn_).
    BlankCells(cursorRow_, 0, cursorColumn_);
}

// Lines move only inside the region the cursor is in; below or above a
// region there is nothing to move them into.
void MemoryScreen::DeleteLine() {
    Record(Call("DeleteLine"));
    if (cursorRow_ >= RegionTop() && cursorRow_ <= RegionBottom()) {
        ScrollRows(cursorRow_, RegionBottom(), 1);
    }
    wrapPending_ = false;
}

void MemoryScreen::InsertLine() {
    Record(Call("InsertLine"));
    if (cursorRow_ >= RegionTop() && cursorRow_ <= RegionBottom()) {
        ScrollRows(cursorRow_, RegionBottom(), -1);
    }
    wrapPending_ = false;
}

void MemoryScreen::InsertChar() {
    Record(Call("InsertChar"));
    // Cells shift right starting from the end, so each cell is read before it is overwritten. The
    // last column's cell is lost.
    for (int column = columns_ - 1; column > cursorColumn_; --column) {
        At(cursorRow_, column) = At(cursorRow_, column - 1);
    }
    BlankCells(cursorRow_, cursorColumn_, cursorColumn_ + 1);
    wrapPending_ = false;
}

void MemoryScreen::DeleteChar() {
    Record(Call("DeleteChar"));
    // Cells shift left, and the last column gets a blank.
    for (int column = cursorColumn_; column < columns_ - 1; ++column) {
        At(cursorRow_, column) = At(cursorRow_, column + 1);
    }
    BlankCells(cursorRow_, columns_ - 1, columns_);
    wrapPending_ = false;
}

void MemoryScreen::TabBackward() {
    Record(Call("TabBackward"));
    Nested nested(*this);
    ScreenDriver::TabBackward();
}

void MemoryScreen::Scroll(int direction) {
    Record(Call("Scroll", direction));
    // Any positive direction scrolls the region up one row; zero or a negative direction scrolls
    // it down one row.
    ScrollRows(RegionTop(), RegionBottom(), direction > 0 ? 1 : -1);
}

void MemoryScreen::SetScrollRegion(int top, int bottom) {
    Record(Call("SetScrollRegion", top, bottom));
    // Home runs first and is recorded too. It puts the cursor at row 0, column 0 whatever region
    // follows.
    Home();
    // Zero means the screen's edge, and other values are clamped. With origin 1 on 25 rows,
    // SetScrollRegion(5, 99) gives rows 4 to 24.
    const int first = top == 0 ? 0 : ToIndex(top, rowOrigin_, rows_);
    const int last = bottom == 0 ? rows_ - 1 : ToIndex(bottom, rowOrigin_, rows_);
    // When first is not below last, both are stored as 0, the form a region of fewer than two rows
    // takes.
    scrollTop_ = first < last ? first : 0;
    scrollBottom_ = first < last ? last : 0;
}

void MemoryScreen::SetColumns(int count) {
    Record(Call("SetColumns", count));
    // The base keeps the row count and calls SetSize, which ends in SizeChanged and lays out the
    // cells again.
    ScreenDriver::SetColumns(count);
}

void MemoryScreen::ShowCursor() {
    Record(Call("ShowCursor"));
    cursorVisible_ = true;
}

void MemoryScreen::HideCursor() {
    Record(Call("HideCursor"));
    cursorVisible_ = false;
}

void MemoryScreen::SetTab() {
    Record(Call("SetTab"));
    ScreenDriver::SetTab();
}

void MemoryScreen::ClearTab() {
    Record(Call("ClearTab"));
    ScreenDriver::ClearTab();
}

void MemoryScreen::ClearAllTabs() {
    Record(Call("ClearAllTabs"));
    ScreenDriver::ClearAllTabs();
}

void MemoryScreen::InvertScreen() {
    Record(Call("InvertScreen"));
    // This only toggles a flag; the cells are left unchanged.
    inverted_ = !inverted_;
}

void MemoryScreen::ResetTabs() {
    Record(Call("ResetTabs"));
    Nested nested(*this);
    ScreenDriver::ResetTabs();
}

void MemoryScreen::TabForward() {
    Record(Call("TabForward"));
    Nested nested(*this);
    ScreenDriver::TabForward();
}

int MemoryScreen::ReadKey() {
    Record(Call("ReadKey"));
    if (keys_.empty()) {
        // There is no waiting: an empty queue gives -1 at once.
        return -1;
    }
    const int code = keys_.front();
    keys_.pop_front();
    return code;
}

int MemoryScreen::KeyAvailable() { return keys_.empty() ? 0 : 1; }

void MemoryScreen::Index() {
    Record(Call("Index"));
    LineFeed();
}

void MemoryScreen::ReverseIndex() {
    Record(Call("ReverseIndex"));
    wrapPending_ = false;
    // This mirrors LineFeed. At the region's top the region scrolls down; elsewhere the cursor
    // climbs until row 0 and stays there.
    if (cursorRow_ == RegionTop()) {
        ScrollRows(RegionTop(), RegionBottom(), -1);
    } else if (cursorRow_ > 0) {
        --cursorRow_;
    }
}
