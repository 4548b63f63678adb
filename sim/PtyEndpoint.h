// The simulated system's end of a pseudo-terminal: the master side, served as
// a SerialDevice, while the utility or any terminal program opens the slave
// path. A pty shares one set of termios settings between its two sides, so
// the system keeps its own line settings here and reads the other side's
// rate through the master. A pty carries bytes, not bits: both sides are
// taken to use this side's data bits, parity and stop bits. When the two
// rates differ, what each side hears is what a UART at its rate makes of
// the other's characters (platform::UartReceiver), with the framing and
// parity errors it raises, as on a real cable (a slow sender's zero bits
// may read as a break). A pty cannot send a break and has no modem lines:
// SetBreak, SetDtr, SetRts and GetModemStatus fail with ENOTTY.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/SerialDevice.h"

class PtyEndpoint final : public platform::SerialDevice {
public:
    // Opens a new pair: the slave side raw at 9600 8N1. The endpoint keeps a
    // descriptor of the slave open itself, so that programs may open and
    // close the slave path any number of times. Returns 0 or an errno value.
    static platform::DeviceError Create(std::unique_ptr<PtyEndpoint>& endpoint);
    ~PtyEndpoint() override;

    // The path other programs open: "/dev/pts/N".
    const std::string& SlavePath() const { return slavePath_; }
    // The rate the other side has set on the slave (0 when unknown).
    uint32_t FarBaud() const;

    std::string Describe() const override;
    platform::DeviceError SetQueueSizes(uint32_t receiveSize, uint32_t transmitSize) override;
    platform::DeviceError GetControlBlock(platform::ControlBlock& block) override;
    platform::DeviceError SetControlBlock(const platform::ControlBlock& block) override;
    platform::DeviceError ClearErrors(platform::DeviceStatus& status) override;
    platform::DeviceError GetModemStatus(uint32_t& lines) override;
    platform::DeviceError SetDtr(bool on) override;
    platform::DeviceError SetRts(bool on) override;
    platform::DeviceError SetBreak(bool on) override;
    platform::DeviceError Purge(bool receive, bool transmit) override;
    platform::DeviceError Read(void* buffer, size_t capacity, size_t& got) override;
    platform::DeviceError Write(const void* data, size_t length, size_t& taken) override;
    platform::DeviceError TransmitImmediate(uint8_t byte) override;
    platform::DeviceError GetEventMask(uint32_t& mask) override;
    platform::DeviceError SetEventMask(uint32_t mask) override;
    platform::DeviceError TakeEvents(uint32_t& events) override;
    platform::DeviceError WaitForActivity(uint32_t maxMs) override;

private:
    PtyEndpoint(int master, int slave, std::string slavePath);
    // Hands queued bytes to the pty as far as it takes them.
    void Drain();
    // What a UART at `toBaud` makes of `bytes` sent at `fromBaud`, both in
    // this side's format; the errors it raised are ORed into `errors`.
    std::string Garble(const uint8_t* bytes, size_t length, uint32_t fromBaud, uint32_t toBaud,
                       uint32_t& errors) const;

    const int master_;
    const int slave_;
    const std::string slavePath_;
    mutable std::mutex mutex_;
    platform::ControlBlock block_;
    std::deque<uint8_t> pending_;
    std::deque<uint8_t> heard_;  // garbled bytes read from the pty and not yet handed out
    uint32_t transmitSize_ = 65536;
    uint32_t errors_ = 0;
    uint32_t eventMask_ = 0;
    uint32_t events_ = 0;
};
