// The abstract serial link. Every port driver derives from ComLink; the layers
// above reach a port only through a SerialClient, which forwards to these
// operations. No operation blocks: reads return what is already waiting,
// writes queue what fits, and every wait lives above the link and calls Idle
// once per turn.
#pragma once

#include <cstdint>
#include <functional>

#include "comm/LineStatus.h"
#include "comm/PortOpenCount.h"
#include "comm/Status.h"
#include "platform/Deadline.h"

// Line identifiers, used by ControlLine and as flow-control modes.
enum LineId : int {
    LINE_DTR = 3,
    LINE_RTS = 4,
    LINE_BREAK = 7,
    LINE_CTS = 12,
    LINE_DSR = 13,
    LINE_RI = 14,
    LINE_DCD = 15,
    LINE_DELTA_CTS = 17,
    LINE_DELTA_DSR = 18,
    LINE_DELTA_RI = 19,
    LINE_DELTA_DCD = 20,
    LINE_OVERRUN = 25,
    LINE_PARITY_ERROR = 26,
    LINE_FRAMING_ERROR = 27,
    LINE_BREAK_DETECT = 28,
    LINE_RX_OVERFLOW = 31,
};

// Flow-control modes besides the line identifiers that carry flow control.
enum HandshakeMode : int {
    HANDSHAKE_NONE = 0,
    HANDSHAKE_XONXOFF = 1,
};

// Parts of a QueueStatus to fill; drivers may fill every part whatever the mask.
enum QueuePart : int {
    QUEUE_RECEIVE = 1,
    QUEUE_TRANSMIT = 2,
    QUEUE_ALL = 7,
};

// Bits of QueueStatus::holdFlags.
enum HoldFlag : uint16_t {
    HOLD_XOFF_SENT = 0x0001,     // this side sent XOFF and holds the far end off
    HOLD_TRANSMIT_HELD = 0x0002, // this side's transmission is held (CTS, DSR, XOFF)
};

struct QueueStatus {
    int32_t rxValid = 0;   // 1 when the receive part was filled
    int32_t rxCount = 0;   // bytes waiting in the receive queue
    int32_t rxSize = 0;    // receive queue size
    int32_t txValid = 0;   // 1 when the transmit part was filled
    int32_t txCount = 0;   // bytes waiting in the transmit queue
    int32_t txSize = 0;    // transmit queue size
    uint16_t holdFlags = 0;
};

// One line of a dump, NUL-terminated, without line break.
using LinePrinter = std::function<void(const char* line)>;

class ComLink {
public:
    ComLink() = default;
    // Releases this object's claim in PortOpenCount when its Open succeeded.
    virtual ~ComLink();

    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;

    // Every operation from Idle to DumpState is abstract here: its body
    // reports the missing implementation and ends the process.
    virtual int Idle();
    virtual int PollStatus();
    virtual int Open(int port);
    virtual int OpenDevice();
    virtual int Close();
    virtual int GetQueueStatus(QueueStatus& status, int partMask);
    virtual int SetBufferSizes(int receiveSize, int xoffLimit, int transmitSize);
    virtual int SetHandshake(int inputMode, int outputMode);
    virtual int GetHandshake(int& inputMode, int& outputMode);
    virtual int SetBreak(int state);
    virtual int ControlLine(int line, int value);
    virtual int SetParameters(int baud, char parity, int dataBits, int stopBits);
    virtual int GetParameters(int& baud, char& parity, int& dataBits, int& stopBits);
    virtual int GetLineStatus(LineStatus& status);
    virtual int WriteChar(int byte);
    virtual int WriteString(const char* text);
    virtual int WriteBuffer(const void* data, int length);
    virtual int TransmitImmediate(int byte);
    virtual int ReadChar();
    virtual int ReadBuffer(void* buffer, int capacity);
    virtual int Flush(int direction, int limit);
    virtual void DumpState(const LinePrinter& printer);
    virtual int HoldInput();
    virtual int ReleaseInput();

    // Idle for a wait that knows its end (comm/Wait.h): gives the processor
    // away until something happens on the link that a waiter may be waiting
    // for (input arrives or is taken, the device fails) or until `deadline`,
    // which may come much later than Idle's shortest time. Returns like
    // Idle. The default calls Idle once.
    virtual int IdleUntil(const platform::Deadline& deadline);

    // The link status: 0 after construction, the code of the last failing
    // operation afterwards; a later success does not clear it.
    int GetStatus() const { return status_; }
    // Returns the link status and resets it to 0.
    int TakeStatus();

    int PortIndex() const { return port_; }

protected:
    // Stores `code` as the link status and returns it.
    int Fail(int code);
    void SetPortIndex(int port) { port_ = port; }
    // Records that this object's Open counted it in PortOpenCount, so that
    // destruction gives the count back.
    void MarkPortHeld() { holdsPort_ = true; }
    bool HoldsPort() const { return holdsPort_; }

private:
    int32_t port_ = 0;
    int32_t status_ = SUCCESS;
    bool holdsPort_ = false;
};
