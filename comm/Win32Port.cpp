/*
 * Implements a serial link over a platform SerialDevice, either opened by COM port number or
 * adopted from a device handed over by the caller. A local ControlBlock copy holds the settings:
 * each change edits it, ApplyControlBlock pushes the whole copy to the device, and the snapshot
 * taken before the edit is put back when the device refuses. Device errors are stored in
 * lastError_ and turned into status codes by MapSystemError, mostly through FailDevice. Line
 * errors seen at each status poll are latched until GetLineStatus reports and clears them. Reads
 * and writes never block: all waiting goes through IdleUntil and the WaitUntil helpers.
 */
#include "comm/Win32Port.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "comm/Wait.h"
#include "platform/Clock.h"

using platform::ControlBlock;
using platform::DeviceError;
using platform::DeviceStatus;

namespace {

// A letter's position in this string is its parity code: 'N' is 0, 'O' 1, 'E' 2, 'M' 3, 'S' 4.
// SetParameters maps letter to code by offset, and GetParameters maps back by index.
constexpr char kParityLetters[] = "NOEMS";

// Errors from a modem-status read that mean the device has no modem lines at all, as opposed to a
// failed read; Configure uses this to set modemReadable_.
bool NoModemLines(DeviceError error) { return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP; }

}  // namespace

// A nonzero `constructOnly` returns before Prepare, so the object has no control block and every
// settings call fails with EBADF. The qualified Open call runs this class's Open during
// construction. DTR and RTS are raised only when the open and configuration succeed.
Win32Port::Win32Port(int port, int receiveSize, int transmitSize, int constructOnly) {
    if (constructOnly != 0 || !Prepare(port, receiveSize, transmitSize)) {
        return;
    }
    if (Win32Port::Open(port) == SUCCESS) {
        ControlLine(LINE_DTR, 1);
        ControlLine(LINE_RTS, 1);
    }
}

// handedOver_ is set before anything can fail, so the destructor closes by device ownership and
// OpenDevice refuses to open by name. A null device is recorded as EBADF, and the port stays
// without a device.
Win32Port::Win32Port(std::unique_ptr<platform::SerialDevice> device, int receiveSize, int transmitSize) {
    handedOver_ = true;
    if (!Prepare(-1, receiveSize, transmitSize)) {
        return;
    }
    if (!device) {
        FailDevice(EBADF);
        return;
    }
    device_ = std::move(device);
    deviceName_ = device_->Describe();
    if (Configure() == SUCCESS) {
        ControlLine(LINE_DTR, 1);
        ControlLine(LINE_RTS, 1);
    }
}

Win32Port::~Win32Port() {
    // A handed-over port closes when it still holds a device. A numbered port closes only when
    // this object holds the port and the open count shows it as the only holder, so other holders
    // of the same port keep it open.
    const bool lastHolder = handedOver_ ? device_ != nullptr : HoldsPort() && PortOpenCount(PortIndex()) == 1;
    if (controlBlock_ && lastHolder) {
        Win32Port::Close();
    }
}

// Returns false only when the control block cannot be allocated. Sizes are cut to 16 bits: a
// receive size of 70000 is stored as 4464. DTR and RTS states start at 1 and break at 0, before
// any device exists.
bool Win32Port::Prepare(int port, int receiveSize, int transmitSize) {
    controlBlock_.reset(new (std::nothrow) ControlBlock());
    if (!controlBlock_) {
        Fail(LINK_NO_MEMORY);
        return false;
    }
    TakeStatus();
    receiveSize_ = static_cast<uint16_t>(receiveSize);
    transmitSize_ = static_cast<uint16_t>(transmitSize);
    SetPortIndex(port);
    inputMode_ = HANDSHAKE_NONE;
    outputMode_ = HANDSHAKE_NONE;
    rtsState_ = 1;
    dtrState_ = 1;
    breakState_ = 0;
    return true;
}

int Win32Port::FailDevice(DeviceError error) {
    lastError_ = error;
    return Fail(MapSystemError());
}

