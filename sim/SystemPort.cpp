/*
 * Implements SystemPort, the simulated system's ComLink over a platform::SerialDevice. Device
 * error bits are OR-ed into latchedErrors_ by Latch and GetQueueStatus, and they are cleared only
 * by GetLineStatus (all of them) and TakeEvents (break, framing and parity). A failing
 * ClearErrors, WaitForActivity, Write or Read sets vanished_. After that, Idle, GetQueueStatus and
 * WriteBuffer fail and ReadBuffer returns 0. Bytes written or read pass through Damage and then
 * Record, so the transcript holds them after noise; block_ mirrors the settings the device last
 * accepted.
 */
#include "sim/SystemPort.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Clock.h"

namespace {

constexpr uint32_t kQueueSize = 65536;
// These errors mark received bytes as garbled; break is tracked apart from them.
constexpr uint32_t kGarbleErrors = platform::kErrorFraming | platform::kErrorParity;

// An unknown parity code maps to 'N'.
char ParityLetter(uint8_t parity) {
    switch (parity) {
        case platform::kParityOdd: return 'O';
        case platform::kParityEven: return 'E';
        case platform::kParityMark: return 'M';
        case platform::kParitySpace: return 'S';
        default: return 'N';
    }
}

}  // namespace

// For example, 9600 baud with 8 data bits, no parity and one stop bit gives "9600 8N1"; any
// stop-bit value other than kTwoStopBits prints as 1.
std::string SettingsText(const platform::ControlBlock& block) {
    return std::to_string(block.baudRate) + " " + std::to_string(block.byteSize) + ParityLetter(block.parity) +
           (block.stopBits == platform::kTwoStopBits ? "2" : "1");
}

SystemPort::SystemPort(std::unique_ptr<platform::SerialDevice> device, Transcript& transcript,
                       FarSettings farSettings, uint32_t noisePpm, uint32_t noiseSeed)
    : device_(std::move(device)),
      transcript_(transcript),
      farSettings_(std::move(farSettings)),
      noisePpm_(noisePpm),
      noise_(noiseSeed) {
    // block_ starts from whatever the device reports, so GetParameters has values before any
    // SetParameters.
    device_->SetQueueSizes(kQueueSize, kQueueSize);
    device_->GetControlBlock(block_);
}

SystemPort::~SystemPort() = default;

// Errors accumulate by OR until a reader clears them. Nothing resets vanished_, so one failing
// ClearErrors marks the device gone for the rest of the port's life.
bool SystemPort::Latch() {
    if (vanished_) {
        return false;
    }
    platform::DeviceStatus status;
    if (device_->ClearErrors(status) != platform::kDeviceOk) {
        vanished_ = true;
        return false;
    }
    latchedErrors_ |= status.errors;
    return true;
}

int SystemPort::Idle() {
    if (vanished_) {
        // A pulled cable stays pulled: keep giving the time away, so that a
        // caller that goes on waiting neither spins nor stops simulated time.
        platform::Pause(1);
        return Fail(LINK_READ_ERROR);
    }
    platform::DeviceError error = platform::kDeviceOk;
    // The lambda returns true on activity or on a device error, and false on a timeout.
    platform::Idle(1, [&](uint32_t bound) {
        error = device_->WaitForActivity(bound);
        return error != ETIMEDOUT;
    });
    // Only an error other than a timeout counts as the device vanishing.
    if (error != platform::kDeviceOk && error != ETIMEDOUT) {
        vanished_ = true;
        return Fail(LINK_READ_ERROR);
    }
    return SUCCESS;
}

// 1 while the device answers, 0 once it has vanished.
int SystemPort::PollStatus() { return Latch() ? 1 : 0; }
int SystemPort::Open(int) { return SUCCESS; }
int SystemPort::OpenDevice() { return SUCCESS; }
int SystemPort::Close() { return SUCCESS; }

