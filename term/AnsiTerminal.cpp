/*
 * Interprets ANSI escape sequences in the bytes it receives and drives a ScreenDriver with them,
 * and turns local keys into the codes an ANSI host expects. Each byte read through ReadChar goes
 * to Collect, which either puts it on the screen or gathers an escape sequence in escapeBuffer_.
 * When the sequence's final byte arrives, ParseSequence splits out its numeric parameters and
 * ExecuteSequence carries out the command. The rendition flags and the saved cursor stay in
 * members across sequences. ProcessKey works the other way, sending ESC "[" and a letter for
 * function and cursor keys.
 */
#include "term/AnsiTerminal.h"

#include <algorithm>
#include <cstdio>

#include "term/KeyCode.h"

namespace {

constexpr int kEsc = 27;
constexpr int kMinimumBuffer = 2;  // ESC and one more byte

// ANSI colour numbers (30-37, 40-47) to PC colours.
constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The letter sent after ESC "[" for a key, or 0 for a key not in the table.
char KeyLetter(int key) {
    // Keys 0x100 apart map to consecutive letters: kF1 gives 'M' and kF1 + 0x300 gives 'P'. Each
    // of the following ranges spans ten such keys and indexes its ten-character string.
    if (key >= keycode::kF1 && key <= keycode::kF10) {
        return static_cast<char>('M' + (key - keycode::kF1) / 0x100);
    }
    if (key >= keycode::kShiftF1 && key <= keycode::kShiftF1 + 0x900) {
        return "YZabcdefgh"[(key - keycode::kShiftF1) / 0x100];
    }
    if (key >= keycode::kCtrlF1 && key <= keycode::kCtrlF1 + 0x900) {
        return static_cast<char>('k' + (key - keycode::kCtrlF1) / 0x100);
    }
    if (key >= keycode::kAltF1 && key <= keycode::kAltF1 + 0x900) {
        return "wxyz@[\\]^_"[(key - keycode::kAltF1) / 0x100];
    }
    switch (key) {
        case keycode::kHome: return 'H';
        case keycode::kUp: return 'A';
        case keycode::kPageUp: return 'I';
        case keycode::kLeft: return 'D';
        case keycode::kRight: return 'C';
        case keycode::kEnd: return 'F';
        case keycode::kDown: return 'B';
        case keycode::kPageDown: return 'G';
        case keycode::kInsert: return 'L';
        default: return 0;
    }
}

}  // namespace

AnsiTerminal::AnsiTerminal(ScreenDriver& screen, ComLink& link, int bufferSize)
    : Terminal(screen, link, std::max(bufferSize, kMinimumBuffer)) {
    screen_->SetOrigin(1, 1);
    // The saved cursor starts at the screen's cursor, so 'u' before any 's' returns to where the
    // terminal began.
    screen_->GetCursor(savedRow_, savedColumn_);
    screen_->GetColor(foundForeground_, foundBackground_);
}

int AnsiTerminal::ReadChar(long timeoutMs) {
    // Each received byte is interpreted as a side effect of the read and is still returned to the
    // caller.
    const int byte = SerialClient::ReadChar(timeoutMs);
    if (byte >= 0) {
        Collect(byte);
    }
    return byte;
}