// The open count is raised and the port marked held only after the device opened; a port that is
// open anywhere, or a device already held here, is refused with LINK_ALREADY_OPEN.
int Win32Port::Open(int) {
    if (device_ || PortOpenCount(PortIndex()) != 0) {
        return Fail(LINK_ALREADY_OPEN);
    }
    const int opened = OpenDevice();
    if (opened != SUCCESS) {
        return opened;
    }
    IncrementPortOpenCount(PortIndex());
    MarkPortHeld();
    return Configure();
}

// Reads the device's current block and overwrites the fields it controls: 19200 baud, 8N1, DTR on,
// RTS off, no CTS or DSR output flow, binary, XON 0x11 and XOFF 0x13. The device's event mask is
// saved, then cleared. The XON limit is a quarter of the receive size, so 4096 gives 1024; the
// XOFF limit is fixed at 128.
int Win32Port::Configure() {
    device_->SetQueueSizes(receiveSize_, transmitSize_);
    device_->GetEventMask(savedEventMask_);
    device_->SetEventMask(0);
    uint32_t lines = 0;
    // A modem-status read that fails for lack of modem lines marks the input lines unreadable;
    // other failures still count as readable.
    modemReadable_ = !NoModemLines(device_->GetModemStatus(lines));

    ControlBlock& block = *controlBlock_;
    device_->GetControlBlock(block);
    block.baudRate = 19200;
    block.byteSize = 8;
    block.parity = platform::kParityNone;
    block.stopBits = platform::kOneStopBit;
    block.outCtsFlow = false;
    block.outDsrFlow = false;
    block.dtrControl = platform::kControlOn;
    block.rtsControl = platform::kControlOff;
    block.binary = true;
    block.nullStrip = false;
    block.eofChar = 0;
    block.evtChar = 0;
    block.xonChar = 0x11;
    block.xoffChar = 0x13;
    block.xonLimit = static_cast<uint16_t>(receiveSize_ / 4);
    block.xoffLimit = 128;
    // Reads never wait: the device returns at once with whatever has
    // arrived, and every wait lives above the link.
    const DeviceError applied = device_->SetControlBlock(block);
    if (applied != platform::kDeviceOk) {
        return FailDevice(applied);
    }
    return SUCCESS;
}

// Port index 0 opens "\\.\COM1": the device number is the index plus one. On failure the device
// pointer is cleared so that no half-opened device remains.
int Win32Port::OpenDevice() {
    if (handedOver_) {
        return FailDevice(platform::kErrorBadId);  // no name to open it by
    }
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", PortIndex() + 1);
    deviceName_ = name;
    const DeviceError error = platform::OpenSerialDevice(deviceName_, device_);
    if (error != platform::kDeviceOk) {
        device_.reset();
        return FailDevice(error);
    }
    return SUCCESS;
}

// Purges the receive side (Flush(0, 0)) and the transmit side (Flush(1, 0)), drops DTR and RTS,
// and always returns SUCCESS; the local line states are cleared even without a device.
int Win32Port::Close() {
    Flush(0, 0);
    Flush(1, 0);
    if (device_) {
        device_->SetDtr(false);
        device_->SetRts(false);
    }
    dtrState_ = 0;
    rtsState_ = 0;
    // Releasing a device cannot fail here; the device puts the tty's own
    // settings back as it goes.
    device_.reset();
    return SUCCESS;
}

// The status read also clears the device's error state, so its error bits are ORed into
// latchedErrors_ here; otherwise they would be lost before GetLineStatus or ControlLine reads
// them.
DeviceError Win32Port::ReadDeviceState(DeviceStatus& state) {
    if (!device_) {
        return EBADF;
    }
    const DeviceError error = device_->ClearErrors(state);
    if (error == platform::kDeviceOk) {
        latchedErrors_ |= state.errors;
    }
    return error;
}

// Latches line errors, then returns 1 only when the modem status can be read; a device without
// modem lines reads as 0.
int Win32Port::PollStatus() {
    DeviceStatus state;
    ReadDeviceState(state);
    if (!device_) {
        return 0;
    }
    uint32_t lines = 0;
    return device_->GetModemStatus(lines) == platform::kDeviceOk ? 1 : 0;
}

