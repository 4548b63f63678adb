// The VT100-style terminal: a state machine fed one received byte per step
// (no escape buffer), with the G0 and G1 character sets (US, UK, line
// drawing shown through PC characters), ANSI and DEC private modes,
// scrolling regions, tab stops, a saved cursor, graphic rendition and the
// VT100 identity reply; keys go out as VT100 codes for the cursor keys, PF1
// to PF4 and the application keypad. Rows and columns count from 1.
//
// ESC starts a new sequence in every state and CAN or SUB abandons one;
// otherwise each state acts on the byte and names the next. Malformed input
// never fails: bytes without an action are ignored, parameters beyond the
// tenth are not stored and a number too large to hold stops growing.
#pragma once

#include <cstdint>

#include "term/Terminal.h"

class Vt100Terminal : public Terminal {
public:
    // A Terminal with an escape buffer of `bufferSize` (unused here), reset:
    // 80 columns, cleared screen, tab stops every 8 columns, US characters.
    Vt100Terminal(ScreenDriver& screen, ComLink& link, int bufferSize);

    // Reads one byte and steps the state machine with it. Returns the byte
    // shown on the screen, LINK_TIMEOUT when nothing was shown (a control
    // byte or part of a sequence, or nothing arrived), or the negative
    // result of a read that failed otherwise.
    int ReadChar(long timeoutMs) override;
    // Sends a byte as the active character set would show it: a line-drawing
    // byte as its PC character, "#" of the UK set as the PC pound sign.
    int WriteChar(int byte) override;
    // Waits for a key and sends it: backspace as DEL, F1 to F4 as PF1 to PF4
    // (ESC "O" "P" to "S"), the cursor keys as ESC, "[" or "O" (application
    // cursor mode) and the letter, keypad keys (scan code and character) in
    // application keypad mode as ESC "O" and their letter, every other key
    // as its low byte. Returns the key code; a negative one (no key will
    // come) is returned without sending anything.
    int ProcessKey() override;

    // Back to the state after construction.
    void Reset();

    // Modes the terminal keeps without acting on them itself: insert mode
    // (ESC [ 4 h), autowrap (ESC [ ? 7 h), origin mode (ESC [ ? 6 h).
    bool InsertMode() const { return insert_ != 0; }
    bool AutowrapMode() const { return autowrap_ != 0; }
    bool OriginMode() const { return origin_ != 0; }
    // The last byte that arrived.
    int LastByte() const { return lastByte_; }

private:
    enum class State { kGround, kEscape, kControl, kPrivate, kG0Designate, kG1Designate, kSkip, kIntermediate };
    enum CharacterSet : int32_t { kUs = 0, kUk = 1, kLineDrawing = 2 };

    void Step(int byte);
    void Ground(int byte);
    void Escape(int byte);
    void Control(int byte);
    void Private(int byte);
    void Designate(int slot, int byte);
    // Digits and ";" of Control and Private; false for other bytes.
    bool CollectParameter(int byte);
    // A line feed that keeps the cursor's column.
    void LineFeed();
    void SelectGraphicRendition();
    void SetPrivateMode(int mode, bool on);
    void ColumnMode(int columns);
    void ScreenReverse(bool on);
    void SaveCursor();
    void RestoreCursor();
    void SendDeviceAttributes();
    void Show(int byte);
    int ActiveSet() const { return sets_[activeSlot_]; }

    State state_ = State::kGround;
    int32_t displayByte_ = 0;
    int32_t keypadApplication_ = 0;
    int32_t activeSlot_ = 0;  // 0: G0, 1: G1
    int32_t sets_[2] = {kUs, kUs};
    int32_t screenReverse_ = 0;
    char cursorKeyByte_ = '[';
    int32_t savedColumn_ = 1;
    int32_t savedRow_ = 1;
    int32_t savedSlot_ = 0;
    int32_t savedSets_[2] = {kUs, kUs};
    int32_t savedOrigin_ = 0;
    int32_t parameterCount_ = 0;
    int32_t parameters_[kSequenceParameters] = {};
    int32_t origin_ = 0;
    int32_t insert_ = 0;
    int32_t autowrap_ = 0;
    int32_t newLine_ = 0;
    int32_t cursorVisible_ = 1;
    int32_t columns_ = 80;
    int32_t lastByte_ = 0;
};
