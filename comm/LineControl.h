// The flow-control modes of a client's link and a cached LineStatus; the
// modes found when the object was made are put back when it is destroyed.
#pragma once

#include "comm/ComLink.h"

class SerialClient;

class LineControl {
public:
    // Binds to the client's link (or the link given), refreshes the cache and
    // takes the link's flow modes as both the initial and the current modes.
    explicit LineControl(SerialClient& client);
    explicit LineControl(ComLink& link);
    // Copies modes, cache and binding.
    LineControl(const LineControl& other) = default;
    LineControl& operator=(const LineControl& other) = default;
    // RestoreHandshake.
    ~LineControl();

    // Stores the modes as current, then sets them on the link; returns the
    // link's result. Modes: HANDSHAKE_NONE, HANDSHAKE_XONXOFF, or the line
    // that carries the flow (input LINE_DTR/LINE_RTS, output
    // LINE_CTS/LINE_DSR/LINE_RI/LINE_DCD).
    int SetHandshake(int inputMode, int outputMode);
    // The link's modes, stored as current and copied out.
    int GetHandshake(int& inputMode, int& outputMode);
    // SetHandshake with the initial modes.
    int RestoreHandshake();
    // Reads the link's LineStatus into the cache (clearing its latched errors).
    int Refresh();
    // Raise (nonzero) or drop (0) DTR/RTS; returns the line's state (0, 1, or
    // 2 when unknown), also stored in the cache.
    int SetDtr(int value);
    int SetRts(int value);
    // Starts (1) or stops (0) a break; returns 1 when the break is on, else
    // 0, both also stored in the cache. A link that refuses the break gives
    // its negative status, and the cache stays as it was.
    int SetBreak(int value);
    // A break of `ms` milliseconds, idling through the link meanwhile; a
    // negative Idle result is returned at once and leaves the break on. A
    // break the link refuses gives its status at once.
    int SendBreak(long ms);

    // Three lines: the flow modes, the output lines and errors, the inputs.
    void Dump(const LinePrinter& printer);

    // Fields of the cached LineStatus: 0 off, 1 on, 2 unknown.
    int Cts() const { return cache_.Get(FIELD_CTS); }
    int Dsr() const { return cache_.Get(FIELD_DSR); }
    int Ri() const { return cache_.Get(FIELD_RI); }
    int Dcd() const { return cache_.Get(FIELD_DCD); }
    int CtsChanged() const { return cache_.Get(FIELD_DELTA_CTS); }
    int DsrChanged() const { return cache_.Get(FIELD_DELTA_DSR); }
    int DcdChanged() const { return cache_.Get(FIELD_DELTA_DCD); }
    int RiTrailingEdge() const { return cache_.Get(FIELD_RI_TRAILING_EDGE); }
    int BreakReceived() const { return cache_.Get(FIELD_BREAK_RECEIVED); }
    int ParityError() const { return cache_.Get(FIELD_PARITY_ERROR); }
    int FramingError() const { return cache_.Get(FIELD_FRAMING_ERROR); }
    int RxOverflow() const { return cache_.Get(FIELD_RX_OVERFLOW); }
    int Overrun() const { return cache_.Get(FIELD_OVERRUN); }

private:
    int initialInput_ = HANDSHAKE_NONE;
    int initialOutput_ = HANDSHAKE_NONE;
    int input_ = HANDSHAKE_NONE;
    int output_ = HANDSHAKE_NONE;
    LineStatus cache_;
    ComLink* link_;  // borrowed
};
