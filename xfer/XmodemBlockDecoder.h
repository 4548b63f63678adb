// Takes XMODEM blocks apart as their bytes arrive. It neither reads, writes
// nor looks at a clock: the receiver (Xmodem::ReceiveBlock) reads whatever
// the line has, feeds it here in any pieces, tells it when a wait ran out,
// and acts on each outcome: answering the sender, counting errors, polling
// for an abort and writing the file stay with the receiver. The same bytes
// give the same outcomes however they are split, so a test feeds the decoder
// directly.
//
// Every protocol decoder of the library has this shape; copy it:
//  - the state is an explicit enum held in the object, so decoding stops
//    after any byte and goes on at the next call;
//  - input comes as bytes (Feed) and as the passing of the state's time
//    limit (TimeOut; TimeLimitMs says how long the state may wait);
//  - Step handles first what overrides every state, then makes one step
//    of the state in hand (one case per state, naming the bytes it takes).
//    Here the only such event is the time running out: XMODEM's cancel
//    (CAN) counts only where a block starts, since inside a block it is
//    data. A protocol whose cancel counts anywhere tests it there too;
//  - each call ends with an Outcome for the receiver to act on, or
//    kNeedMore.
//
// A block on the line: SOH (128 data bytes) or STX (1024), the sequence
// byte, its complement, the data, then a one-byte checksum or a CRC-16 high
// byte first. The decoder checks the complement, which belongs to the
// framing; whether the sequence is the one awaited and whether the check
// matches the data are the receiver's questions.
#pragma once

#include <cstddef>
#include <cstdint>

class XmodemBlockDecoder {
public:
    static constexpr int kMaxBlockSize = 1024;

    enum class State {
        kAwaitStart,  // between blocks: SOH, STX, EOT or CAN expected
        kSequence,    // the sequence byte
        kComplement,  // 255 minus the sequence byte
        kData,        // 128 or 1024 data bytes
        kCheck,       // one checksum byte, or two CRC bytes
    };

    enum class Outcome {
        kNeedMore,  // nothing to act on yet: feed more bytes
        kBlock,     // a whole block: Sequence(), Data(), Size(), ReceivedCheck()
        kEot,       // EOT where a block should start
        kCan,       // CAN where a block should start
        kNoise,     // any other byte where a block should start
        kBroken,    // a block broke off: its complement was wrong, or the time ran out inside it
        kTimedOut,  // no block started within the time limit
    };

    // `crc`: blocks end in a CRC-16 (two bytes) rather than a checksum (one).
    // Call it between blocks.
    void SetCrc(bool crc) { checkLength_ = crc ? 2 : 1; }

    // Decodes bytes from `data` (`length` of them) until an outcome other
    // than kNeedMore or the end of the bytes. `used` tells how many bytes were
    // taken; the rest belong to what follows the outcome.
    Outcome Feed(const uint8_t* data, size_t length, size_t& used);

    // The time limit of the state in hand passed without a byte.
    Outcome TimeOut();

    // Drops a block begun: the next byte is looked at as a block start.
    void Restart() { state_ = State::kAwaitStart; }

    State CurrentState() const { return state_; }
    bool InBlock() const { return state_ != State::kAwaitStart; }
    // How long the state in hand waits for its next byte. Between blocks the
    // receiver's own wait applies (it depends on the block awaited), and this
    // gives 0.
    int TimeLimitMs() const;

    // The byte taken where a block should start (SOH or STX for a block in
    // hand or just decoded or broken off, else the byte of kEot, kCan or
    // kNoise); -1 before any.
    int StartByte() const { return startByte_; }
    // The block in hand or just decoded.
    int Sequence() const { return sequence_; }
    int Size() const { return size_; }
    const uint8_t* Data() const { return data_; }
    // The check value that ended the block, high byte first.
    uint32_t ReceivedCheck() const { return check_; }

private:
    // Input to Step: a byte 0 to 255, or kTimeOutInput.
    static constexpr int kTimeOutInput = -1;

    Outcome Step(int input);

    State state_ = State::kAwaitStart;
    int checkLength_ = 2;
    int startByte_ = -1;
    int sequence_ = 0;
    int size_ = 0;
    int filled_ = 0;       // data bytes of the block in hand so far
    int checkBytes_ = 0;   // check bytes so far
    uint32_t check_ = 0;
    uint8_t data_[kMaxBlockSize] = {};
};