// Latches errors like Latch but reports a failure instead of returning false. The sizes reported
// are always kQueueSize (65536), whatever SetBufferSizes set.
int SystemPort::GetQueueStatus(QueueStatus& status, int) {
    platform::DeviceStatus device;
    if (vanished_ || device_->ClearErrors(device) != platform::kDeviceOk) {
        vanished_ = true;
        return Fail(LINK_READ_ERROR);
    }
    latchedErrors_ |= device.errors;
    status = QueueStatus{};
    status.rxValid = 1;
    status.rxCount = static_cast<int32_t>(device.rxCount);
    status.rxSize = kQueueSize;
    status.txValid = 1;
    status.txCount = static_cast<int32_t>(device.txCount);
    status.txSize = kQueueSize;
    return SUCCESS;
}

// A size of zero or less selects 65536; the xoff limit is not used.
int SystemPort::SetBufferSizes(int receiveSize, int, int transmitSize) {
    const uint32_t rx = receiveSize > 0 ? static_cast<uint32_t>(receiveSize) : kQueueSize;
    const uint32_t tx = transmitSize > 0 ? static_cast<uint32_t>(transmitSize) : kQueueSize;
    return device_->SetQueueSizes(rx, tx) == platform::kDeviceOk ? SUCCESS : Fail(LINK_GENERAL_ERROR);
}

int SystemPort::SetHandshake(int inputMode, int outputMode) {
    return inputMode == HANDSHAKE_NONE && outputMode == HANDSHAKE_NONE ? SUCCESS : Fail(LINK_BAD_HANDSHAKE);
}

int SystemPort::GetHandshake(int& inputMode, int& outputMode) {
    inputMode = HANDSHAKE_NONE;
    outputMode = HANDSHAKE_NONE;
    return SUCCESS;
}

// A negative state is a query, which this port cannot answer. 1 sets break and any other
// non-negative value clears it; on success the state passed in is returned.
int SystemPort::SetBreak(int state) {
    if (state < 0) {
        return LINK_NOT_SUPPORTED;
    }
    return device_->SetBreak(state == 1) == platform::kDeviceOk ? state : Fail(LINK_BREAK_ERROR);
}

int SystemPort::ControlLine(int line, int value) {
    switch (line) {
        // A negative value queries the line, which always reads as on (1). Otherwise the line is
        // set and the new state is returned as 0 or 1.
        case LINE_DTR: return value < 0 ? 1 : (device_->SetDtr(value != 0), value != 0);
        case LINE_RTS: return value < 0 ? 1 : (device_->SetRts(value != 0), value != 0);
        case LINE_BREAK: return SetBreak(value);
        // Error queries latch first so the answer covers errors since the last clear; they leave
        // the bits set.
        case LINE_BREAK_DETECT: Latch(); return (latchedErrors_ & platform::kErrorBreak) != 0;
        case LINE_FRAMING_ERROR: Latch(); return (latchedErrors_ & platform::kErrorFraming) != 0;
        case LINE_PARITY_ERROR: Latch(); return (latchedErrors_ & platform::kErrorParity) != 0;
        default: return LINE_UNKNOWN;
    }
}

int SystemPort::SetParameters(int baud, char parity, int dataBits, int stopBits) {
    // Changes a copy, so block_ changes only when the device accepts the whole block; any refusal
    // is reported as LINK_BAD_BAUD.
    platform::ControlBlock block = block_;
    block.baudRate = static_cast<uint32_t>(baud);
    block.byteSize = static_cast<uint8_t>(dataBits);
    // Unknown parity letters mean none, and any stop count other than 2 means one.
    switch (parity) {
        case 'O': case 'o': block.parity = platform::kParityOdd; break;
        case 'E': case 'e': block.parity = platform::kParityEven; break;
        case 'M': case 'm': block.parity = platform::kParityMark; break;
        case 'S': case 's': block.parity = platform::kParitySpace; break;
        default: block.parity = platform::kParityNone; break;
    }
    block.stopBits = stopBits == 2 ? platform::kTwoStopBits : platform::kOneStopBit;
    if (device_->SetControlBlock(block) != platform::kDeviceOk) {
        return Fail(LINK_BAD_BAUD);
    }
    block_ = block;
    return SUCCESS;
}

