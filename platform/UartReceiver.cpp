/*
 * Simulates a serial line on which a sender with one framing transmits bytes and a receiver,
 * possibly set to another framing and rate, samples them, giving the characters and errors it
 * would see. Send turns each byte into half-bit line levels in halfBits_, and Decode samples them
 * from head_ at the middle of each receiver bit. A sender half bit lasts receiver_.baudRate time
 * units and a receiver half bit sender_.baudRate, so every time is a whole number. A frame not yet
 * fully sent waits for the next Send, or for Idle.
 */
#include "platform/UartReceiver.h"

#include <bit>

namespace platform {
namespace {

// The parity bit that goes with the `dataBits` low bits of `value`.
int ParityBit(uint8_t parity, uint32_t value, int dataBits) {
    // For example, value 0x03 with 8 data bits has two ones, so odd parity gives 1 and even parity
    // 0.
    const int ones = std::popcount(value & ((1u << dataBits) - 1));
    switch (parity) {
        case kParityOdd: return ones % 2 == 0 ? 1 : 0;
        case kParityEven: return ones % 2;
        case kParityMark: return 1;
        default: return 0;  // space
    }
}

// Half bit times of the stop bits.
int StopHalfBits(uint8_t stopBits) {
    // One and a half stop bits are three half bits, which is why levels are kept per half bit.
    switch (stopBits) {
        case kOneAndHalfStopBits: return 3;
        case kTwoStopBits: return 4;
        default: return 2;
    }
}

}  // namespace

uint32_t Framing::BitsPerCharacter() const {
    // One and a half stop bits count as two here, so 8N1 gives 10 and 7E1.5 gives 11.
    return 1u + dataBits + (parity != kParityNone ? 1u : 0u) + (stopBits == kOneStopBit ? 1u : 2u);
}

UartReceiver::UartReceiver(Framing sender, Framing receiver) : sender_(sender), receiver_(receiver) {}

void UartReceiver::Send(const uint8_t* data, size_t length, std::vector<ReceivedCharacter>& out) {
    const int stopHalves = StopHalfBits(sender_.stopBits);
    for (size_t i = 0; i < length; ++i) {
        const uint32_t value = data[i];
        // Appends `halves` copies of `level`; start, data and parity bits take two each, least
        // significant data bit first.
        auto put = [this](int level, int halves) { halfBits_.insert(halfBits_.end(), halves, uint8_t(level)); };
        put(0, 2);
        for (int bit = 0; bit < sender_.dataBits; ++bit) {
            put((value >> bit) & 1, 2);
        }
        if (sender_.parity != kParityNone) {
            put(ParityBit(sender_.parity, value, sender_.dataBits), 2);
        }
        put(1, stopHalves);
    }
    Decode(false, out);
}

void UartReceiver::Idle(std::vector<ReceivedCharacter>& out) {
    Decode(true, out);
    halfBits_.clear();
    head_ = 0;
    ready_ = 0;
    waitForMark_ = false;
}

int UartReceiver::Level(uint64_t time, bool toIdle) const {
    // Time divided by a sender half bit gives the half-bit index, counted from head_.
    const uint64_t index = head_ + time / receiver_.baudRate;
    if (index < halfBits_.size()) {
        return halfBits_[index];
    }
    // Past the recorded levels the line reads as mark once idle, else -1 for not yet known.
    return toIdle ? 1 : -1;
}

void UartReceiver::Discard(uint64_t beforeTime) {
    const uint64_t unit = receiver_.baudRate;
    // ready_ is relative to head_, so it is lowered by exactly the time the dropped half bits
    // span.
    const uint64_t drop = std::min<uint64_t>(beforeTime / unit, Pending());
    head_ += drop;
    ready_ -= drop * unit;
    // Compact only now and then, so that a long transmission costs linear time.
    if (head_ >= 4096 && head_ * 2 >= halfBits_.size()) {
        halfBits_.erase(halfBits_.begin(), halfBits_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

void UartReceiver::Decode(bool toIdle, std::vector<ReceivedCharacter>& out) {
    const uint64_t senderHalf = receiver_.baudRate;  // a sender half bit, in time units
    const uint64_t receiverHalf = sender_.baudRate;  // a receiver half bit
    const int dataBits = receiver_.dataBits;
    const bool hasParity = receiver_.parity != kParityNone;
    const int stopIndex = 1 + dataBits + (hasParity ? 1 : 0);
    // Bit 0 is the start bit, and each sample falls at the middle of its receiver bit.
    auto sampleTime = [&](uint64_t start, int bit) { return start + receiverHalf * (2 * uint64_t(bit) + 1); };

    for (;;) {
        uint64_t index = ready_ / senderHalf;
        // After a break, the rest of the long space must not decode as more breaks, so the search
        // waits for a mark.
        if (waitForMark_) {
            while (index < Pending() && halfBits_[head_ + index] == 0) {
                ++index;
            }
            if (index == Pending() && !toIdle) {
                ready_ = index * senderHalf;
                Discard(ready_);
                return;
            }
            waitForMark_ = false;
            ready_ = std::max(ready_, index * senderHalf);
        }
        // The start bit begins where the line is at space: at once when it
        // already is, else at the next falling edge.
        while (index < Pending() && halfBits_[head_ + index] != 0) {
            ++index;
        }
        if (index >= Pending()) {
            ready_ = std::max(ready_, uint64_t(Pending()) * senderHalf);
            Discard(ready_);
            return;
        }
        const uint64_t start = std::max(ready_, index * senderHalf);
        // The stop sample is the latest of the frame; while it is unknown nothing is decoded, and
        // the search resumes from `start` later.
        if (Level(sampleTime(start, stopIndex), toIdle) < 0) {
            ready_ = start;
            Discard(ready_);
            return;
        }
        if (Level(sampleTime(start, 0), toIdle) != 0) {
            // The next search starts one receiver half bit on, past the space that was sampled.
            ready_ = sampleTime(start, 0);  // a glitch, not a start bit
            continue;
        }
        uint32_t value = 0;
        for (int bit = 0; bit < dataBits; ++bit) {
            value |= uint32_t(Level(sampleTime(start, 1 + bit), toIdle)) << bit;
        }
        ReceivedCharacter received{uint8_t(value), 0};
        int parityBit = 0;
        if (hasParity) {
            parityBit = Level(sampleTime(start, 1 + dataBits), toIdle);
            if (parityBit != ParityBit(receiver_.parity, value, dataBits)) {
                received.errors |= kErrorParity;
            }
        }
        const int stop = Level(sampleTime(start, stopIndex), toIdle);
        if (stop == 0) {
            // All bits at space, parity included, is a break, which replaces any parity error.
            if (value == 0 && parityBit == 0) {
                received.errors = kErrorBreak;  // space for the whole frame
                waitForMark_ = true;
            } else {
                received.errors |= kErrorFraming;
            }
        }
        out.push_back(received);
        // The next start bit is sought from the middle of the first stop bit, so any further stop
        // bits are not checked.
        ready_ = sampleTime(start, stopIndex);
        Discard(ready_);
    }
}

}  // namespace platform
