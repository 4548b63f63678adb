#include "term/Vt100Terminal.h"

#include <algorithm>

#include "comm/Status.h"
#include "term/KeyCode.h"
#include "term/LineDrawingTable.h"

namespace {

constexpr int kEsc = 27;
constexpr int kCan = 24;
constexpr int kSub = 26;
constexpr char kPoundSign = '\x9C';

// A parameter stops growing here: no VT100 number means more.
constexpr int32_t kParameterLimit = 65535;

// ANSI colour numbers (30-37, 40-47) to PC colours.
constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The line-drawing set's symbols for carriage return and line feed are PC
// control bytes that a screen would take as a carriage return and a line
// feed: they show as arrows instead.
int ShownLineDrawingByte(int byte) {
    const int pc = LineDrawingByte(byte);
    if (pc == '\r') return 0x1B;  // left arrow
    if (pc == '\n') return 0x19;  // down arrow
    return pc;
}

// The letter of a keypad key in application keypad mode, or 0.
char KeypadLetter(int key) {
    switch (key) {
        case 0x5230: return 'p';  // keypad 0
        case 0x4F31: return 'q';
        case 0x5032: return 'r';
        case 0x5133: return 's';
        case 0x4B34: return 't';
        case 0x4C35: return 'u';
        case 0x4D36: return 'v';
        case 0x4737: return 'w';
        case 0x4838: return 'x';
        case 0x4939: return 'y';  // keypad 9
        case 0x532E: return 'n';  // keypad .
        case 0x4A2D: return 'l';  // keypad -
        case 0x4E2B: return 'M';  // keypad +
        case 0x372A: return 'm';  // keypad *
        default: return 0;
    }
}

}  // namespace

Vt100Terminal::Vt100Terminal(ScreenDriver& screen, ComLink& link, int bufferSize)
    : Terminal(screen, link, bufferSize) {
    Reset();
}

void Vt100Terminal::Reset() {
    columns_ = 80;
    newLine_ = 0;
    autowrap_ = 0;
    insert_ = 0;
    cursorVisible_ = 1;
    keypadApplication_ = 0;
    cursorKeyByte_ = '[';
    screenReverse_ = 0;
    screen_->SetColor(7, 0);
    state_ = State::kGround;
    screen_->SetOrigin(1, 1);
    screen_->SetScrollRegion(0, 0);
    screen_->ClearScreen();
    sets_[0] = sets_[1] = kUs;
    activeSlot_ = 0;
    screen_->ResetTabs();
    ColumnMode(80);
    if (cursorVisible_ != 0) {
        screen_->ShowCursor();
    } else {
        screen_->HideCursor();
    }
    screen_->SetCursor(1, 1);
    SaveCursor();
    lastByte_ = 0;
}

int Vt100Terminal::ReadChar(long timeoutMs) {
    displayByte_ = LINK_TIMEOUT;
    const int byte = SerialClient::ReadChar(timeoutMs);
    if (byte < 0) {
        return byte;
    }
    Step(byte);
    lastByte_ = byte;
    if (displayByte_ == LINK_TIMEOUT) {
        return LINK_TIMEOUT;
    }
    Show(displayByte_);
    return displayByte_;
}

void Vt100Terminal::Show(int byte) {
    if (ActiveSet() == kLineDrawing && byte >= kLineDrawingFirst && byte <= kLineDrawingLast) {
        screen_->PutChar(ShownLineDrawingByte(byte));
    } else if (byte == '\n' && newLine_ == 0) {
        LineFeed();
    } else {
        screen_->PutChar(byte);
    }
}

void Vt100Terminal::Step(int byte) {
    // Bytes that act the same in every state come first.
    if (byte == kEsc) {
        state_ = State::kEscape;
        return;
    }
    if ((byte == kCan || byte == kSub) && state_ != State::kGround) {
        state_ = State::kGround;
        return;
    }
    switch (state_) {
        case State::kGround: Ground(byte); break;
        case State::kEscape: Escape(byte); break;
        case State::kControl: Control(byte); break;
        case State::kPrivate: Private(byte); break;
        case State::kG0Designate: Designate(0, byte); break;
        case State::kG1Designate: Designate(1, byte); break;
        case State::kSkip: state_ = State::kGround; break;  // the byte after ESC "#"
        case State::kIntermediate:
            // ESC, intermediates, a final: a sequence of another terminal,
            // ignored whole instead of showing its final as text.
            if (byte >= 0x30 && byte <= 0x7E) {
                state_ = State::kGround;
            }
            break;
    }
}

void Vt100Terminal::Ground(int byte) {
    if (byte >= 32 && byte <= 127) {
        displayByte_ = byte;
        return;
    }
    switch (byte) {
        case '\b': screen_->CursorLeft(1); break;
        case '\t': screen_->TabForward(); break;
        case '\n':  // line feed; in new-line mode carriage return first
            if (newLine_ != 0) {
                screen_->PutChar('\r');
            }
            displayByte_ = byte;
            break;
        case '\v':
        case '\f': screen_->Scroll(1); break;
        case '\r': displayByte_ = byte; break;
        case 14: activeSlot_ = 1; break;  // shift out: G1
        case 15: activeSlot_ = 0; break;  // shift in: G0
        default: break;                   // bell, other controls, 128 to 255
    }
}

