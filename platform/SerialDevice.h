// One serial device, opened exclusively: a real port or pseudo-terminal
// through termios, or one end of a VirtualLine. This is the small interface
// the link driver (Win32Port) is written on; nothing in it blocks except
// WaitForActivity, and that only for the bound it is given.
//
// Every operation returns a DeviceError: 0 for success, a positive errno
// value from the system, or one of the negative refusals below (each a
// fixed code, which the link layer maps to a status code of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

using DeviceError = int;

enum : DeviceError {
    kDeviceOk = 0,
    kErrorBadId = -1,          // no such device
    kErrorAlreadyOpen = -2,
    kErrorNotOpen = -3,
    kErrorMemory = -4,
    kErrorDefaultParams = -5,  // the control block holds a value the device cannot take
    kErrorHardware = -10,
    kErrorByteSize = -11,      // data bits the device cannot do
    kErrorBaudRate = -12,      // a baud rate the device refuses (0 included)
};

// Parity codes of the control block.
enum Parity : uint8_t { kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4 };

// Stop-bit codes of the control block. One and a half is only valid with 5
// data bits (a UART sends 1.5 stop bits when asked for two at that size).
enum StopBits : uint8_t { kOneStopBit = 0, kOneAndHalfStopBits = 1, kTwoStopBits = 2 };

// DTR and RTS control of the control block.
enum LineControlMode : uint8_t { kControlOff = 0, kControlOn = 1, kControlHandshake = 2 };

// The whole record of line settings, applied to a device as one unit.
struct ControlBlock {
    uint32_t baudRate = 9600;
    uint8_t byteSize = 8;            // data bits, 5 to 8 on every device here
    uint8_t parity = kParityNone;
    uint8_t stopBits = kOneStopBit;
    bool binary = true;
    bool parityCheck = false;        // report parity errors of received bytes
    bool outCtsFlow = false;         // hold transmission while CTS is off
    bool outDsrFlow = false;         // hold transmission while DSR is off
    uint8_t dtrControl = kControlOn;
    uint8_t rtsControl = kControlOn;
    bool outX = false;               // obey XOFF/XON received from the far end
    bool inX = false;                // send XOFF/XON as the receive queue fills and empties
    bool nullStrip = false;          // drop received NUL bytes
    uint16_t xonLimit = 0;           // XON once the receive queue holds no more than this
    uint16_t xoffLimit = 0;          // XOFF once free room in the receive queue falls to this
    uint8_t xonChar = 0x11;
    uint8_t xoffChar = 0x13;
    uint8_t eofChar = 0;
    uint8_t evtChar = 0;

    bool operator==(const ControlBlock&) const = default;
};

// Line errors, latched until ClearErrors reports them.
enum ErrorBit : uint32_t {
    kErrorRxOverflow = 0x01,  // the receive queue was full, bytes were lost
    kErrorOverrun = 0x02,     // the hardware lost bytes
    kErrorParity = 0x04,
    kErrorFraming = 0x08,
    kErrorBreak = 0x10,       // a break was received
};

// Modem-status inputs.
enum ModemBit : uint32_t {
    kModemCts = 0x10,
    kModemDsr = 0x20,
    kModemRi = 0x40,
    kModemDcd = 0x80,
};

// Events a device can report (WaitCommEvent's set).
enum EventBit : uint32_t {
    kEventRxChar = 0x0001,   // a byte arrived
    kEventRxFlag = 0x0002,   // the event character arrived
    kEventTxEmpty = 0x0004,  // the transmit queue ran empty
    kEventCts = 0x0008,
    kEventDsr = 0x0010,
    kEventDcd = 0x0020,
    kEventBreak = 0x0040,
    kEventError = 0x0080,    // a parity, framing or overrun error
    kEventRing = 0x0100,
};

// What ClearErrors reports: the line errors latched since the last call
// (cleared by it), the queue counts and the hold conditions.
struct DeviceStatus {
    uint32_t errors = 0;       // ErrorBit values
    uint32_t rxCount = 0;      // bytes waiting to be read
    uint32_t txCount = 0;      // bytes waiting to be sent
    bool ctsHold = false;      // transmission held: CTS off under CTS flow control
    bool dsrHold = false;      // transmission held: DSR off under DSR flow control
    bool xoffHold = false;     // transmission held: XOFF received
    bool xoffSent = false;     // this side sent XOFF and holds the far end off
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // What the device is, for dumps and messages: a path or "virtual:NAME".
    virtual std::string Describe() const = 0;

