/*
 * Records every byte that passes through a serial device into a Transcript, then passes each call
 * on to the inner device. Writes and immediate transmits are recorded only after the inner device
 * accepts them, tagged with the settings last accepted through SetControlBlock. Reads are tagged
 * with the other side's settings from the FarSettings callback. Each read drains the inner
 * device's latched errors into heldErrors_, marks the bytes garbled on framing or parity errors,
 * and hands those errors back on the next ClearErrors. mutex_ keeps block_ and heldErrors_
 * consistent between these calls.
 */
#include "sim/TranscriptDevice.h"

#include "platform/Clock.h"

namespace {

// Only framing and parity errors mark heard bytes garbled; any other latched error is still held
// and reported, but does not mark them.
constexpr uint32_t kGarbleErrors = platform::kErrorFraming | platform::kErrorParity;

// Any parity value other than the four named ones prints as 'N'.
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

std::string SettingsText(const platform::ControlBlock& block) {
    // Example: baudRate 9600, byteSize 8, odd parity and two stop bits give "9600 8O2"; any
    // stopBits value other than kTwoStopBits prints "1".
    return std::to_string(block.baudRate) + " " + std::to_string(block.byteSize) + ParityLetter(block.parity) +
           (block.stopBits == platform::kTwoStopBits ? "2" : "1");
}

TranscriptDevice::TranscriptDevice(std::unique_ptr<platform::SerialDevice> inner, Transcript& transcript,
                                   FarSettings farSettings)
    : DeviceDecorator(std::move(inner)), transcript_(transcript), farSettings_(std::move(farSettings)) {
    // Starts from the inner device's current settings, so data sent before any SetControlBlock
    // still carries settings.
    Inner().GetControlBlock(block_);
}

platform::DeviceError TranscriptDevice::SetControlBlock(const platform::ControlBlock& block) {
    const platform::DeviceError error = Inner().SetControlBlock(block);
    // block_ follows only settings the inner device accepted, so a refused change never shows in
    // the transcript.
    if (error == platform::kDeviceOk) {
        std::lock_guard lock(mutex_);
        block_ = block;
    }
    return error;
}

platform::DeviceError TranscriptDevice::ClearErrors(platform::DeviceStatus& status) {
    const platform::DeviceError error = Inner().ClearErrors(status);
    std::lock_guard lock(mutex_);
    // Held errors are merged in and dropped only when the inner call succeeds; after a failure
    // they stay for the next call.
    if (error == platform::kDeviceOk) {
        status.errors |= heldErrors_;
        heldErrors_ = 0;
    }
    return error;
}

platform::DeviceError TranscriptDevice::Read(void* buffer, size_t capacity, size_t& got) {
    const platform::DeviceError error = Inner().Read(buffer, capacity, got);
    // A failed or empty read records nothing and leaves the held errors as they were.
    if (error != platform::kDeviceOk || got == 0) {
        return error;
    }
    // The device latches the errors of what it delivered; they are kept
    // for the next ClearErrors.
    platform::DeviceStatus status;
    bool garbled = false;
    if (Inner().ClearErrors(status) == platform::kDeviceOk) {
        std::lock_guard lock(mutex_);
        heldErrors_ |= status.errors;
        // The test covers all errors held since the last ClearErrors, so after one garbled read,
        // later reads are also marked garbled until ClearErrors runs. If draining fails, the bytes
        // are recorded as not garbled.
        garbled = (heldErrors_ & kGarbleErrors) != 0;
    }
    Record(TranscriptKind::UtilityData, buffer, got, garbled);
    return error;
}

platform::DeviceError TranscriptDevice::Write(const void* data, size_t length, size_t& taken) {
    const platform::DeviceError error = Inner().Write(data, length, taken);
    // Only the bytes the inner device took are recorded: a write of 10 bytes that takes 3 records
    // 3.
    if (error == platform::kDeviceOk && taken > 0) {
        Record(TranscriptKind::SystemData, data, taken, false);
    }
    return error;
}

platform::DeviceError TranscriptDevice::TransmitImmediate(uint8_t byte) {
    const platform::DeviceError error = Inner().TransmitImmediate(byte);
    if (error == platform::kDeviceOk) {
        Record(TranscriptKind::SystemData, &byte, 1, false);
    }
    return error;
}

void TranscriptDevice::Record(TranscriptKind kind, const void* bytes, size_t length, bool garbled) {
    TranscriptEntry entry;
    entry.tick = platform::TickCount();
    entry.kind = kind;
    entry.bytes.assign(static_cast<const char*>(bytes), length);
    entry.garbled = garbled;
    // This side's data takes block_ under the lock; the far-side callback runs outside it, and an
    // empty callback or an empty result gives "?".
    if (kind == TranscriptKind::SystemData) {
        std::lock_guard lock(mutex_);
        entry.settings = SettingsText(block_);
    } else {
        const auto far = farSettings_ ? farSettings_() : std::nullopt;
        entry.settings = far ? SettingsText(*far) : "?";
    }
    // Add may join this entry to the previous one.
    transcript_.Add(std::move(entry));
}
