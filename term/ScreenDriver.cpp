/*
 * Base for screen drivers. It holds the size, origin, cursor, scrolling region and tab-stop table
 * that drivers share, and implements sizing and tabs on top of the virtual cursor calls. Each
 * operation a driver must supply has a body here that reports it as missing. A driver learns of a
 * resize through SizeChanged, which runs after the size and cursor have been updated. ScreenPrintf
 * formats text and passes it to PutLine.
 */
#include "term/ScreenDriver.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "comm/Status.h"

namespace {
constexpr const char* kModule = "SCRNDRVR";
constexpr int kTabWidth = 8;
}  // namespace

ScreenDriver::~ScreenDriver() = default;

void ScreenDriver::SetOrigin(int columnOrigin, int rowOrigin) {
    columnOrigin_ = columnOrigin;
    rowOrigin_ = rowOrigin;
}

void ScreenDriver::SetSize(int rows, int columns) {
    // Both dimensions are at least 1, so the screen always has at least one cell.
    rows_ = std::max(rows, 1);
    const int32_t oldColumns = columns_;
    columns_ = std::max(columns, 1);
    // A table made for another width would let a tab look past its end.
    if (!tabStops_.empty()) {
        tabStops_.resize(static_cast<size_t>(columns_), 0);
        // Columns new to the table get the default stop every 8 columns, while columns already in
        // the table keep theirs. Widening 80 to 132 sets stops at 80, 88 and so on up to 128;
        // shrinking just cuts the table.
        for (int32_t column = oldColumns; column < columns_; ++column) {
            tabStops_[static_cast<size_t>(column)] = column % kTabWidth == 0 ? 1 : 0;
        }
    }
    // The cursor is clamped before SizeChanged, so a driver laying out its cells sees a cursor on
    // the new screen.
    ClampCursor();
    SizeChanged();
}

void ScreenDriver::ClampCursor() {
    cursorRow_ = std::clamp(cursorRow_, 0, std::max(rows_ - 1, 0));
    cursorColumn_ = std::clamp(cursorColumn_, 0, std::max(columns_ - 1, 0));
}

// Each abstract operation reports a line number of its own, fixed for good,
// so that a fatal report tells which operation a driver failed to provide.
void ScreenDriver::Refresh() { ReportPureVirtual(kModule, 508); }
void ScreenDriver::ClearScreen() { ReportPureVirtual(kModule, 510); }
void ScreenDriver::SetCursor(int, int) { ReportPureVirtual(kModule, 512); }
void ScreenDriver::GetCursor(int&, int&) { ReportPureVirtual(kModule, 515); }
void ScreenDriver::Home() { ReportPureVirtual(kModule, 517); }
void ScreenDriver::CursorUp(int) { ReportPureVirtual(kModule, 519); }
void ScreenDriver::CursorDown(int) { ReportPureVirtual(kModule, 521); }
void ScreenDriver::CursorRight(int) { ReportPureVirtual(kModule, 523); }
void ScreenDriver::CursorLeft(int) { ReportPureVirtual(kModule, 525); }
void ScreenDriver::SetColor(int, int) { ReportPureVirtual(kModule, 527); }
void ScreenDriver::GetColor(int&, int&) { ReportPureVirtual(kModule, 530); }
void ScreenDriver::PutChar(int) { ReportPureVirtual(kModule, 532); }
void ScreenDriver::PutLine(const char*) { ReportPureVirtual(kModule, 534); }
int ScreenDriver::GetCell() { ReportPureVirtual(kModule, 536); }
void ScreenDriver::ClearToEndOfLine() { ReportPureVirtual(kModule, 538); }
void ScreenDriver::ClearToEndOfScreen() { ReportPureVirtual(kModule, 540); }
void ScreenDriver::ClearToStartOfScreen() { ReportPureVirtual(kModule, 542); }
void ScreenDriver::ClearToStartOfLine() { ReportPureVirtual(kModule, 544); }
void ScreenDriver::DeleteLine() { ReportPureVirtual(kModule, 546); }
void ScreenDriver::InsertLine() { ReportPureVirtual(kModule, 548); }
void ScreenDriver::InsertChar() { ReportPureVirtual(kModule, 550); }
void ScreenDriver::DeleteChar() { ReportPureVirtual(kModule, 552); }
void ScreenDriver::Scroll(int) { ReportPureVirtual(kModule, 554); }
void ScreenDriver::ShowCursor() { ReportPureVirtual(kModule, 556); }
void ScreenDriver::HideCursor() { ReportPureVirtual(kModule, 558); }
void ScreenDriver::InvertScreen() { ReportPureVirtual(kModule, 560); }
int ScreenDriver::ReadKey() { ReportPureVirtual(kModule, 562); }
int ScreenDriver::KeyAvailable() { ReportPureVirtual(kModule, 564); }
void ScreenDriver::Index() { ReportPureVirtual(kModule, 566); }
void ScreenDriver::ReverseIndex() { ReportPureVirtual(kModule, 568); }