// Reports block_, the last accepted settings, without asking the device again.
int SystemPort::GetParameters(int& baud, char& parity, int& dataBits, int& stopBits) {
    baud = static_cast<int>(block_.baudRate);
    parity = ParityLetter(block_.parity);
    dataBits = block_.byteSize;
    stopBits = block_.stopBits == platform::kTwoStopBits ? 2 : 1;
    return SUCCESS;
}

int SystemPort::GetLineStatus(LineStatus& status) {
    Latch();
    status = LineStatus{};
    // The modem inputs are not known on this device, so they read LINE_UNKNOWN.
    for (int field : {FIELD_DSR, FIELD_CTS, FIELD_RI, FIELD_DCD, FIELD_DELTA_DCD, FIELD_RI_TRAILING_EDGE,
                      FIELD_DELTA_CTS, FIELD_DELTA_DSR}) {
        status.Set(field, LINE_UNKNOWN);
    }
    status.Set(FIELD_DTR, LINE_ON);
    status.Set(FIELD_RTS, LINE_ON);
    status.Set(FIELD_BREAK_RECEIVED, (latchedErrors_ & platform::kErrorBreak) != 0);
    status.Set(FIELD_PARITY_ERROR, (latchedErrors_ & platform::kErrorParity) != 0);
    status.Set(FIELD_FRAMING_ERROR, (latchedErrors_ & platform::kErrorFraming) != 0);
    status.Set(FIELD_RX_OVERFLOW, (latchedErrors_ & platform::kErrorRxOverflow) != 0);
    status.Set(FIELD_OVERRUN, (latchedErrors_ & platform::kErrorOverrun) != 0);
    // Consumes every latched error, including the break and garble bits TakeEvents would otherwise
    // report.
    latchedErrors_ = 0;
    return SUCCESS;
}

SystemPort::Events SystemPort::TakeEvents() {
    Latch();
    Events events;
    events.breakArrived = (latchedErrors_ & platform::kErrorBreak) != 0;
    events.garbled = (latchedErrors_ & kGarbleErrors) != 0;
    // Only break and garble bits are cleared; overrun and overflow bits stay for GetLineStatus.
    latchedErrors_ &= ~(platform::kErrorBreak | kGarbleErrors);
    return events;
}

// Each byte is hit independently with chance noisePpm_ in 1000000 and gets one random bit flipped;
// with 1000, about one byte in a thousand is hit. Draws advance noise_, so the damage depends on
// the order and sizes of calls as well as on the seed.
void SystemPort::Damage(uint8_t* bytes, size_t length) {
    if (noisePpm_ == 0) {
        return;
    }
    std::uniform_int_distribution<uint32_t> chance(0, 999999);
    std::uniform_int_distribution<int> bit(0, 7);
    for (size_t i = 0; i < length; ++i) {
        if (chance(noise_) < noisePpm_) {
            bytes[i] ^= static_cast<uint8_t>(1u << bit(noise_));
        }
    }
}

// System bytes carry this port's settings. Utility bytes carry the far side's settings, or "?"
// when unknown, plus the garble state latched when they are recorded.
void SystemPort::Record(TranscriptKind kind, const uint8_t* bytes, size_t length) {
    TranscriptEntry entry;
    entry.tick = platform::TickCount();
    entry.kind = kind;
    entry.bytes.assign(reinterpret_cast<const char*>(bytes), length);
    if (kind == TranscriptKind::SystemData) {
        entry.settings = ::SettingsText(block_);
    } else {
        const auto far = farSettings_ ? farSettings_() : std::nullopt;
        entry.settings = far ? ::SettingsText(*far) : "?";
        entry.garbled = (latchedErrors_ & kGarbleErrors) != 0;
    }
    transcript_.Add(std::move(entry));
}

