// The packet transport of BPlus: reading packets and acknowledgements, the
// send-ahead window, and the bytes on the wire.
#include <algorithm>
#include <cstring>

#include "comm/SerialClient.h"
#include "comm/Status.h"
#include "platform/Deadline.h"
#include "xfer/BPlus.h"
#include "xfer/BPlusPacket.h"

namespace {

constexpr int kErrorLimit = 10;
constexpr uint32_t kSendByteLimitMs = 500;
// Reads are cut into slices this long, so that an abort is heard within one.
constexpr uint32_t kReadSliceMs = 1000;

using Event = BPlusPacketReader::Event;

// What WaitForAck does after a byte: read on, or one of the answers.
enum class Answer { kReadOn, kNak, kAck, kResync, kResend };

}  // namespace

void BPlus::SetFailure(int code) {
    if (monitor->status == 0 || monitor->status == XFER_BPLUS_PACKET_ARRIVED) {
        monitor->status = code;
    }
}

bool BPlus::Failed() const { return monitor->status != 0 && monitor->status != XFER_BPLUS_PACKET_ARRIVED; }

int BPlus::SendByte(uint8_t byte) {
    const platform::Deadline deadline(kSendByteLimitMs);
    for (;;) {
        const int result = client->WriteChar(byte);
        if (result == 0) {
            return 0;
        }
        // Every refusal counts against the limit: a link that keeps failing
        // must not hold the exchange.
        if (deadline.Expired()) {
            PrintMessage("Timeout error sending buffer");
            SetFailure(XFER_CANT_SEND_BYTE);
            return monitor->status;
        }
        if (!ending_ && PollAbort()) {
            return monitor->status;
        }
        if (const int idle = client->Idle(); idle < 0) {
            SetFailure(idle);
            return idle;
        }
    }
}

bool BPlus::PollAbort() {
    // "A packet arrived" is how the reads report success: the abort poll
    // must not take it for a failure and pass over the operator.
    const bool arrived = monitor->status == XFER_BPLUS_PACKET_ARRIVED;
    if (arrived) {
        monitor->status = 0;
    }
    if (CheckAbort()) {
        aborted_ = true;
    } else if (arrived) {
        monitor->status = XFER_BPLUS_PACKET_ARRIVED;
    }
    return aborted_;
}

int BPlus::GetByte() {
    const platform::Deadline deadline(static_cast<uint32_t>(readTimeout_));
    for (;;) {
        const int c = client->ReadChar(static_cast<long>(std::min(deadline.Remaining(), kReadSliceMs)));
        if (c >= 0) {
            return c;
        }
        if (c != LINK_TIMEOUT) {
            SetFailure(c);
            return c;
        }
        // While a failure packet goes out the operator's abort has been
        // heard already: it must not cut the goodbye short.
        if (!ending_ && PollAbort()) {
            return monitor->status;
        }
        if (deadline.Expired()) {
            return LINK_TIMEOUT;
        }
    }
}

int BPlus::SendAck() {
    if (SendByte(kBPlusDle) != 0 || SendByte(static_cast<uint8_t>('0' + monitor->blockNumber)) != 0) {
        return monitor->status;
    }
    PrintMessage("SendAck : Sent ACK");
    return 0;
}

int BPlus::TransmitPacket(int length, int sequence, const uint8_t* data) {
    const BPlusEncoding encoding{checkMethod_, quotingMode_, &quoteTable_};
    const int size = EncodeBPlusPacket(sequence, data, length, encoding, frame_, &monitor->checkValue);
    // Mostly the link takes the whole packet at once; what it does not take
    // goes out byte by byte, each with its time limit.
    for (int sent = std::max(client->WriteBuffer(frame_, size), 0); sent < size; ++sent) {
        if (const int result = SendByte(frame_[sent]); result != 0) {
            return result;
        }
    }
    return 0;
}

void BPlus::ReleaseAcked(int digit) {
    awaitedDigit_ = digit;
    for (int k = windowCount_ - 1; k >= 0; --k) {
        if (window_[(windowStart_ + k) % kWindowSlots].sequence == digit) {
            windowStart_ = (windowStart_ + k + 1) % kWindowSlots;
            windowCount_ -= k + 1;
            return;
        }
    }
}

