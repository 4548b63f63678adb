// The ANSI-style terminal: each received escape sequence (ESC, "[",
// numbers, a final letter) is collected in the escape buffer, split into
// numbers and acted on by its final byte; PC function and cursor keys go out
// as ESC "[" and a letter. Rows and columns count from 1 (the screen's
// origin is set to 1, 1).
//
// The collector is resumable: a sequence split across reads, with time-outs
// in between, gives the same screen. ESC always starts a new sequence; a
// sequence as long as the escape buffer is dropped with the byte that
// reached that length. Malformed input never fails: finals without an
// action are ignored and parameters beyond the tenth are not stored.
#pragma once

#include <cstdint>

#include "term/Terminal.h"

class AnsiTerminal : public Terminal {
public:
    // `bufferSize`: the longest sequence accepted plus one (at least 2).
    AnsiTerminal(ScreenDriver& screen, ComLink& link, int bufferSize);

    // Reads one byte and collects or shows it; returns the byte, or the
    // negative result of the read (the sequence being collected stays).
    int ReadChar(long timeoutMs) override;
    // Waits for a key. Keys of the PC function and cursor-key table are sent
    // as ESC "[" and a letter and give -1; Enter (0x1C0D) gives 13 and
    // Delete 127 without sending; every other key code is returned as it
    // is, unsent, for the caller to send what it wants of it.
    int ProcessKey() override;
    void ExecuteSequence(int finalByte, int parseResult, const int* parameters) override;
    // Returns 27 for a sequence that is not ESC "[", 73 ("I") when a number
    // is followed by an intermediate byte (0x20 to 0x2F), else 91 ("[").
    // Numbers are up to 4 digits; any other byte separates them.
    int ParseSequence(const char* text, int* parameters, int separator) override;
    // A first parameter of 0 becomes `first`, a second of 0 `second`.
    virtual void DefaultParams(int first, int second, int* parameters);

protected:
    // Steps 2 to 4 of ReadChar for a byte that arrived.
    void Collect(int byte);

private:
    void SelectGraphicRendition(const int* parameters);
    void ReportCursor();

    int32_t savedRow_ = 1;
    int32_t savedColumn_ = 1;
    int32_t foundForeground_ = 0;
    int32_t foundBackground_ = 0;
    int16_t blink_ = 0;
    int16_t bold_ = 0;
    int16_t hidden_ = 0;
    int16_t reverse_ = 0;
    char reply_[32] = {};
};
