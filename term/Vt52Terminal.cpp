/*
 * Adds VT52 handling on top of the ANSI-style terminal. ReadChar takes the two position bytes that
 * follow ESC Y itself and passes every other byte to the inherited collector. Completed sequences
 * come back through ExecuteSequence. The addressing_ state links the methods: ExecuteSequence arms
 * it, and ReadChar and TakePosition move it from row to column to none.
 */
#include "term/Vt52Terminal.h"

namespace {
constexpr int kEsc = 27;
// A position byte is the 1-based row or column plus this.
constexpr int kPositionBias = 31;
}  // namespace

Vt52Terminal::Vt52Terminal(ScreenDriver& screen, ComLink& link, int bufferSize)
    : AnsiTerminal(screen, link, bufferSize) {}

int Vt52Terminal::ReadChar(long timeoutMs) {
    // A negative result from the serial read is returned unchanged and leaves the addressing state
    // as it was.
    const int byte = SerialClient::ReadChar(timeoutMs);
    if (byte < 0) {
        return byte;
    }
    // While addressing is armed, a byte other than ESC is a position byte and never reaches the
    // collector. An ESC clears the addressing and is collected as the start of a new sequence.
    if (addressing_ != Addressing::kNone && byte != kEsc) {
        TakePosition(byte);
    } else {
        addressing_ = Addressing::kNone;
        Collect(byte);
    }
    return byte;
}

void Vt52Terminal::TakePosition(int byte) {
    // Example: byte 32 gives 1, the first row or column; byte 55 gives row 24.
    const int number = byte - kPositionBias;
    int row = 0;
    int column = 0;
    screen_->GetCursor(row, column);
    if (addressing_ == Addressing::kRow) {
        // A row outside 1 to GetRows keeps the cursor's current row, read just above.
        addressRow_ = number >= 1 && number <= screen_->GetRows() ? number : row;
        addressing_ = Addressing::kColumn;
        return;
    }
    addressing_ = Addressing::kNone;
    const int columns = screen_->GetColumns();
    // Columns are clamped rather than ignored. On 80 columns, byte 127 gives 96 and lands in
    // column 80, and byte 31 gives 0 and lands in column 1.
    screen_->SetCursor(addressRow_, number < 1 ? 1 : (number > columns ? columns : number));
}

void Vt52Terminal::ExecuteSequence(int finalByte, int parseResult, const int*) {
    ScreenDriver& screen = *screen_;
    switch (finalByte) {
        case 'A': screen.CursorUp(1); break;            // cursor up
        case 'B': screen.CursorDown(1); break;          // cursor down
        case 'C': screen.CursorRight(1); break;         // cursor right
        case 'D': screen.CursorLeft(1); break;          // cursor left
        case 'H': screen.Home(); break;                 // cursor home
        case 'I': screen.CursorUp(1); break;            // reverse line feed
        case 'J': screen.ClearToEndOfScreen(); break;   // erase to end of screen
        case 'K': screen.ClearToEndOfLine(); break;     // erase to end of line
        case 'Y':                                       // direct cursor address
            // The 'Y' case arms addressing only when parseResult equals the ESC code; for any
            // other result it does nothing.
            if (parseResult == kEsc) {
                addressing_ = Addressing::kRow;
            }
            break;
        case 'Z':                                       // identify
            WriteChar(kEsc);
            WriteString("/Z", EOL_LF);
            break;
        default: break;
    }
}