// Outside new-line mode a line feed moves down and keeps the column. The
// screen's own line feed returns to the first column, so the column is put
// back here.
void Vt100Terminal::LineFeed() {
    int row = 0;
    int column = 0;
    screen_->GetCursor(row, column);
    screen_->PutChar('\n');
    int newRow = 0;
    int ignored = 0;
    screen_->GetCursor(newRow, ignored);
    screen_->SetCursor(newRow, column);
}

void Vt100Terminal::Escape(int byte) {
    state_ = State::kGround;
    switch (byte) {
        case '[':  // control sequence
            std::fill(std::begin(parameters_), std::end(parameters_), 0);
            parameterCount_ = 0;
            state_ = State::kControl;
            break;
        case 'D': screen_->Index(); break;         // index
        case 'M': screen_->ReverseIndex(); break;  // reverse index
        case 'E':                                  // next line: first column of the next row
            screen_->PutChar('\r');
            screen_->PutChar('\n');
            break;
        case 'H': screen_->SetTab(); break;             // tab set
        case '7': SaveCursor(); break;                  // save cursor
        case '8': RestoreCursor(); break;               // restore cursor
        case '=': keypadApplication_ = 1; break;        // application keypad
        case '>': keypadApplication_ = 0; break;        // numeric keypad
        case 'c': Reset(); break;                       // reset to initial state
        case 'Z': SendDeviceAttributes(); break;        // identify
        case '(': state_ = State::kG0Designate; break;  // designate G0
        case ')': state_ = State::kG1Designate; break;  // designate G1
        case '#': state_ = State::kSkip; break;         // line size: not kept
        default:
            if (byte >= 0x20 && byte <= 0x2F) {  // G2 and G3 designations, and the like
                state_ = State::kIntermediate;
            }
            break;
    }
}

bool Vt100Terminal::CollectParameter(int byte) {
    if (byte >= '0' && byte <= '9') {
        int32_t& value = parameters_[parameterCount_];
        value = std::min(value * 10 + (byte - '0'), kParameterLimit);
        return true;
    }
    if (byte == ';') {
        // A separator that would start an eleventh parameter ends the sequence.
        if (parameterCount_ + 1 >= kSequenceParameters) {
            state_ = State::kGround;
        } else {
            ++parameterCount_;
        }
        return true;
    }
    return false;
}

void Vt100Terminal::Control(int byte) {
    byte &= 0x7F;
    if (CollectParameter(byte)) {
        return;
    }
    if (byte == '?') {
        state_ = State::kPrivate;
        return;
    }
    state_ = State::kGround;
    ScreenDriver& screen = *screen_;
    const int first = parameters_[0];
    const int n = std::max(first, 1);
    switch (byte) {
        case 'A': screen.CursorUp(n); break;     // cursor up
        case 'B': screen.CursorDown(n); break;   // cursor down
        case 'C': screen.CursorRight(n); break;  // cursor forward
        case 'D': screen.CursorLeft(n); break;   // cursor backward
        case 'H':                                // cursor position
        case 'f': screen.SetCursor(n, std::max(parameters_[1], 1)); break;
        case 'J':  // erase in display
            if (first == 0) {
                screen.ClearToEndOfScreen();
            } else if (first == 1) {
                screen.ClearToStartOfScreen();
            } else if (first == 2) {
                screen.ClearToEndOfScreen();
                screen.ClearToStartOfScreen();
            }
            break;
        case 'K':  // erase in line
            if (first == 0 || first == 2) screen.ClearToEndOfLine();
            if (first == 1 || first == 2) screen.ClearToStartOfLine();
            break;
        case 'g':  // tab clear
            if (first == 0) screen.ClearTab();
            else if (first == 3) screen.ClearAllTabs();
            break;
        case 'h':  // set mode
        case 'l':  // reset mode
            for (int i = 0; i <= parameterCount_; ++i) {
                if (parameters_[i] == 4) insert_ = byte == 'h';
                if (parameters_[i] == 20) newLine_ = byte == 'h';
            }
            break;
        case 'm': SelectGraphicRendition(); break;
        case 'r': screen.SetScrollRegion(parameters_[0], parameters_[1]); break;  // scrolling region
        case 'c': SendDeviceAttributes(); break;                                   // device attributes
        default: break;  // CAN, SUB, every other byte: the sequence ends
    }
}

void Vt100Terminal::Private(int byte) {
    if (CollectParameter(byte)) {
        return;
    }
    state_ = State::kGround;
    if (byte == 'h' || byte == 'l') {  // DEC private mode set / reset
        for (int i = 0; i <= parameterCount_; ++i) {
            SetPrivateMode(parameters_[i], byte == 'h');
        }
    }
}

