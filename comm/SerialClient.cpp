/*
 * Wraps a borrowed ComLink with reads that wait against a deadline, paced character writes and
 * line-ended strings. It owns the PortSettings and LineControl objects that put the link's
 * parameters and flow modes back when the client goes. Reads retry through WaitUntil until a
 * predicate holds or the deadline passes. A client built on a link whose status was already bad
 * has neither helper, and GetLineErrors and Dump check for that.
 */
#include "comm/SerialClient.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "comm/Wait.h"
#include "platform/Deadline.h"

namespace {

// Zero and negative times both give a deadline of 0 ms.
uint32_t Milliseconds(long ms) { return ms > 0 ? static_cast<uint32_t>(ms) : 0; }

}  // namespace

SerialClient::SerialClient(ComLink& link) : link_(&link) {
    if (link.GetStatus() != SUCCESS) {
        return;
    }
    // PortSettings records the link's parameters before applying its defaults and then 9600 N 8 1.
    // LineControl records the flow modes before the handshake is switched off on the link
    // directly, so LineControl's current modes stay the recorded ones.
    portSettings_ = std::make_unique<PortSettings>(*this);
    portSettings_->Set(9600, 'N', 8, 1);
    lineControl_ = std::make_unique<LineControl>(*this);
    link.SetHandshake(HANDSHAKE_NONE, HANDSHAKE_NONE);
}

SerialClient::~SerialClient() {
    // The explicit resets put the flow modes back before the line parameters, the reverse of the
    // order in which they were built.
    lineControl_.reset();
    portSettings_.reset();
}

int SerialClient::ReadChar(long timeoutMs) {
    int byte = LINK_TIMEOUT;
    const int end = WaitUntil(*link_, platform::Deadline(Milliseconds(timeoutMs)), [&] {
        byte = link_->ReadChar();
        return byte >= 0;
    });
    // After a wait that does not fail, byte is the byte read or, on expiry, the last negative
    // value the link gave (LINK_TIMEOUT if the link was never asked).
    return end < 0 ? end : byte;
}

int SerialClient::WriteChar(int byte) {
    const int result = link_->WriteChar(byte);
    // The pause follows every character, including one whose write failed, and a failing pause
    // replaces the write result.
    if (paceDelay_ != 0) {
        const int idle = IdleFor(*link_, static_cast<uint32_t>(paceDelay_));
        if (idle < 0) {
            return idle;
        }
    }
    return result;
}

int SerialClient::ProcessKey() { return LINK_NOT_SUPPORTED; }

int SerialClient::ReadBuffer(void* buffer, int count, long timeoutMs) {
    if (buffer == nullptr) {
        return 0;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    const int wanted = count > 0 ? count : 0;
    int total = 0;
    const int end = WaitUntil(*link_, platform::Deadline(Milliseconds(timeoutMs)), [&] {
        if (total < wanted) {
            const int got = link_->ReadBuffer(bytes + total, wanted - total);
            if (got > 0) {
                total += got;
            }
        }
        return total == wanted;
    });
    if (end < 0) {
        return end;
    }
    bytes[total] = 0;
    return total;
}

// Every byte goes through this client's own ReadChar, so that a terminal
// shows it too.
int SerialClient::ReadString(char* buffer, int capacity, int terminator, long timeoutMs) {
    if (buffer == nullptr) {
        return 0;
    }
    // One deadline covers the whole string, not each byte; a wait that expires ends the string
    // with the characters read so far.
    const platform::Deadline deadline(Milliseconds(timeoutMs));
    int count = 0;
    while (count < capacity) {
        int byte = LINK_TIMEOUT;
        const int end = WaitUntil(*link_, deadline, [&] {
            byte = ReadChar(0);
            return byte >= 0;
        });
        if (end < 0) {
            return end;
        }
        if (end == kWaitExpired) {
            break;
        }
        buffer[count++] = static_cast<char>(byte);
        if (byte == terminator) {
            break;
        }
    }
    buffer[count] = '\0';
    return count;
}

int SerialClient::WriteBuffer(const void* data, int length) {
    return data != nullptr ? link_->WriteBuffer(data, length) : 0;
}

int SerialClient::WriteString(const char* text, int lineEnd) {
    // A lineEnd below EOL_CRLF or above 255 sends nothing and returns 0; any other value not named
    // in the switch is sent as one byte.
    if (text == nullptr || lineEnd < EOL_CRLF || lineEnd > 255) {
        return 0;
    }
    const int length = static_cast<int>(std::strlen(text));
    const int sent = link_->WriteString(text);
    // A short write skips the line end, so the count shows how far the text got.
    if (sent < length) {
        return sent;
    }
    int count = sent;
    switch (lineEnd) {
        case EOL_NONE: break;
        case EOL_CRLF:
            // Line ends go through WriteChar, so the pace delay applies to them; a failed CR also
            // drops the LF.
            if (WriteChar('\r') != SUCCESS) {
                return count;
            }
            ++count;
            if (WriteChar('\n') == SUCCESS) ++count;
            break;
        case EOL_LF:
            if (WriteChar('\n') == SUCCESS) ++count;
            break;
        default:
            if (WriteChar(lineEnd) == SUCCESS) ++count;
            break;
    }
    return count;
}

int SerialClient::Printf(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // Output longer than 511 characters is cut to fit text; only an encoding error from vsnprintf
    // is reported.
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) {
        return LINK_GENERAL_ERROR;
    }
    return WriteString(text, EOL_NONE);
}