int BPlus::WaitForAck(const AckWait& how) {
    monitor->status = 0;
    receivedLength_ = 0;
    reader_.Configure(checkMethod_, std::min(monitor->blockSize, kReceiveBufferSize), stripHighBit_);
    reader_.Begin(how.packetLeadRead);
    // The outcome so far; it becomes the monitor's status when the wait ends,
    // so that the abort polls on the way still see a running transfer.
    int status = 0;
    auto end = [this](int result) {
        monitor->status = result;
        return result;
    };
    for (;;) {
        if (monitor->errorCount >= kErrorLimit) {
            return end(XFER_TOO_MANY_ERRORS);
        }
        Answer answer = Answer::kReadOn;
        if (reader_.BetweenPackets() && windowCount_ > 0 && packetsSinceSend_ > windowSend_ + 2) {
            // The host keeps talking but never acknowledges: bring it back.
            status = XFER_TIMEOUT;
            ++monitor->errorCount;
            packetsSinceSend_ = 0;
            answer = Answer::kResync;
        } else {
            const bool between = reader_.BetweenPackets();
            const int c = GetByte();
            if (c < 0 && c != LINK_TIMEOUT) {
                return monitor->status;
            }
            const uint8_t byte = static_cast<uint8_t>(c);
            size_t used = 0;
            switch (c >= 0 ? reader_.Feed(&byte, 1, used) : reader_.TimeOut()) {
                case Event::kNeedMore:
                case Event::kWait: break;
                case Event::kDle: PrintMessage("WaitForAck : Got DLE"); break;
                case Event::kAck:
                    if (resending_ && reader_.Digit() == awaitedDigit_) {
                        // The host said the same twice: what it has not
                        // acknowledged by now has to go again.
                        resending_ = 0;
                        if (windowCount_ == 0) {
                            return end(0);
                        }
                        answer = Answer::kResend;
                        break;
                    }
                    PrintMessage("WaitForAck : Received ACK");
                    ReleaseAcked(reader_.Digit());
                    if (!resending_) {
                        return end(0);
                    }
                    break;
                case Event::kNak:
                    PrintMessage("WaitForAck : Got NAK instead of DLE");
                    answer = Answer::kResync;
                    break;
                case Event::kEnquiry:
                    if (between) {
                        PrintMessage("WaitForAck : Got ENQ instead of DLE");
                    }
                    answer = Answer::kAck;
                    break;
                case Event::kEarlyEtx:
                    status = XFER_INCOMPLETE_PACKET;
                    PrintMessage("WaitForAck : ETX seen too early");
                    answer = Answer::kNak;
                    break;
                case Event::kPacketStart: PrintMessage("WaitForAck : Received <DLE> B"); break;
                case Event::kPacket: {
                    const int digit = reader_.Digit();
                    const bool failure = reader_.Length() > 0 && reader_.Data()[0] == kBPlusFailure;
                    if (digit == (monitor->blockNumber + 1) % kBPlusSequenceModulus || failure) {
                        ++packetsSinceSend_;
                        if (digit >= 0 && digit < kBPlusSequenceModulus) {
                            monitor->blockNumber = digit;
                        }
                        if (how.acknowledge && SendAck() != 0) {
                            return monitor->status;
                        }
                        receivedLength_ = reader_.Length();
                        PrintMessage("WaitForAck : Received packet");
                        return end(XFER_BPLUS_PACKET_ARRIVED);
                    }
                    if (digit == monitor->blockNumber) {
                        // Our acknowledgement went astray: the host sends
                        // the same packet again.
                        answer = Answer::kAck;
                    } else {
                        status = XFER_BPLUS_BAD_SEQUENCE;
                        answer = Answer::kNak;
                    }
                    break;
                }
                case Event::kBadCheck:
                    status = XFER_INCOMPLETE_PACKET;
                    PrintMessage("WaitForAck : Bad CRC");
                    answer = Answer::kNak;
                    break;
                case Event::kBadChecksum:
                    status = XFER_INCOMPLETE_PACKET;
                    PrintMessage("WaitForAck : Bad checksum");
                    answer = Answer::kNak;
                    break;
                case Event::kOverflow:
                    status = XFER_INCOMPLETE_PACKET;
                    PrintMessage("WaitForAck : Sending NAK, buffer overflow");
                    answer = Answer::kNak;
                    break;
                case Event::kQuiet:
                    if (how.endOnSilence) {
                        return end(XFER_TIMEOUT);
                    }
                    if (resending_) {
                        ++monitor->errorCount;
                    } else {
                        answer = Answer::kResync;
                    }
                    break;
                case Event::kQuietAfterDle: answer = Answer::kResync; break;
                case Event::kBrokenHeader:
                    PrintMessage("WaitForAck : read char failure");
                    answer = Answer::kNak;
                    break;
                case Event::kBrokenPacket:
                    PrintMessage("WaitForAck : Sending NAK, read char failure");
                    answer = Answer::kNak;
                    break;
            }
        }
        if (answer == Answer::kResync && windowCount_ == 0) {
            answer = Answer::kNak;
        }
        int sent = 0;
        switch (answer) {
            case Answer::kReadOn: break;
            case Answer::kNak:
                ++monitor->errorCount;
                sent = SendByte(kBPlusNak);
                break;
            case Answer::kAck: sent = SendAck(); break;
            case Answer::kResync:
                resending_ = 1;
                sent = SendByte(kBPlusEnq);
                if (sent == 0) {
                    sent = SendByte(kBPlusEnq);
                }
                ++monitor->errorCount;
                awaitedDigit_ = -1;
                break;
            case Answer::kResend:
                if (!how.resend) {
                    return end(status);
                }
                for (int k = 0; k < windowCount_ && sent == 0; ++k) {
                    const WindowSlot& slot = window_[(windowStart_ + k) % kWindowSlots];
                    sent = TransmitPacket(slot.length, slot.sequence, slot.copy);
                }
                break;
        }
        if (sent != 0) {
            return monitor->status;
        }
    }
}

