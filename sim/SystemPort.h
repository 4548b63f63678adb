// The simulated system's own serial port: a ComLink over the device the
// simulator serves (one end of a virtual line, or the master of a
// pseudo-terminal), so that the system's state machine and the library's
// XMODEM receiver in its loader both talk through it. On the way it writes
// every byte into the transcript and, when asked to, damages bytes as line
// noise would.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "comm/ComLink.h"
#include "platform/SerialDevice.h"
#include "sim/Transcript.h"

class SystemPort : public ComLink {
public:
    // The other side's line settings, when the line can tell them.
    using FarSettings = std::function<std::optional<platform::ControlBlock>()>;

    // Takes over the open `device` and records into `transcript` (which must
    // outlive the port). `farSettings` tells the other side's line settings;
    // an empty function: unknown. `noisePpm` is the chance
    // in parts per million that a byte is damaged, in either direction, drawn
    // from a generator seeded with `noiseSeed`.
    SystemPort(std::unique_ptr<platform::SerialDevice> device, Transcript& transcript,
               FarSettings farSettings, uint32_t noisePpm, uint32_t noiseSeed);
    ~SystemPort() override;

    // Waits up to a millisecond for the device, as the clock in use decides
    // (platform::Idle). Fails with LINK_READ_ERROR
    // once the device has vanished.
    int Idle() override;
    int PollStatus() override;
    // The device is open from construction: both succeed without effect.
    int Open(int port) override;
    int OpenDevice() override;
    int Close() override;
    int GetQueueStatus(QueueStatus& status, int partMask) override;
    int SetBufferSizes(int receiveSize, int xoffLimit, int transmitSize) override;
    // The system's port has no flow control: only HANDSHAKE_NONE is taken.
    int SetHandshake(int inputMode, int outputMode) override;
    int GetHandshake(int& inputMode, int& outputMode) override;
    int SetBreak(int state) override;
    int ControlLine(int line, int value) override;
    int SetParameters(int baud, char parity, int dataBits, int stopBits) override;
    int GetParameters(int& baud, char& parity, int& dataBits, int& stopBits) override;
    int GetLineStatus(LineStatus& status) override;
    int WriteChar(int byte) override;
    int WriteString(const char* text) override;
    int WriteBuffer(const void* data, int length) override;
    int TransmitImmediate(int byte) override;
    int ReadChar() override;
    int ReadBuffer(void* buffer, int capacity) override;
    int Flush(int direction, int limit) override;
    void DumpState(const LinePrinter& printer) override;

    // The line events latched since the last call (cleared by it): a break
    // arrived, or bytes arrived damaged by a settings mismatch (framing or
    // parity errors).
    struct Events {
        bool breakArrived = false;
        bool garbled = false;
    };
    Events TakeEvents();

    // The port's settings as text, "115200 8N1".
    std::string SettingsText() const;
    // The rate the other side listens at; 0 when the line cannot tell.
    uint32_t FarBaud() const;

private:
    // Reads the device's error state into the latched bits; false when the
    // device has vanished.
    bool Latch();
    void Damage(uint8_t* bytes, size_t length);
    void Record(TranscriptKind kind, const uint8_t* bytes, size_t length);

    std::unique_ptr<platform::SerialDevice> device_;
    Transcript& transcript_;
    FarSettings farSettings_;
    const uint32_t noisePpm_;
    std::mt19937 noise_;
    platform::ControlBlock block_;
    uint32_t latchedErrors_ = 0;
    bool vanished_ = false;
};

// Line settings as text: "9600 8N1", "1200 7E2".
std::string SettingsText(const platform::ControlBlock& block);