void AnsiTerminal::Collect(int byte) {
    if (byte == kEsc) {
        // ESC anywhere starts a new sequence and drops one half gathered.
        inSequence_ = 1;
        escapeBuffer_[0] = static_cast<char>(kEsc);
        writePosition_ = 1;
        sequenceLength_ = 1;
        return;
    }
    if (inSequence_ != 0) {
        // sequenceLength_ counts ESC and each byte after it, and reaching bufferSize_ abandons the
        // sequence. This keeps writePosition_ below bufferSize_, so the NUL written below fits.
        // With bufferSize 8, ESC [12;3H (seven bytes) still runs; one more byte before 'H' drops
        // it.
        if (++sequenceLength_ >= bufferSize_) {
            inSequence_ = 0;
            return;
        }
        // Right after ESC every byte above "/" ends the sequence; inside
        // ESC "[" the digits, ";" and "?" do not.
        const int limit = escapeBuffer_[writePosition_ - 1] == kEsc ? '/' : '?';
        if (byte <= limit || byte >= 127 || byte == '[') {
            escapeBuffer_[writePosition_++] = static_cast<char>(byte);
            return;
        }
        // Example: after ESC "[5;10", 'H' ends the sequence and "\x1b[5;10" is parsed. ESC
        // followed at once by 'c' leaves only ESC, and that final byte reaches ExecuteSequence
        // without parameters.
        escapeBuffer_[writePosition_] = '\0';
        int parameters[kSequenceParameters];
        const int result = ParseSequence(escapeBuffer_.get(), parameters, ';');
        if (result != 0) {
            ExecuteSequence(byte, result, parameters);
        }
        inSequence_ = 0;
        return;
    }
    // A form feed clears the screen instead of being printed, and NUL bytes are dropped.
    if (byte == '\f') {
        screen_->ClearScreen();
    } else if (byte > 0) {
        screen_->PutChar(byte);
    }
}

int AnsiTerminal::ParseSequence(const char* text, int* parameters, int) {
    // Each parameter takes up to four digits; an empty one stays 0, which later steps treat as
    // "use the default", and parameters past kSequenceParameters are parsed but dropped.
    // ParseSequence returns kEsc when no "[" follows ESC, 'I' when an intermediate byte (0x20 to
    // 0x2F) follows a parameter, and '[' otherwise. For example, "\x1b[12;5" gives 12 and 5 and
    // returns '['.
    std::fill(parameters, parameters + kSequenceParameters, 0);
    if (text[0] == '\0' || text[1] != '[') {
        return kEsc;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text + 2);
    for (int index = 0;; ++index) {
        int value = 0;
        for (int digits = 0; digits < 4 && *p >= '0' && *p <= '9'; ++digits, ++p) {
            value = value * 10 + (*p - '0');
        }
        if (index < kSequenceParameters) {
            parameters[index] = value;
        }
        if (*p >= 0x20 && *p <= 0x2F) {
            return 'I';
        }
        if (*p == '\0') {
            return '[';
        }
        ++p;
    }
}

void AnsiTerminal::DefaultParams(int first, int second, int* parameters) {
    // Zero counts as absent: ESC[;5H moves to row 1, column 5.
    if (parameters[0] == 0) {
        parameters[0] = first;
    }
    if (parameters[1] == 0) {
        parameters[1] = second;
    }
}

void AnsiTerminal::ExecuteSequence(int finalByte, int, const int* parameters) {
    ScreenDriver& screen = *screen_;
    // Both ESC[A and ESC[0A move one line.
    const int n = std::max(parameters[0], 1);
    int row = 0;
    int column = 0;
    switch (finalByte) {
        case '@': screen.InsertChar(); break;                     // insert a blank
        case 'A': screen.CursorUp(n); break;                      // cursor up
        case 'B': screen.CursorDown(n); break;                    // cursor down
        case 'C': screen.CursorRight(n); break;                   // cursor right
        case 'D': screen.CursorLeft(n); break;                    // cursor left
        case 'E':                                                 // next line
            for (int i = 0; i < n; ++i) screen.PutChar('\n');
            break;
        case 'F':                                                 // previous line
            for (int i = 0; i < n; ++i) {
                screen.CursorUp(1);
                screen.PutChar('\n');
                screen.CursorUp(1);
            }
            break;
        case 'H':                                                 // cursor position
        case 'f': {
            int position[kSequenceParameters];
            // A copy, so the defaults do not change the caller's parameters.
            std::copy(parameters, parameters + kSequenceParameters, position);
            DefaultParams(1, 1, position);
            screen.SetCursor(position[0], position[1]);
            break;
        }
        case 'J':                                                 // erase in screen
            if (parameters[0] == 0) screen.ClearToEndOfScreen();
            else if (parameters[0] == 1) screen.ClearToStartOfScreen();
            else if (parameters[0] == 2) screen.ClearScreen();
            break;
        case 'K':                                                 // erase in line
            if (parameters[0] == 0) {
                screen.ClearToEndOfLine();
            } else if (parameters[0] == 1) {
                screen.ClearToStartOfLine();
            } else if (parameters[0] == 2) {
                // Erasing the whole line moves to column 1, clears to the end of the line and puts
                // the cursor back.
                screen.GetCursor(row, column);
                screen.SetCursor(row, 1);
                screen.ClearToEndOfLine();
                screen.SetCursor(row, column);
            }
            break;
        case 'L': screen.InsertLine(); break;                     // insert line
        case 'M': screen.DeleteLine(); break;                     // delete line
        case 'P': screen.DeleteChar(); break;                     // delete character
        case 'S': screen.Scroll(0); break;                        // contents down
        case 'T': screen.Scroll(1); break;                        // contents up
        case 'U': screen.ClearScreen(); break;
        case 'Z': screen.TabBackward(); break;                    // back tab
        case 'm': SelectGraphicRendition(parameters); break;
        case 'n':                                                 // device status
            if (parameters[0] == 6) ReportCursor();
            break;
        case 's': screen.GetCursor(savedRow_, savedColumn_); break;  // save cursor
        case 'u': screen.SetCursor(savedRow_, savedColumn_); break;  // restore cursor
        default: break;
    }
}