// The queue selector is ignored: both sides are always filled, even when the status read failed.
// Transmit counts as held when CTS, DSR or XOFF holds it.
int Win32Port::GetQueueStatus(QueueStatus& status, int) {
    DeviceStatus state;
    const DeviceError error = ReadDeviceState(state);
    status.rxValid = 1;
    status.rxCount = static_cast<int32_t>(state.rxCount);
    status.rxSize = receiveSize_;
    status.txValid = 1;
    status.txCount = static_cast<int32_t>(state.txCount);
    status.txSize = transmitSize_;
    status.holdFlags = 0;
    if (state.ctsHold || state.dsrHold || state.xoffHold) status.holdFlags |= HOLD_TRANSMIT_HELD;
    if (state.xoffSent) status.holdFlags |= HOLD_XOFF_SENT;
    return error == platform::kDeviceOk ? SUCCESS : FailDevice(error);
}

// Both queues are purged before the resize and again after it, so any data waiting is lost. A size
// of 0 keeps the current one; the XON limit is always recomputed as a quarter of the receive size,
// so 2048 gives 512. A refused block is rolled back to `previous`.
int Win32Port::SetBufferSizes(int receiveSize, int xoffLimit, int transmitSize) {
    if (!controlBlock_ || !device_) {
        return FailDevice(EBADF);
    }
    device_->Purge(true, false);
    device_->Purge(false, true);
    if (receiveSize != 0) receiveSize_ = static_cast<uint16_t>(receiveSize);
    if (transmitSize != 0) transmitSize_ = static_cast<uint16_t>(transmitSize);
    const ControlBlock previous = *controlBlock_;
    controlBlock_->xonLimit = static_cast<uint16_t>(receiveSize_ / 4);
    if (xoffLimit != 0) controlBlock_->xoffLimit = static_cast<uint16_t>(xoffLimit);
    device_->SetQueueSizes(receiveSize_, transmitSize_);
    device_->Purge(true, true);
    return ApplyControlBlock(previous);
}

// `previous` is the caller's snapshot from before its edits; without a device the push fails as
// EBADF and the snapshot is restored too.
int Win32Port::ApplyControlBlock(const ControlBlock& previous) {
    const DeviceError error = device_ ? device_->SetControlBlock(*controlBlock_) : EBADF;
    if (error != platform::kDeviceOk) {
        // The device kept its settings; so does the copy here, so that the
        // refused values do not travel with the next change.
        *controlBlock_ = previous;
        return FailDevice(error);
    }
    return SUCCESS;
}

// All flow control is cleared first, and any DTR or RTS left under handshake falls back to on, so
// a mode is never kept from the previous call. Modes are recorded only after the device accepts
// the block, so GetHandshake reports the last applied pair.
int Win32Port::SetHandshake(int inputMode, int outputMode) {
    if (!controlBlock_) {
        return FailDevice(EBADF);
    }
    ControlBlock& block = *controlBlock_;
    const ControlBlock previous = block;
    block.inX = false;
    block.outX = false;
    if (block.rtsControl == platform::kControlHandshake) block.rtsControl = platform::kControlOn;
    if (block.dtrControl == platform::kControlHandshake) block.dtrControl = platform::kControlOn;
    block.outCtsFlow = false;
    block.outDsrFlow = false;

    switch (inputMode) {
        case HANDSHAKE_NONE: break;
        case HANDSHAKE_XONXOFF: block.inX = true; break;
        case LINE_DTR: block.dtrControl = platform::kControlHandshake; break;
        case LINE_RTS: block.rtsControl = platform::kControlHandshake; break;
        case LINE_DSR:
            // Every refused mode restores the snapshot before returning, so no partial edit
            // reaches the next change.
            block = previous;
            return Fail(LINK_NOT_SUPPORTED);
        default:
            block = previous;
            Fail(LINK_BAD_HANDSHAKE);
            return LINK_GENERAL_ERROR;
    }
    switch (outputMode) {
        case HANDSHAKE_NONE: break;
        case HANDSHAKE_XONXOFF: block.outX = true; break;
        case LINE_CTS: block.outCtsFlow = true; break;
        case LINE_DSR: block.outDsrFlow = true; break;
        case LINE_DCD:
            block = previous;
            return Fail(LINK_NOT_SUPPORTED);
        default:
            block = previous;
            return Fail(LINK_BAD_ARGUMENT);
    }
    const int applied = ApplyControlBlock(previous);
    if (applied == SUCCESS) {
        inputMode_ = inputMode;
        outputMode_ = outputMode;
    }
    return applied;
}

