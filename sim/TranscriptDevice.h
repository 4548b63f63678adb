// The transcript as a device decorator: every byte this side sends is
// recorded with this side's line settings, every byte it reads as it was
// heard, with the other side's settings (where the line can tell them) and
// whether the line reported it garbled. A port worn over it records its
// traffic without knowing.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/DeviceDecorator.h"
#include "sim/Transcript.h"

// The other side's line settings, when the line can tell them.
using FarSettings = std::function<std::optional<platform::ControlBlock>()>;

class TranscriptDevice final : public platform::DeviceDecorator {
public:
    // Records into `transcript`, which must outlive the device. An empty
    // `farSettings`: the other side's settings are unknown ("?").
    TranscriptDevice(std::unique_ptr<platform::SerialDevice> inner, Transcript& transcript, FarSettings farSettings);

    platform::DeviceError SetControlBlock(const platform::ControlBlock& block) override;
    // The errors a read found (to mark what it heard as garbled) are
    // reported here as well, as though the read had not looked.
    platform::DeviceError ClearErrors(platform::DeviceStatus& status) override;
    platform::DeviceError Read(void* buffer, size_t capacity, size_t& got) override;
    platform::DeviceError Write(const void* data, size_t length, size_t& taken) override;
    platform::DeviceError TransmitImmediate(uint8_t byte) override;

private:
    void Record(TranscriptKind kind, const void* bytes, size_t length, bool garbled);

    Transcript& transcript_;
    const FarSettings farSettings_;
    std::mutex mutex_;  // the settings and the errors a read took
    platform::ControlBlock block_;
    uint32_t heldErrors_ = 0;
};

// Line settings as text: "9600 8N1", "1200 7E2".
std::string SettingsText(const platform::ControlBlock& block);