// The attribute flags stay on across sequences until one whose first
// parameter is 0; the colours are worked out anew after every parameter.
void AnsiTerminal::SelectGraphicRendition(const int* parameters) {
    int i = 0;
    // A leading 0 resets the flags and the colours, and the remaining parameters are applied on
    // top of that. The loop stops at the first parameter below 1, so ESC[1;0;31m applies only the
    // 1, and a 10 or 12 ends it before any colour is set.
    if (parameters[0] == 0) {
        blink_ = bold_ = hidden_ = reverse_ = 0;
        screen_->SetColor(7, 0);
        i = 1;
    }
    int foreground = 0;
    int background = 0;
    screen_->GetColor(foreground, background);
    for (; i < kSequenceParameters && parameters[i] >= 1; ++i) {
        const int value = parameters[i];
        if (value == 10 || value == 12) {
            return;
        }
        if (value == 1) bold_ = 1;
        else if (value == 2) bold_ = 0;
        else if (value == 4) foreground = 1;
        else if (value == 5 || value == 6) blink_ = 1;
        else if (value == 7) reverse_ = 1;
        else if (value == 8) hidden_ = 1;
        else if (value >= 30 && value <= 37) foreground = kPcColour[value - 30];
        else if (value >= 40 && value <= 47) background = kPcColour[value - 40];
        // Colours are cut to three bits, then bit 8 is added for bold on the foreground and for
        // blink on the background.
        foreground &= 7;
        background &= 7;
        if (reverse_ != 0) std::swap(foreground, background);
        if (blink_ != 0) background |= 8;
        if (bold_ != 0) foreground |= 8;
        if (hidden_ != 0) foreground = background;
        screen_->SetColor(foreground, background);
    }
}

void AnsiTerminal::ReportCursor() {
    int row = 0;
    int column = 0;
    screen_->GetCursor(row, column);
    // Example: row 5, column 12 sends "\x1b[5;12R"; snprintf cuts the reply to the size of reply_.
    std::snprintf(reply_, sizeof reply_, "\x1b[%d;%dR", row, column);
    WriteString(reply_, EOL_NONE);
}

int AnsiTerminal::ProcessKey() {
    const int key = screen_->ReadKey();
    // Enter becomes CR and Delete becomes 127. Keys in the table are sent here as ESC "[" and
    // their letter, and ProcessKey returns -1 for them. Any other key is returned as it is.
    if (key == keycode::kEnter) {
        return '\r';
    }
    if (key == keycode::kDelete) {
        return 127;
    }
    if (const char letter = KeyLetter(key); letter != 0) {
        const char text[] = {'\x1b', '[', letter, '\0'};
        WriteString(text, EOL_NONE);
        return -1;
    }
    return key;
}