int Win32Port::GetHandshake(int& inputMode, int& outputMode) {
    inputMode = inputMode_;
    outputMode = outputMode_;
    return SUCCESS;
}

// A negative state only queries. Only 1 turns break on; any other non-negative value, such as 2,
// turns it off.
int Win32Port::SetBreak(int state) {
    if (state < 0) {
        return breakState_;
    }
    const bool on = state == 1;
    const DeviceError error = device_ ? device_->SetBreak(on) : EBADF;
    if (error != platform::kDeviceOk) {
        lastError_ = error;
        return Fail(LINK_BREAK_ERROR);
    }
    breakState_ = on ? 1 : 0;
    return breakState_;
}

// A value of -1 only queries. A DTR or RTS value other than -1 sets the line, with any nonzero
// value meaning on, and then returns the new state.
int Win32Port::ControlLine(int line, int value) {
    if (line == LINE_BREAK) {
        return SetBreak(value);
    }
    if ((line == LINE_DTR || line == LINE_RTS) && value != -1) {
        const bool on = value != 0;
        const uint8_t control = on ? platform::kControlOn : platform::kControlOff;
        // The control block is not applied here: the new state travels with
        // the next change of settings.
        if (line == LINE_DTR) {
            dtrState_ = on ? 1 : 0;
            if (controlBlock_) controlBlock_->dtrControl = control;
            if (device_) device_->SetDtr(on);
        } else {
            rtsState_ = on ? 1 : 0;
            if (controlBlock_) controlBlock_->rtsControl = control;
            if (device_) device_->SetRts(on);
        }
    }
    switch (line) {
        case LINE_DTR: return dtrState_;
        case LINE_RTS: return rtsState_;
        case LINE_CTS: return InputLine(platform::kModemCts);
        case LINE_DSR: return InputLine(platform::kModemDsr);
        case LINE_RI: return InputLine(platform::kModemRi);
        case LINE_DCD: return InputLine(platform::kModemDcd);
        // Line-change indications are not tracked here, so they always read 0.
        case LINE_DELTA_CTS:
        case LINE_DELTA_DSR:
        case LINE_DELTA_RI:
        case LINE_DELTA_DCD: return 0;
        // The error lines read the latched bits; they stay set until GetLineStatus clears them.
        case LINE_RX_OVERFLOW: return (latchedErrors_ & platform::kErrorRxOverflow) ? 1 : 0;
        case LINE_OVERRUN: return (latchedErrors_ & platform::kErrorOverrun) ? 1 : 0;
        case LINE_PARITY_ERROR: return (latchedErrors_ & platform::kErrorParity) ? 1 : 0;
        case LINE_FRAMING_ERROR: return (latchedErrors_ & platform::kErrorFraming) ? 1 : 0;
        case LINE_BREAK_DETECT: return (latchedErrors_ & platform::kErrorBreak) ? 1 : 0;
        default: return LINE_UNKNOWN;
    }
}

int Win32Port::InputLine(uint32_t bit) {
    // A device without modem lines (a pseudo-terminal) cannot tell: the
    // line is unknown rather than off, so that a carrier watch does not
    // read it as a lost carrier.
    return modemReadable_ ? GetModemBit(static_cast<int>(bit)) : LINE_UNKNOWN;
}

// Masks 1 and 2 are answered from the stored DTR and RTS states without touching the device; other
// masks read the modem status, and a failed read gives 0.
int Win32Port::GetModemBit(int mask) {
    if (mask == 1) return dtrState_;
    if (mask == 2) return rtsState_;
    uint32_t lines = 0;
    if (!device_ || device_->GetModemStatus(lines) != platform::kDeviceOk) {
        return 0;
    }
    return (lines & static_cast<uint32_t>(mask)) != 0 ? 1 : 0;
}

