/*
 * Wraps one link's modem lines and flow control for the lifetime of one object. Construction
 * caches the line status and records the handshake modes in effect; the setters change the link
 * and keep cache_ or the current modes in step; destruction restores the recorded modes. Dump
 * prints the old and current flow modes and a fresh line status as three lines.
 */
#include "comm/LineControl.h"

#include <cstdio>

#include "comm/SerialClient.h"
#include "comm/Wait.h"

namespace {

// Each name is padded to 7 characters so Dump's columns line up; any mode not listed prints as
// NONE.
const char* InputModeName(int mode) {
    switch (mode) {
        case HANDSHAKE_XONXOFF: return "XONXOFF";
        case LINE_DTR: return "DTR    ";
        case LINE_RTS: return "RTS    ";
        default: return "NONE   ";
    }
}

const char* OutputModeName(int mode) {
    switch (mode) {
        case HANDSHAKE_XONXOFF: return "XONXOFF";
        case LINE_CTS: return "CTS    ";
        case LINE_DSR: return "DSR    ";
        case LINE_RI: return "RI     ";
        case LINE_DCD: return "DCD    ";
        default: return "NONE   ";
    }
}

// Any nonzero value prints as 1, so a field reported as unknown (2) also shows as 1.
char Flag(const LineStatus& status, int field) { return status.Get(field) != 0 ? '1' : '0'; }

}  // namespace

LineControl::LineControl(SerialClient& client) : LineControl(client.GetLink()) {}

// The line status is read before the handshake modes are recorded. Those recorded modes are what
// the destructor puts back, so handshake changes made through this object last only as long as it
// does.
LineControl::LineControl(ComLink& link) : link_(&link) {
    Refresh();
    link_->GetHandshake(initialInput_, initialOutput_);
    input_ = initialInput_;
    output_ = initialOutput_;
}

// The destructor always makes one SetHandshake call, even when the modes were never changed.
LineControl::~LineControl() { RestoreHandshake(); }

int LineControl::SetHandshake(int inputMode, int outputMode) {
    // The requested modes are stored before the link answers, so Dump shows them as the new modes
    // even when the link refuses them.
    input_ = inputMode;
    output_ = outputMode;
    return link_->SetHandshake(inputMode, outputMode);
}

int LineControl::GetHandshake(int& inputMode, int& outputMode) {
    // The link's answer is written into input_ and output_, so a later Dump shows what the link
    // reports.
    const int result = link_->GetHandshake(input_, output_);
    inputMode = input_;
    outputMode = output_;
    return result;
}

int LineControl::RestoreHandshake() { return SetHandshake(initialInput_, initialOutput_); }

int LineControl::Refresh() { return link_->GetLineStatus(cache_); }

int LineControl::SetDtr(int value) {
    // Only the low two bits of ControlLine's result are kept as the line state, and that state is
    // both cached and returned.
    const int state = link_->ControlLine(LINE_DTR, value) & 0x3;
    cache_.Set(FIELD_DTR, state);
    return state;
}

int LineControl::SetRts(int value) {
    const int state = link_->ControlLine(LINE_RTS, value) & 0x3;
    cache_.Set(FIELD_RTS, state);
    return state;
}

// A refused break is a status, not a break that is on: it is passed up and
// the cache keeps the state the line is in.
int LineControl::SetBreak(int value) {
    const int result = link_->ControlLine(LINE_BREAK, value);
    if (result < 0) {
        return result;
    }
    // Any positive result counts as a break that is on.
    const int on = result != 0 ? 1 : 0;
    cache_.Set(FIELD_BREAK_SENT, on);
    return on;
}

int LineControl::SendBreak(long ms) {
    if (const int started = SetBreak(1); started < 0) {
        return started;
    }
    // A zero or negative duration becomes an idle of 0 ms; a failing idle returns its code before
    // SetBreak(0) is reached.
    const int idle = IdleFor(*link_, ms > 0 ? static_cast<uint32_t>(ms) : 0);
    if (idle < 0) {
        return idle;
    }
    return SetBreak(0);
}

void LineControl::Dump(const LinePrinter& printer) {
    char line[128];
    std::snprintf(line, sizeof line, "Old Flow IN: %7s  OUT: %7s   New Flow IN: %7s  OUT: %7s   ",
                  InputModeName(initialInput_), OutputModeName(initialOutput_), InputModeName(input_),
                  OutputModeName(output_));
    printer(line);
    // A fresh LineStatus is read so the dump shows the line as it is now, not cache_; the read's
    // result is ignored.
    LineStatus now;
    link_->GetLineStatus(now);
    std::snprintf(line, sizeof line, "DTR: %c  RTS: %c  OE: %c  PE: %c  FE: %c  BD: %c  OV: %c  ",
                  Flag(now, FIELD_DTR), Flag(now, FIELD_RTS), Flag(now, FIELD_OVERRUN), Flag(now, FIELD_PARITY_ERROR),
                  Flag(now, FIELD_FRAMING_ERROR), Flag(now, FIELD_BREAK_RECEIVED), Flag(now, FIELD_RX_OVERFLOW));
    printer(line);
    // The trailing-edge ring field is printed under the label DRI.
    std::snprintf(line, sizeof line, "DSR: %c  CTS: %c  RI: %c  CD: %c  DDSR: %c  DCTS: %c  DRI: %c  DCD: %c  ",
                  Flag(now, FIELD_DSR), Flag(now, FIELD_CTS), Flag(now, FIELD_RI), Flag(now, FIELD_DCD),
                  Flag(now, FIELD_DELTA_DSR), Flag(now, FIELD_DELTA_CTS), Flag(now, FIELD_RI_TRAILING_EDGE),
                  Flag(now, FIELD_DELTA_DCD));
    printer(line);
}
