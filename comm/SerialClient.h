// The way everything above the link reaches a port: reads with time-outs on
// the clock in use, an optional pause after every written character, text
// writes with line ends, and an owned PortSettings and LineControl that put
// the port back as they found it when the client goes.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/ComLink.h"
#include "comm/LineControl.h"
#include "comm/PortSettings.h"

// Line-end codes of WriteString; 0 to 255 append that one character.
enum LineEnd : int {
    EOL_NONE = -1,
    EOL_LF = -2,
    EOL_CRLF = -3,
};

class SerialClient {
public:
    // Borrows `link` (which must outlive the client). When the link's status
    // is 0, binds a PortSettings (saving the link's parameters) set to 9600
    // 8N1 and a LineControl (saving its flow modes), and turns flow control
    // off; otherwise the client has neither.
    explicit SerialClient(ComLink& link);
    // Destroys the LineControl, then the PortSettings: the link's flow modes
    // and parameters are back as the client found them.
    virtual ~SerialClient();
    SerialClient(const SerialClient&) = delete;
    SerialClient& operator=(const SerialClient&) = delete;

    // The next byte (0-255) within `timeoutMs`, LINK_TIMEOUT, or a negative
    // Idle result. A byte already waiting is returned even with time-out 0.
    virtual int ReadChar(long timeoutMs);
    // Queues one byte, then waits the pace delay (calling Idle). Returns the
    // link's result, or a negative Idle result that cut the pause short.
    virtual int WriteChar(int byte);
    // Takes a key from the local keyboard and sends it: LINK_NOT_SUPPORTED
    // here; terminals provide it.
    virtual int ProcessKey();

    // Reads up to `count` bytes within `timeoutMs` into `buffer`, which must
    // hold count + 1 bytes: a NUL is stored after the data. Returns the number
    // read (0 for a null buffer), or a negative Idle result (no NUL stored).
    int ReadBuffer(void* buffer, int count, long timeoutMs);
    // Reads bytes through ReadChar until `terminator` (stored; -1 for none)
    // arrives, `capacity` bytes are stored, or `timeoutMs` passes; `buffer`
    // holds capacity + 1 bytes, a NUL follows the data. Returns the count, or
    // a negative Idle result.
    int ReadString(char* buffer, int capacity, int terminator, long timeoutMs);
    // The link's WriteBuffer result: bytes queued. 0 for a null pointer.
    int WriteBuffer(const void* data, int length);
    // Sends `text`, then the line end `lineEnd` (EOL_NONE, EOL_LF, EOL_CRLF or
    // a byte 0-255) through WriteChar, so it is paced. Returns the characters
    // sent; 0 for a null text or an unknown line-end code.
    int WriteString(const char* text, int lineEnd);
    // Formats into 512 bytes (the result is cut to 511 characters) and sends
    // it with EOL_NONE. Returns the count, or LINK_GENERAL_ERROR when the
    // format fails.
    int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // WriteChar; WriteString with EOL_LF; ReadChar with time-out 0 into `c`
    // (a negative code when nothing waits).
    SerialClient& operator<<(char c);
    SerialClient& operator<<(const char* text);
    SerialClient& operator>>(int& c);

    // The link's Flush, receive side with `limit` (0 discards everything),
    // or transmit side.
    int FlushInput(int limit);
    int FlushOutput();
    // Bytes waiting in the receive / transmit queue (negative: a status).
    int InputCount();
    int OutputCount();
    int GetQueueStatus(QueueStatus& status);

    int TransmitImmediate(int byte);
    int HoldInput();
    int ReleaseInput();
    int Idle();

    // The link's SetBufferSizes with transmit size 0 / with only the
    // transmit size.
    int SetBufferSizes(int receiveSize, int xoffLimit);
    int SetOutputBufferSize(int size);

    // Takes the link status (resetting it); when it was 0, refreshes the
    // LineControl and sets in `errors` bit 0 parity, 1 framing, 2 receive
    // overflow, 3 overrun, 4 break received. Returns the taken status or
    // SUCCESS.
    int GetLineErrors(uint16_t& errors);

    // An empty line, the link's state, the PortSettings and LineControl lines.
    void Dump(const LinePrinter& printer);

    ComLink& GetLink() { return *link_; }
    // Null when the link had failed at construction.
    LineControl* GetLineControl() { return lineControl_.get(); }
    PortSettings* GetPortSettings() { return portSettings_.get(); }
    // Milliseconds to wait after every WriteChar; 0 for none.
    void SetPaceDelay(long ms) { paceDelay_ = ms < 0 ? 0 : static_cast<int32_t>(ms); }
    long PaceDelay() const { return paceDelay_; }

private:
    int32_t paceDelay_ = 0;
    ComLink* link_;
    std::unique_ptr<LineControl> lineControl_;
    std::unique_ptr<PortSettings> portSettings_;
};

// Waits `ms` milliseconds on the clock in use, idling through the client's
// link at least once; returns 0, or the first negative Idle result.
int Delay(SerialClient& client, long ms);