// Parity is checked first. The '\0' test is needed because strchr also finds a string's
// terminator, which would yield code 5. The edits are made in place, so every later refusal
// restores `previous`. 'E' gives code 2.
int Win32Port::SetParameters(int baud, char parity, int dataBits, int stopBits) {
    if (!controlBlock_) {
        return FailDevice(EBADF);
    }
    const char* letter = parity != '\0' ? std::strchr(kParityLetters, parity) : nullptr;
    if (letter == nullptr) {
        return Fail(LINK_BAD_PARITY);
    }
    ControlBlock& block = *controlBlock_;
    const ControlBlock previous = block;
    block.parity = static_cast<uint8_t>(letter - kParityLetters);
    block.baudRate = baud > 0 ? static_cast<uint32_t>(baud) : 0;  // the device refuses 0
    if (dataBits < 4 || dataBits > 8) {
        block = previous;
        return Fail(LINK_BAD_WORD_LENGTH);
    }
    if (stopBits != 1 && stopBits != 2) {
        block = previous;
        return Fail(LINK_BAD_STOP_BITS);
    }
    block.byteSize = static_cast<uint8_t>(dataBits);
    // Five data bits always get 1.5 stop bits, whatever `stopBits` says: 5 data bits with 2 stop
    // bits sets 1.5.
    if (dataBits == 5) {
        block.stopBits = platform::kOneAndHalfStopBits;
    } else {
        block.stopBits = stopBits == 1 ? platform::kOneStopBit : platform::kTwoStopBits;
    }
    return ApplyControlBlock(previous);
}

// Reports the local copy, not the device. A parity code past space reads as 'N', and 1.5 stop bits
// reads as 1.
int Win32Port::GetParameters(int& baud, char& parity, int& dataBits, int& stopBits) {
    if (!controlBlock_) {
        return FailDevice(EBADF);
    }
    const ControlBlock& block = *controlBlock_;
    baud = static_cast<int>(block.baudRate);
    parity = block.parity <= platform::kParitySpace ? kParityLetters[block.parity] : 'N';
    dataBits = block.byteSize;
    stopBits = block.stopBits == platform::kTwoStopBits ? 2 : 1;
    return SUCCESS;
}

// Polls first so that fresh device errors are latched, then fills the 16 fields in the table's
// order, each by a query through ControlLine. Clearing the latch afterwards reports each error
// once.
int Win32Port::GetLineStatus(LineStatus& status) {
    PollStatus();
    static constexpr int kFieldLines[16] = {
        LINE_DTR,        LINE_RTS,          LINE_BREAK,        LINE_DSR,         LINE_CTS,          LINE_RI,
        LINE_DCD,        LINE_DELTA_DCD,    LINE_DELTA_RI,     LINE_DELTA_CTS,   LINE_DELTA_DSR,    LINE_BREAK_DETECT,
        LINE_PARITY_ERROR, LINE_FRAMING_ERROR, LINE_RX_OVERFLOW, LINE_OVERRUN,
    };
    for (int field = 0; field < 16; ++field) {
        status.Set(field, ControlLine(kFieldLines[field], -1));
    }
    latchedErrors_ = 0;
    return SUCCESS;
}

// A null buffer or a length of zero or less returns 0 without recording a status. A partial write
// records LINK_BUFFER_FULL but returns what was taken: of 100 bytes with 60 taken, it returns 60.
int Win32Port::WriteBuffer(const void* data, int length) {
    if (data == nullptr || length <= 0) {
        return 0;
    }
    if (!device_) {
        FailDevice(EBADF);
        return 0;
    }
    // The device's transmit queue has the size given here and takes what
    // fits; it drains in the background.
    size_t taken = 0;
    const DeviceError error = device_->Write(data, static_cast<size_t>(length), taken);
    if (error != platform::kDeviceOk) {
        FailDevice(error);
        return 0;
    }
    if (taken < static_cast<size_t>(length)) {
        Fail(LINK_BUFFER_FULL);
    }
    return static_cast<int>(taken);
}

// Only the low 8 bits are sent, so 0x141 sends 0x41. A failure returns the stored status that
// WriteBuffer recorded.
int Win32Port::WriteChar(int byte) {
    const uint8_t value = static_cast<uint8_t>(byte);
    return WriteBuffer(&value, 1) == 1 ? SUCCESS : GetStatus();
}

// Sends the text without a line end; a null text sends nothing and returns 0.
int Win32Port::WriteString(const char* text) {
    return text != nullptr ? WriteBuffer(text, static_cast<int>(std::strlen(text))) : 0;
}