void Vt100Terminal::SetPrivateMode(int mode, bool on) {
    switch (mode) {
        case 1: cursorKeyByte_ = on ? 'O' : '['; break;  // cursor keys
        case 3: ColumnMode(on ? 132 : 80); break;        // 132 / 80 columns
        case 5: ScreenReverse(on); break;                 // reverse screen
        case 6: origin_ = on; break;                      // origin mode
        case 7: autowrap_ = on; break;                    // autowrap
        case 25:                                          // cursor visible
            cursorVisible_ = on;
            if (on) {
                screen_->ShowCursor();
            } else {
                screen_->HideCursor();
            }
            break;
        default: break;
    }
}

void Vt100Terminal::Designate(int slot, int byte) {
    state_ = State::kGround;
    if (byte == '0') sets_[slot] = kLineDrawing;
    else if (byte == 'A') sets_[slot] = kUk;
    else if (byte == 'B') sets_[slot] = kUs;
}

// Every parameter received acts in turn, 0 included; the flags count for
// this sequence only, and the colours are worked out anew after each one.
void Vt100Terminal::SelectGraphicRendition() {
    int foreground = 0;
    int background = 0;
    screen_->GetColor(foreground, background);
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool hidden = false;
    for (int i = 0; i <= parameterCount_; ++i) {
        const int value = parameters_[i];
        if (value == 0) {
            bold = blink = reverse = hidden = false;
            screen_->SetColor(7, 0);
            screen_->GetColor(foreground, background);
        } else if (value == 1) {
            bold = true;
        } else if (value == 5) {
            blink = true;
        } else if (value == 7) {
            reverse = true;
        } else if (value == 8) {
            hidden = true;
        } else if (value >= 30 && value <= 37) {
            foreground = kPcColour[value - 30];
        } else if (value >= 40 && value <= 47) {
            background = kPcColour[value - 40];
        }
        if (bold && foreground < 8) foreground += 8;
        if (blink) background |= 8;
        if (reverse) std::swap(foreground, background);
        if (hidden) foreground = background;
        // A PC background has no bright half: it keeps its colour. (Turning
        // it black instead would leave bold reverse text black on black.)
        background &= 7;
        screen_->SetColor(foreground, background);
    }
}

void Vt100Terminal::ColumnMode(int columns) {
    if (columns == 80 || columns == 132) {
        columns_ = columns;
    }
    screen_->SetColumns(columns_);
    screen_->ClearScreen();
    origin_ = 0;
    screen_->SetScrollRegion(0, 0);
    screen_->SetCursor(1, 1);
}

void Vt100Terminal::ScreenReverse(bool on) {
    if ((screenReverse_ != 0) != on) {
        screen_->InvertScreen();
        screenReverse_ = on;
    }
}

void Vt100Terminal::SaveCursor() {
    screen_->GetCursor(savedRow_, savedColumn_);
    savedSlot_ = activeSlot_;
    savedSets_[0] = sets_[0];
    savedSets_[1] = sets_[1];
    savedOrigin_ = origin_;
}

void Vt100Terminal::RestoreCursor() {
    activeSlot_ = savedSlot_;
    sets_[0] = savedSets_[0];
    sets_[1] = savedSets_[1];
    origin_ = savedOrigin_;
    screen_->SetCursor(savedRow_, savedColumn_);
}

void Vt100Terminal::SendDeviceAttributes() {
    SerialClient::WriteChar(kEsc);
    for (const char c : {'[', '?', '1', ';', '2', 'c'}) {
        SerialClient::WriteChar(c);
    }
}

int Vt100Terminal::WriteChar(int byte) {
    if (ActiveSet() == kLineDrawing && byte >= kLineDrawingFirst && byte <= kLineDrawingLast) {
        byte = LineDrawingByte(byte);
    } else if (ActiveSet() == kUk && byte == '#') {
        byte = static_cast<uint8_t>(kPoundSign);
    }
    return SerialClient::WriteChar(byte);
}

int Vt100Terminal::ProcessKey() {
    const int key = screen_->ReadKey();
    if (key < 0) {
        return key;
    }
    const auto send = [this](char a, char b) {
        SerialClient::WriteChar(kEsc);
        SerialClient::WriteChar(a);
        SerialClient::WriteChar(b);
    };
    const char keypad = keypadApplication_ != 0 ? KeypadLetter(key) : 0;
    if (key == '\b') {
        SerialClient::WriteChar(127);
    } else if (key >= keycode::FunctionKey(1) && key <= keycode::FunctionKey(4)) {
        send('O', static_cast<char>('P' + (key - keycode::kF1) / 0x100));
    } else if (key == keycode::kUp) {
        send(cursorKeyByte_, 'A');
    } else if (key == keycode::kDown) {
        send(cursorKeyByte_, 'B');
    } else if (key == keycode::kRight) {
        send(cursorKeyByte_, 'C');
    } else if (key == keycode::kLeft) {
        send(cursorKeyByte_, 'D');
    } else if (keypad != 0) {
        send('O', keypad);
    } else {
        SerialClient::WriteChar(key & 0xFF);
    }
    return key;
}
