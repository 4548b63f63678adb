// A SerialDevice worn over another: every call goes on to the inner device.
// A decorator derives from it and overrides what it changes on the way
// (line noise, a transcript, a count of calls in a test); any port can wear
// one, since a Win32Port can be built over an open device.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/SerialDevice.h"

namespace platform {

class DeviceDecorator : public SerialDevice {
public:
    // Takes over `inner`, which must not be null.
    explicit DeviceDecorator(std::unique_ptr<SerialDevice> inner) : inner_(std::move(inner)) {}

    std::string Describe() const override { return inner_->Describe(); }
    DeviceError SetQueueSizes(uint32_t receiveSize, uint32_t transmitSize) override {
        return inner_->SetQueueSizes(receiveSize, transmitSize);
    }
    DeviceError GetControlBlock(ControlBlock& block) override { return inner_->GetControlBlock(block); }
    DeviceError SetControlBlock(const ControlBlock& block) override { return inner_->SetControlBlock(block); }
    DeviceError ClearErrors(DeviceStatus& status) override { return inner_->ClearErrors(status); }
    DeviceError GetModemStatus(uint32_t& lines) override { return inner_->GetModemStatus(lines); }
    DeviceError SetDtr(bool on) override { return inner_->SetDtr(on); }
    DeviceError SetRts(bool on) override { return inner_->SetRts(on); }
    DeviceError SetBreak(bool on) override { return inner_->SetBreak(on); }
    DeviceError Purge(bool receive, bool transmit) override { return inner_->Purge(receive, transmit); }
    DeviceError Read(void* buffer, size_t capacity, size_t& got) override {
        return inner_->Read(buffer, capacity, got);
    }
    DeviceError Write(const void* data, size_t length, size_t& taken) override {
        return inner_->Write(data, length, taken);
    }
    DeviceError TransmitImmediate(uint8_t byte) override { return inner_->TransmitImmediate(byte); }
    DeviceError GetEventMask(uint32_t& mask) override { return inner_->GetEventMask(mask); }
    DeviceError SetEventMask(uint32_t mask) override { return inner_->SetEventMask(mask); }
    DeviceError TakeEvents(uint32_t& events) override { return inner_->TakeEvents(events); }
    DeviceError WaitForActivity(uint32_t maxMs) override { return inner_->WaitForActivity(maxMs); }

protected:
    SerialDevice& Inner() { return *inner_; }
    const SerialDevice& Inner() const { return *inner_; }

private:
    std::unique_ptr<SerialDevice> inner_;
};

}  // namespace platform
