// A serial cable inside the process: two ends, each opened as a SerialDevice
// with its own settings, queues and modem lines. The simulated telephone
// system and most tests talk to a Win32Port over one.
//
// - Bytes sent with settings the receiving end shares arrive as sent. When
//   baud rate, data bits, parity or stop bits differ, the receiving end
//   samples the sender's bit stream with its own settings, as a UART would:
//   the result is the same garbage, with the same framing and parity errors,
//   every time the same bytes are sent the same way.
// - A break started at one end is latched at the other (kErrorBreak, and
//   kEventBreak); bytes queued meanwhile wait until the break ends.
// - Null-modem wiring: DTR of one end shows as DSR and DCD at the other, RTS
//   as CTS. RI is whatever SetRing says.
// - Unpaced (the default), bytes cross at once, and the sender's transmit
//   queue keeps what the receiving queue has no room for: nothing is lost.
//   Paced, bytes leave the transmit queue at the sender's line rate (start,
//   data, parity and stop bits per byte) on the clock in use, simulated or
//   real, and a full receive queue loses them (kErrorRxOverflow) unless flow
//   control (XON/XOFF, RTS/CTS, DTR/DSR) holds the sender off.
//
// Both ends may be used from different threads; the line guards its state.
// A line with a name is reachable as "virtual:NAME" (near end) and
// "virtual:NAME:far" (far end) through OpenSerialDevice and the port map for
// as long as it lives. Destroying the VirtualLine pulls the cable (see
// Disconnect); devices still open on it then fail with EIO.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/SerialDevice.h"

namespace platform {

class VirtualLineState;

enum class LineSide : int { kNear = 0, kFar = 1 };

// One thing that happened on a line, for transcripts.
struct LineEvent {
    enum class Kind {
        kSent,         // `bytes` left `from` onto the wire with `settings`
        kReceived,     // `bytes` arrived at the other end of `from`, read with `settings`
                       // (the receiver's); `errors` holds the ErrorBit values they raised
        kBreakStart,   // `from` started a break
        kBreakEnd,
        kOutputLines,  // `from` changed DTR/RTS: `lines` holds 1 for DTR, 2 for RTS
        kSettings,     // `from` applied `settings`
    };
    Kind kind = Kind::kSent;
    LineSide from = LineSide::kNear;
    uint32_t tick = 0;  // TickCount() of the clock in use
    std::string bytes;
    ControlBlock settings;
    uint32_t errors = 0;
    uint32_t lines = 0;
};

struct VirtualLineOptions {
    // Bytes travel at the sender's line rate on the clock in use.
    bool paced = false;
    // The far end takes the rate and framing the near end sets, at once, as
    // a modem does that reads the rate from the commands typed at it: bytes
    // the near end sends right after changing its rate arrive intact.
    bool farFollowsNear = false;
};

class VirtualLine {
public:
    // A new line. With a non-empty name the line is registered under it for
    // its lifetime; returns nullptr when a living line already has the name.
    static std::shared_ptr<VirtualLine> Create(const std::string& name = "", VirtualLineOptions options = {});
    // The living line registered under `name`, or nullptr.
    static std::shared_ptr<VirtualLine> Find(const std::string& name);

    ~VirtualLine();
    VirtualLine(const VirtualLine&) = delete;
    VirtualLine& operator=(const VirtualLine&) = delete;

    const std::string& Name() const;

    // Opens `end` as a device. Fails with EBUSY while that end is open, EIO
    // once the line was disconnected. Closing the device drops its DTR and
    // RTS, ends its break and empties its queues.
    DeviceError Open(LineSide end, std::unique_ptr<SerialDevice>& device);
    bool IsOpen(LineSide end) const;

    // The settings `end` runs with (those of its last SetControlBlock; 9600
    // 8N1 before that). Settings and queue sizes outlive an open.
    ControlBlock Settings(LineSide end) const;

    // True while the other end of `end` holds a break on the line.
    bool BreakArriving(LineSide end) const;

    // Sets the RI input that `end` sees.
    void SetRing(LineSide end, bool on);

    // Pulls the cable: from now on every operation on either end fails with
    // EIO and WaitForActivity returns at once, as with a pulled USB adapter.
    void Disconnect();

    // Changes the pacing; bytes already on their way keep their timing.
    void SetPaced(bool paced);

    // Calls `tap` for every LineEvent, on the thread that caused it, with the
    // line's lock held: it must not call back into the line. An empty
    // function removes the tap.
    void SetTap(std::function<void(const LineEvent&)> tap);

private:
    explicit VirtualLine(std::shared_ptr<VirtualLineState> state);
    std::shared_ptr<VirtualLineState> state_;
};

// Splits a port-map target "virtual:NAME" or "virtual:NAME:far" into the
// line's name and end; false for any other target.
bool ParseVirtualTarget(const std::string& target, std::string& name, LineSide& side);

}  // namespace platform
