// What a UART set to one framing makes of characters sent with another. The
// sender's characters become a bit stream (start bit, data bits least
// significant first, parity, stop bits) at the sender's baud rate; the
// receiver waits for a start bit, samples the middle of each of its own bit
// times and checks parity and the first stop bit. The result depends only on
// the bytes, the two framings and where the line went idle, so the same
// transmission always gives the same garbage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/SerialDevice.h"

namespace platform {

// The part of a ControlBlock that shapes the bits on the wire.
struct Framing {
    uint32_t baudRate = 9600;  // > 0
    uint8_t dataBits = 8;      // 5 to 8
    uint8_t parity = kParityNone;
    uint8_t stopBits = kOneStopBit;

    static Framing Of(const ControlBlock& block) {
        return Framing{block.baudRate, block.byteSize, block.parity, block.stopBits};
    }
    // Bits per character: start, data, parity, stop (1.5 counts as 2).
    uint32_t BitsPerCharacter() const;
    bool operator==(const Framing&) const = default;
};

// One character as the receiver took it, with the errors it raised
// (kErrorParity, kErrorFraming, kErrorBreak).
struct ReceivedCharacter {
    uint8_t value = 0;
    uint32_t errors = 0;
};

class UartReceiver {
public:
    UartReceiver(Framing sender, Framing receiver);

    // Puts `length` characters on the line right after the ones before and
    // appends to `out` every character the receiver completes from the bits
    // so far. A character whose last bits have not been sent yet stays
    // pending.
    void Send(const uint8_t* data, size_t length, std::vector<ReceivedCharacter>& out);

    // The line stays at mark (idle) long enough for the receiver to finish
    // any character in progress; its results go to `out`.
    void Idle(std::vector<ReceivedCharacter>& out);

private:
    // Decodes as far as the pending bits allow; with `toIdle`, missing bits
    // read as mark.
    void Decode(bool toIdle, std::vector<ReceivedCharacter>& out);
    int Level(uint64_t time, bool toIdle) const;  // 0, 1, or -1 when not sent yet
    void Discard(uint64_t beforeTime);
    uint64_t Pending() const { return halfBits_.size() - head_; }

    Framing sender_;
    Framing receiver_;
    // The sender's line level per half bit time; those before head_ are spent.
    std::vector<uint8_t> halfBits_;
    uint64_t head_ = 0;        // halfBits_[head_] is the level at time 0
    // Times count in units of 1 / (2 * senderBaud * receiverBaud) seconds:
    // a sender half bit lasts receiverBaud units, a receiver half bit
    // senderBaud units.
    uint64_t ready_ = 0;       // when the receiver looks for the next start bit
    bool waitForMark_ = false; // after a break the line must go to mark first
};

}  // namespace platform