// Any failure, including having no device, returns LINK_GENERAL_ERROR without recording a status.
int Win32Port::TransmitImmediate(int byte) {
    if (!device_ || device_->TransmitImmediate(static_cast<uint8_t>(byte)) != platform::kDeviceOk) {
        return LINK_GENERAL_ERROR;
    }
    return SUCCESS;
}

int Win32Port::ReadBuffer(void* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) {
        return 0;
    }
    if (!device_) {
        FailDevice(EBADF);
        return 0;
    }
    // Only what has already arrived is taken; line errors stay counted in
    // the device until the next status poll latches them.
    size_t got = 0;
    const DeviceError error = device_->Read(buffer, static_cast<size_t>(capacity), got);
    if (error != platform::kDeviceOk) {
        FailDevice(error);
        return 0;
    }
    return static_cast<int>(got);
}

// Both an empty queue and a read failure give LINK_TIMEOUT; a read byte is returned as 0 to 255.
int Win32Port::ReadChar() {
    uint8_t value = 0;
    return ReadBuffer(&value, 1) == 1 ? int{value} : int{LINK_TIMEOUT};
}

// A transmit flush or a limit of 0 or less purges the device queue. A receive flush with a
// positive limit discards bytes one by one and succeeds once the queue runs empty. With limit 3
// and 2 bytes waiting, the third read finds nothing and it succeeds. With 3 or more waiting, all 3
// reads return data and it fails with LINK_GENERAL_ERROR.
int Win32Port::Flush(int direction, int limit) {
    if (direction != 0 || limit <= 0) {
        const DeviceError error = device_ ? device_->Purge(direction == 0, direction != 0) : EBADF;
        return error == platform::kDeviceOk ? SUCCESS : FailDevice(error);
    }
    for (int discarded = 0; discarded < limit; ++discarded) {
        if (ReadChar() == LINK_TIMEOUT) {
            return SUCCESS;
        }
    }
    return Fail(LINK_GENERAL_ERROR);
}

int Win32Port::Idle() { return IdleUntil(platform::Deadline(1)); }

// Without a device it only pauses 1 ms. The device wait is bounded by the deadline, but never
// below 1 ms, and the callback reports whether it ended for a reason other than a time-out. Ending
// normally or by time-out is success. On any other error it pauses 1 ms before failing, so
// repeated calls on a failed device still let time pass.
int Win32Port::IdleUntil(const platform::Deadline& deadline) {
    if (!device_) {
        platform::Pause(1);
        return SUCCESS;
    }
    DeviceError error = platform::kDeviceOk;
    platform::Idle(std::max<uint32_t>(deadline.Remaining(), 1), [&](uint32_t bound) {
        error = device_->WaitForActivity(bound);
        return error != ETIMEDOUT;
    });
    if (error == platform::kDeviceOk || error == ETIMEDOUT) {
        return SUCCESS;
    }
    platform::Pause(1);
    return FailDevice(error);
}

// Without a control block it prints a default block. The queue read also latches line errors. The
// second "Parity:" field is the parity-check flag, not the parity code.
void Win32Port::DumpState(const LinePrinter& printer) {
    const ControlBlock block = controlBlock_ ? *controlBlock_ : ControlBlock{};
    QueueStatus queue;
    GetQueueStatus(queue, QUEUE_ALL);
    char line[160];
    std::snprintf(line, sizeof line, "Port type: MS Win32  BaudRate: %-6u  ByteSize: %1d  Parity: %1d",
                  block.baudRate, block.byteSize, block.parity);
    printer(line);
    std::snprintf(line, sizeof line, "StopBits: %1d  fBinary: %1d  fRtsControl: %1d", block.stopBits,
                  block.binary ? 1 : 0, block.rtsControl);
    printer(line);
    std::snprintf(line, sizeof line,
                  "Parity: %1d  OutCtsFlow: %1d  OutDsrFlow: %1d  DtrControl: %1d  OutX: %1d  InX: %1d",
                  block.parityCheck ? 1 : 0, block.outCtsFlow ? 1 : 0, block.outDsrFlow ? 1 : 0, block.dtrControl,
                  block.outX ? 1 : 0, block.inX ? 1 : 0);
    printer(line);
    std::snprintf(line, sizeof line, "Null: %1d  XonChar: %02x  XoffChar: %02x", block.nullStrip ? 1 : 0,
                  block.xonChar, block.xoffChar);
    printer(line);
    std::snprintf(line, sizeof line, "XonLim: %-5u XoffLim: %-5u EofChr: %02x  EvtChr: %02x", block.xonLimit,
                  block.xoffLimit, block.eofChar, block.evtChar);
    printer(line);
    std::snprintf(line, sizeof line, "RX sz/ct: %5d/%-5d  TX sz/ct: %5d/%-5d  BLOCK SENT:%d  BLOCK RECEIVED:%d",
                  queue.rxSize, queue.rxCount, queue.txSize, queue.txCount,
                  (queue.holdFlags & HOLD_XOFF_SENT) ? 1 : 0, (queue.holdFlags & HOLD_TRANSMIT_HELD) ? 1 : 0);
    printer(line);
}