int BPlus::ReceivePacket(bool packetLeadRead, bool acknowledge) {
    // An acknowledgement is no packet: a stray one must not pass for one.
    for (;;) {
        const int result = WaitForAck({.packetLeadRead = packetLeadRead, .acknowledge = acknowledge});
        if (result != 0) {
            return result;
        }
        packetLeadRead = false;
    }
}

int BPlus::HostFailure(const char* who) {
    PrintMessage("%s : B protocol Failure: %s", who, PacketText(3).c_str());
    monitor->status = XFER_PROTOCOL_ERROR;
    return XFER_PROTOCOL_ERROR;
}

int BPlus::WaitForWindow(int limit) {
    while (windowCount_ > limit) {
        const int result = WaitForAck({});
        if (result == XFER_BPLUS_PACKET_ARRIVED && PacketType() == kBPlusFailure) {
            return HostFailure("WaitForAck");
        }
        if (result != 0 && result != XFER_BPLUS_PACKET_ARRIVED) {
            return result;
        }
    }
    return 0;
}

int BPlus::QueuePacket(int length, const uint8_t* data) {
    if (const int result = WaitForWindow(std::min(windowSend_ + 2, kWindowSlots - 1)); result != 0) {
        return result;
    }
    monitor->blockNumber = (monitor->blockNumber + 1) % kBPlusSequenceModulus;
    WindowSlot& slot = window_[(windowStart_ + windowCount_) % kWindowSlots];
    slot.sequence = monitor->blockNumber;
    slot.length = length;
    std::memcpy(slot.copy, data, static_cast<size_t>(length));
    ++windowCount_;
    packetsSinceSend_ = 0;
    return TransmitPacket(length, slot.sequence, slot.copy);
}

int BPlus::DrainWindow() { return WaitForWindow(0); }

void BPlus::SendFailure(char reason) {
    const int status = monitor->status;
    ending_ = true;
    const uint8_t packet[2] = {kBPlusFailure, static_cast<uint8_t>(reason)};
    const int sequence = (monitor->blockNumber + 1) % kBPlusSequenceModulus;
    // The host is owed the acknowledgements of what is in flight, unless the
    // operator wants out (a failure packet is taken whatever its digit); a
    // host that stays silent is not waited for again and again.
    const AckWait listen{.acknowledge = false, .resend = false, .endOnSilence = true};
    while (reason != 'A' && windowCount_ > 0) {
        const int result = WaitForAck(listen);
        if (result != 0 && result != XFER_BPLUS_PACKET_ARRIVED) {
            break;
        }
    }
    if (TransmitPacket(2, sequence, packet) == 0) {
        // The host acknowledges the failure, or has nothing more to say.
        for (;;) {
            const int result = WaitForAck(listen);
            if ((result == 0 && awaitedDigit_ == sequence) || (result != 0 && result != XFER_BPLUS_PACKET_ARRIVED)) {
                break;
            }
        }
    }
    if (reason == 'A') {
        PrintMessage("Transfer aborted...");
    }
    ending_ = false;
    monitor->status = status;
}

void BPlus::RejectPacket() {
    PrintMessage("Unexpected packet type");
    SendFailure('N');
}

void BPlus::AbortTransfer() { SendFailure('A'); }
