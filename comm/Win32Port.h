// The link driver for a serial port: a ComLink over a platform::SerialDevice
// (a tty or pseudo-terminal through termios, or one end of a VirtualLine).
// Reads return what has already arrived and writes queue what fits in the
// transmit queue, which drains in the background; every wait is left to the
// callers (comm/Wait.h), who idle through IdleUntil.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "comm/ComLink.h"
#include "platform/SerialDevice.h"

class Win32Port : public ComLink {
public:
    // `port`: the port index, 0 for COM1 (the device is the one the port map
    // gives for "COM<port+1>"). `receiveSize`, `transmitSize`: queue sizes
    // in bytes, only their low 16 bits kept. `constructOnly` nonzero makes a
    // bare ComLink that opens nothing and releases nothing.
    // Otherwise the port is opened at 19200 baud 8N1 with DTR and RTS raised
    // and no flow control; a failure leaves GetStatus() nonzero and no device.
    Win32Port(int port, int receiveSize, int transmitSize, int constructOnly);
    // The port over `device`, which is open already (a device opened by
    // name, an end of a virtual line, a device worn by a decorator): set up
    // as a port opened by name is, and closed when destroyed. It has no COM
    // name: PortIndex() is -1, PortOpenCount is not involved, and once
    // closed it cannot be opened again. A null device leaves GetStatus()
    // nonzero.
    Win32Port(std::unique_ptr<platform::SerialDevice> device, int receiveSize, int transmitSize);
    ~Win32Port() override;

    // The shortest give-away: IdleUntil with a millisecond's bound.
    int Idle() override;
    int PollStatus() override;
    // Opens the port index given at construction (the argument is unused).
    int Open(int port) override;
    int OpenDevice() override;
    int Close() override;
    int GetQueueStatus(QueueStatus& status, int partMask) override;
    int SetBufferSizes(int receiveSize, int xoffLimit, int transmitSize) override;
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
    // Waits on the device, as the clock in use decides (platform::Idle),
    // until input arrives or is taken or the device fails, or `deadline`
    // (a millisecond at least).
    // A device that has gone fails every call, after a millisecond's pause
    // so that a caller that goes on regardless does not spin.
    int IdleUntil(const platform::Deadline& deadline) override;

    // Sets the event character (kEventRxFlag fires on it); nonzero on success.
    virtual int SetEventChar(int character);
    // The device's event mask (platform::EventBit values).
    virtual int GetEventMask(uint32_t& mask);
    virtual int SetEventMask(uint32_t mask);
    // Waits, idling, until an event of the mask happens and reports the
    // events that did. Fails at once when the mask is 0 or the device
    // vanished; a negative Idle result ends the wait and is returned.
    virtual int WaitEvent(uint32_t& events);
    // Mask 1: the DTR state as last set; 2: RTS; otherwise 1 when any of the
    // masked modem-status bits (0x10 CTS, 0x20 DSR, 0x40 RI, 0x80 DCD) is on.
    virtual int GetModemBit(int mask);
    // The link status code for the last device error.
    virtual int MapSystemError();

    // The last device error (0, an errno value, or a platform refusal), and
    // its text; for messages beyond the status code.
    platform::DeviceError LastSystemError() const { return lastError_; }
    std::string LastSystemErrorText() const;
    // The name the device was opened under ("\\.\COM10") and what it is
    // ("/dev/ttyUSB0", "virtual:rq"); empty when no device is open.
    const std::string& DeviceName() const { return deviceName_; }
    std::string DeviceDescription() const;

private:
    // Construction steps 1 and 2: the control block and the starting state.
    // False when the control block cannot be had.
    bool Prepare(int port, int receiveSize, int transmitSize);
    // Open's steps from the queue sizes on, with the device in hand.
    int Configure();
    // Records a device error and stores its mapped status; returns that.
    int FailDevice(platform::DeviceError error);
    // Reads and clears the device's error state, ORing its errors into the
    // latched bits.
    platform::DeviceError ReadDeviceState(platform::DeviceStatus& state);
    // Applies the control block; on failure the copy here goes back to
    // `previous`, as the device stayed there.
    int ApplyControlBlock(const platform::ControlBlock& previous);
    // An input line (platform::ModemBit) as ControlLine reports it.
    int InputLine(uint32_t bit);

    std::unique_ptr<platform::ControlBlock> controlBlock_;
    std::unique_ptr<platform::SerialDevice> device_;
    std::string deviceName_;
    bool handedOver_ = false;  // built over a device given at construction
    int32_t inputMode_ = HANDSHAKE_NONE;
    int32_t outputMode_ = HANDSHAKE_NONE;
    int32_t rtsState_ = 1;
    int32_t dtrState_ = 1;
    int16_t breakState_ = 0;
    uint32_t latchedErrors_ = 0;
    bool modemReadable_ = true;  // false for devices without modem lines
    uint32_t savedEventMask_ = 0;
    uint16_t transmitSize_ = 0;
    uint16_t receiveSize_ = 0;
    platform::DeviceError lastError_ = platform::kDeviceOk;
};