// Refreshes the local copy from the device before the edit, then restores it if the device
// refuses. Returns 1 or 0 rather than a status code, and records no status.
int Win32Port::SetEventChar(int character) {
    if (!controlBlock_ || !device_ || device_->GetControlBlock(*controlBlock_) != platform::kDeviceOk) {
        return 0;
    }
    const ControlBlock previous = *controlBlock_;
    controlBlock_->evtChar = static_cast<uint8_t>(character);
    const DeviceError error = device_->SetControlBlock(*controlBlock_);
    if (error != platform::kDeviceOk) {
        *controlBlock_ = previous;
        lastError_ = error;
        return 0;
    }
    return 1;
}

// lastError_ is overwritten even on success, so a later MapSystemError reflects this call.
int Win32Port::GetEventMask(uint32_t& mask) {
    const DeviceError error = device_ ? device_->GetEventMask(mask) : EBADF;
    lastError_ = error;
    return error == platform::kDeviceOk ? SUCCESS : MapSystemError();
}

int Win32Port::SetEventMask(uint32_t mask) {
    const DeviceError error = device_ ? device_->SetEventMask(mask) : EBADF;
    lastError_ = error;
    return error == platform::kDeviceOk ? SUCCESS : MapSystemError();
}

// `events` is cleared first, and a mask of 0 is refused. The wait has no real deadline: it ends
// only when TakeEvents reports events or fails, or when idling fails, which returns the idle code.
int Win32Port::WaitEvent(uint32_t& events) {
    events = 0;
    uint32_t mask = 0;
    if (GetEventMask(mask) != SUCCESS) {
        return MapSystemError();
    }
    if (mask == 0) {
        lastError_ = EINVAL;  // nothing could ever end the wait
        return MapSystemError();
    }
    DeviceError error = platform::kDeviceOk;
    // Only input wakes a wait on the device: the other events are looked
    // for every few milliseconds.
    const int end = WaitUntil(
        *this, platform::Deadline(UINT32_MAX),
        [&] {
            error = device_->TakeEvents(events);
            return error != platform::kDeviceOk || events != 0;
        },
        kQueueLookMs);
    if (error != platform::kDeviceOk) {
        lastError_ = error;
        return MapSystemError();
    }
    return end < 0 ? end : SUCCESS;
}

// Maps the last stored device error to a link code; any error not listed, EBADF included, gives
// LINK_GENERAL_ERROR.
int Win32Port::MapSystemError() {
    switch (lastError_) {
        case platform::kErrorBaudRate: return LINK_BAD_BAUD;
        case platform::kErrorByteSize: return LINK_BAD_WORD_LENGTH;
        case platform::kErrorHardware:
        case platform::kErrorNotOpen:
        case platform::kErrorBadId: return LINK_OPEN_FAILED;
        case platform::kErrorDefaultParams: return LINK_BAD_ARGUMENT;
        case platform::kErrorMemory: return LINK_NO_MEMORY;
        case platform::kErrorAlreadyOpen: return LINK_ALREADY_OPEN;
        case EOPNOTSUPP: return LINK_NOT_SUPPORTED;
        default: return LINK_GENERAL_ERROR;
    }
}

// Describes the last stored device error through the platform.
std::string Win32Port::LastSystemErrorText() const { return platform::DescribeDeviceError(lastError_); }

// An empty string when no device is held.
std::string Win32Port::DeviceDescription() const { return device_ ? device_->Describe() : ""; }