    // Sets the receive and transmit queue sizes in bytes (at least 1 each).
    // The transmit queue is the device's own: writes take what fits in it and
    // it drains to the line in the background.
    virtual DeviceError SetQueueSizes(uint32_t receiveSize, uint32_t transmitSize) = 0;

    // Reads the settings the device is running with.
    virtual DeviceError GetControlBlock(ControlBlock& block) = 0;
    // Applies every field at once; on failure the device keeps its previous
    // settings.
    virtual DeviceError SetControlBlock(const ControlBlock& block) = 0;

    // Fills `status` and clears the latched errors. A device that has
    // vanished (adapter pulled, pty closed) fails with EIO or ENODEV.
    virtual DeviceError ClearErrors(DeviceStatus& status) = 0;

    // The modem-status inputs (ModemBit values). A device without modem
    // lines (a pty) fails with ENOTTY.
    virtual DeviceError GetModemStatus(uint32_t& lines) = 0;

    // Raise (true) or drop (false) an output line. A device without modem
    // lines fails with ENOTTY.
    virtual DeviceError SetDtr(bool on) = 0;
    virtual DeviceError SetRts(bool on) = 0;

    // Starts (true) or ends (false) a break; transmission pauses meanwhile.
    virtual DeviceError SetBreak(bool on) = 0;

    // Discards what waits in the receive queue and/or the transmit queue.
    virtual DeviceError Purge(bool receive, bool transmit) = 0;

    // Takes up to `capacity` bytes that have already arrived; `got` is set
    // to the number taken (0 when nothing waits). Never waits.
    virtual DeviceError Read(void* buffer, size_t capacity, size_t& got) = 0;

    // Queues up to `length` bytes for sending; `taken` is set to the number
    // queued (what fits in the transmit queue). Never waits.
    virtual DeviceError Write(const void* data, size_t length, size_t& taken) = 0;

    // Sends one byte ahead of everything queued.
    virtual DeviceError TransmitImmediate(uint8_t byte) = 0;

    // The events (EventBit values) the device records; 0 records none.
    virtual DeviceError GetEventMask(uint32_t& mask) = 0;
    virtual DeviceError SetEventMask(uint32_t mask) = 0;
    // The recorded events that happened since the last call (cleared by it).
    virtual DeviceError TakeEvents(uint32_t& events) = 0;

    // Waits at most `maxMs` real milliseconds for input to arrive. Returns
    // kDeviceOk as soon as it does, and at once when input arrived or was
    // taken since the previous call: a caller that is consuming input is not
    // kept waiting, and one that leaves input unread is not woken over and
    // over by it. Returns ETIMEDOUT when the time passed without any of this
    // (maxMs 0: at once), EIO at once when the device has vanished. Callers
    // loop on it with their own deadlines.
    virtual DeviceError WaitForActivity(uint32_t maxMs) = 0;
};

// The refusals every device makes: baud 0 (kErrorBaudRate), data bits
// outside 5 to 8 (kErrorByteSize), an unknown parity, stop-bit or line
// control code, or one and a half stop bits with other than 5 data bits
// (kErrorDefaultParams). kDeviceOk when none applies.
DeviceError CheckControlBlock(const ControlBlock& block);

// Opens the device a port name or target names, exclusively:
//   "COM3", "\\.\COM3", "//./COM3"  resolved through the port map (PortMap.h);
//   "/dev/ttyUSB0", "/dev/pts/5"    a tty path;
//   "virtual:NAME"                   the near end of the named VirtualLine,
//   "virtual:NAME:far"               its far end.
// On success `device` holds the open device. Errors: ENOENT (absent, or an
// unmapped COM name), EBUSY (another program or object holds it), EACCES
// (permission denied), or another errno.
DeviceError OpenSerialDevice(const std::string& name, std::unique_ptr<SerialDevice>& device);

// A short English description of a DeviceError, with a hint where one helps
// (the dialout group for EACCES).
std::string DescribeDeviceError(DeviceError error);

}  // namespace platform