void ScreenDriver::TabBackward() {
    if (tabStops_.empty()) {
        return;
    }
    int row = 0;
    int column = 0;
    GetCursor(row, column);
    // GetCursor gives an origin-based column, so the origin is subtracted here and added back for
    // SetCursor. The search looks left of the cursor, and c < columns_ keeps it inside the table.
    // With no stop to the left, the cursor stays where it is.
    for (int c = column - columnOrigin_ - 1; c >= 0; --c) {
        if (c < columns_ && tabStops_[static_cast<size_t>(c)] != 0) {
            SetCursor(row, c + columnOrigin_);
            return;
        }
    }
}

void ScreenDriver::TabForward() {
    if (tabStops_.empty()) {
        return;
    }
    int row = 0;
    int column = 0;
    GetCursor(row, column);
    // The search starts one column right of the cursor, and never below 0. With origin 1, a cursor
    // at column 1 and default stops, the cursor moves to column 9. With no stop to the right, the
    // cursor stays in place.
    for (int c = std::max(column - columnOrigin_ + 1, 0); c < columns_; ++c) {
        if (tabStops_[static_cast<size_t>(c)] != 0) {
            SetCursor(row, c + columnOrigin_);
            return;
        }
    }
}

void ScreenDriver::SetScrollRegion(int top, int bottom) {
    // The base stores both values as given, with no clamping.
    Home();
    scrollTop_ = top;
    scrollBottom_ = bottom;
}

void ScreenDriver::SetColumns(int count) { SetSize(rows_, count); }

void ScreenDriver::SetTab() {
    // The stop is set at the cursor field's column. It is ignored until ResetTabs has created the
    // table.
    if (!tabStops_.empty() && cursorColumn_ >= 0 && cursorColumn_ < columns_) {
        tabStops_[static_cast<size_t>(cursorColumn_)] = 1;
    }
}

void ScreenDriver::ClearTab() {
    if (!tabStops_.empty() && cursorColumn_ >= 0 && cursorColumn_ < columns_) {
        tabStops_[static_cast<size_t>(cursorColumn_)] = 0;
    }
}

void ScreenDriver::ClearAllTabs() { std::fill(tabStops_.begin(), tabStops_.end(), 0); }

void ScreenDriver::ResetTabs() {
    if (tabStops_.empty()) {
        // Only ResetTabs creates the table, at the current width. SetSize resizes it only once it
        // exists.
        tabStops_.assign(static_cast<size_t>(std::max(columns_, 1)), 0);
    }
    ClearAllTabs();
    // The stops are set at columns 0, 8, 16 and so on.
    for (size_t column = 0; column < tabStops_.size(); column += kTabWidth) {
        tabStops_[column] = 1;
    }
}

int ScreenPrintf(ScreenDriver& screen, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The first pass only measures the length. It consumes args, so the copy made above serves the
    // second pass, which writes the text.
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return length;
    }
    // The extra byte is room for the terminating NUL that vsnprintf writes.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    screen.PutLine(text.c_str());
    // Returns the length without the NUL, as vsnprintf counts it; a format error returns
    // vsnprintf's negative result before anything is written.
    return length;
}