int SystemPort::WriteBuffer(const void* data, int length) {
    if (data == nullptr || length <= 0) {
        return 0;
    }
    // Copies the caller's bytes so Damage can alter them without touching the caller's buffer.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    Damage(bytes.data(), bytes.size());
    size_t taken = 0;
    if (vanished_ || device_->Write(bytes.data(), bytes.size(), taken) != platform::kDeviceOk) {
        vanished_ = true;
        return Fail(LINK_WRITE_ERROR);
    }
    // Records only the bytes the device took, after damage; a short write still returns that count
    // but also calls Fail(LINK_BUFFER_FULL).
    Record(TranscriptKind::SystemData, bytes.data(), taken);
    if (taken < bytes.size()) {
        Fail(LINK_BUFFER_FULL);
    }
    return static_cast<int>(taken);
}

int SystemPort::WriteChar(int byte) {
    const uint8_t value = static_cast<uint8_t>(byte);
    const int queued = WriteBuffer(&value, 1);
    // On failure returns GetStatus() instead of a count.
    return queued == 1 ? int(SUCCESS) : GetStatus();
}

int SystemPort::WriteString(const char* text) {
    return text == nullptr ? 0 : WriteBuffer(text, static_cast<int>(std::strlen(text)));
}

// Unlike WriteBuffer, this neither checks nor sets vanished_.
int SystemPort::TransmitImmediate(int byte) {
    uint8_t value = static_cast<uint8_t>(byte);
    Damage(&value, 1);
    if (device_->TransmitImmediate(value) != platform::kDeviceOk) {
        return Fail(LINK_WRITE_ERROR);
    }
    Record(TranscriptKind::SystemData, &value, 1);
    return SUCCESS;
}

int SystemPort::ReadBuffer(void* buffer, int capacity) {
    // Once the device has vanished, reads return 0 without touching it.
    if (buffer == nullptr || capacity <= 0 || vanished_) {
        return 0;
    }
    size_t got = 0;
    if (device_->Read(buffer, static_cast<size_t>(capacity), got) != platform::kDeviceOk) {
        vanished_ = true;
        Fail(LINK_READ_ERROR);
        return 0;
    }
    if (got > 0) {
        // Latching before Record lets it mark these bytes garbled when the device reported framing
        // or parity errors.
        Latch();
        auto* bytes = static_cast<uint8_t*>(buffer);
        Damage(bytes, got);
        Record(TranscriptKind::UtilityData, bytes, got);
    }
    return static_cast<int>(got);
}

int SystemPort::ReadChar() {
    uint8_t byte = 0;
    // An empty input reads as LINK_TIMEOUT, which Flush depends on.
    return ReadBuffer(&byte, 1) == 1 ? int(byte) : int(LINK_TIMEOUT);
}

// A nonzero direction calls Purge(false, true), and a zero limit calls Purge(true, false).
// Otherwise it reads up to `limit` bytes through ReadChar, so drained bytes are damaged and
// recorded. It succeeds once the input is empty and returns LINK_GENERAL_ERROR if it read all
// `limit` bytes.
int SystemPort::Flush(int direction, int limit) {
    if (direction != 0) {
        device_->Purge(false, true);
        return SUCCESS;
    }
    if (limit == 0) {
        device_->Purge(true, false);
        return SUCCESS;
    }
    for (int i = 0; i < limit; ++i) {
        if (ReadChar() == LINK_TIMEOUT) {
            return SUCCESS;
        }
    }
    return LINK_GENERAL_ERROR;
}

void SystemPort::DumpState(const LinePrinter& printer) {
    const std::string line = "Simulated system port " + device_->Describe() + " at " + ::SettingsText(block_);
    printer(line.c_str());
}

std::string SystemPort::SettingsText() const { return ::SettingsText(block_); }

// 0 when no callback was given or the callback returns nullopt.
uint32_t SystemPort::FarBaud() const {
    const auto far = farSettings_ ? farSettings_() : std::nullopt;
    return far ? far->baudRate : 0;
}
