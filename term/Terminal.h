// A terminal joins a serial link to a screen: it is a SerialClient whose
// ReadChar receives one byte, interprets it and shows it on the screen, and
// whose ProcessKey takes one key from the screen's keyboard, translates it
// and sends it. Nothing here loops: the caller drives ReadChar and
// ProcessKey. The terminal borrows the screen and the link; both must
// outlive it. Like every SerialClient it sets the link to 9600 8N1 without
// flow control when made and puts back what it found when destroyed.
//
// Terminal keeps a buffer in which an emulation may collect escape
// sequences; ExecuteSequence and ParseSequence are abstract here (their
// bodies report the missing implementation, module TERMINAL, and end the
// process). TtyTerminal is the plain terminal: bytes go to the screen as
// they are.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/SerialClient.h"
#include "term/ScreenDriver.h"

// Parameters an escape sequence carries at most; later ones are dropped.
constexpr int kSequenceParameters = 10;

class Terminal : public SerialClient {
public:
    // `bufferSize`: bytes of the escape buffer; 0 for none.
    Terminal(ScreenDriver& screen, ComLink& link, int bufferSize);
    ~Terminal() override;

    // Acts on a collected sequence: its final byte, the result of
    // ParseSequence and the parameters (kSequenceParameters of them).
    virtual void ExecuteSequence(int finalByte, int parseResult, const int* parameters);
    // Splits the NUL-terminated sequence text (ESC first, final byte not
    // included) into `parameters`; returns nonzero when the sequence is to
    // be executed.
    virtual int ParseSequence(const char* text, int* parameters, int separator);

    ScreenDriver& Screen() { return *screen_; }

protected:
    ScreenDriver* screen_;
    std::unique_ptr<char[]> escapeBuffer_;
    int32_t writePosition_ = 0;  // next free byte of the escape buffer
    int32_t inSequence_ = 0;
    int32_t sequenceLength_ = 0;
    int32_t bufferSize_;
};

class TtyTerminal : public Terminal {
public:
    TtyTerminal(ScreenDriver& screen, ComLink& link);

    // A received byte: form feed clears the screen, every other byte (NUL
    // included) goes to PutChar. Returns the byte, or the negative result
    // of the read with nothing shown.
    int ReadChar(long timeoutMs) override;
    // Waits for a key and sends its low byte (a NUL for keys without a
    // character). Returns the key code; a negative one (no key will come)
    // is returned without sending anything.
    int ProcessKey() override;
};
