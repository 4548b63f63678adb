// The VT52-style terminal: the ANSI-style collector, parser and keys, with
// the VT52 actions for the final byte. Direct cursor addressing, ESC "Y"
// followed by the row and the column, each as 31 plus the 1-based number,
// moves the cursor: a row beyond the screen leaves the cursor in its row, a
// column beyond the screen puts it in the last column, as on a VT52. An ESC
// in place of a position byte gives up the addressing and starts a new
// sequence.
#pragma once

#include "term/AnsiTerminal.h"

class Vt52Terminal : public AnsiTerminal {
public:
    Vt52Terminal(ScreenDriver& screen, ComLink& link, int bufferSize);

    int ReadChar(long timeoutMs) override;
    void ExecuteSequence(int finalByte, int parseResult, const int* parameters) override;

private:
    enum class Addressing { kNone, kRow, kColumn };

    void TakePosition(int byte);

    Addressing addressing_ = Addressing::kNone;
    int addressRow_ = 0;
};