SerialClient& SerialClient::operator<<(char c) {
    WriteChar(static_cast<unsigned char>(c));
    return *this;
}

SerialClient& SerialClient::operator<<(const char* text) {
    WriteString(text, EOL_LF);
    return *this;
}

SerialClient& SerialClient::operator>>(int& c) {
    c = ReadChar(0);
    return *this;
}

int SerialClient::FlushInput(int limit) { return link_->Flush(0, limit); }

int SerialClient::FlushOutput() { return link_->Flush(1, 0); }

int SerialClient::InputCount() {
    QueueStatus status;
    const int result = link_->GetQueueStatus(status, QUEUE_RECEIVE);
    return result < 0 ? result : status.rxCount;
}

int SerialClient::OutputCount() {
    QueueStatus status;
    const int result = link_->GetQueueStatus(status, QUEUE_TRANSMIT);
    return result < 0 ? result : status.txCount;
}

int SerialClient::GetQueueStatus(QueueStatus& status) { return link_->GetQueueStatus(status, QUEUE_ALL); }

int SerialClient::TransmitImmediate(int byte) { return link_->TransmitImmediate(byte); }

int SerialClient::HoldInput() { return link_->HoldInput(); }

int SerialClient::ReleaseInput() { return link_->ReleaseInput(); }

int SerialClient::Idle() { return link_->Idle(); }

int SerialClient::SetBufferSizes(int receiveSize, int xoffLimit) {
    return link_->SetBufferSizes(receiveSize, xoffLimit, 0);
}

int SerialClient::SetOutputBufferSize(int size) { return link_->SetBufferSizes(0, 0, size); }

int SerialClient::GetLineErrors(uint16_t& errors) {
    errors = 0;
    // TakeStatus comes first, so a pending link status is returned in place of the line errors.
    const int status = link_->TakeStatus();
    if (status != SUCCESS) {
        return status;
    }
    if (!lineControl_) {
        return SUCCESS;  // a client whose link had failed has nothing to read
    }
    lineControl_->Refresh();
    // A field reading 2 (unknown) also sets its bit. Example: a parity error together with a
    // received break gives 0x11.
    if (lineControl_->ParityError() != 0) errors |= 0x01;
    if (lineControl_->FramingError() != 0) errors |= 0x02;
    if (lineControl_->RxOverflow() != 0) errors |= 0x04;
    if (lineControl_->Overrun() != 0) errors |= 0x08;
    if (lineControl_->BreakReceived() != 0) errors |= 0x10;
    return SUCCESS;
}

void SerialClient::Dump(const LinePrinter& printer) {
    printer("");
    link_->DumpState(printer);
    if (portSettings_) portSettings_->Dump(printer);
    if (lineControl_) lineControl_->Dump(printer);
}

int Delay(SerialClient& client, long ms) { return IdleFor(client.GetLink(), Milliseconds(ms)); }
