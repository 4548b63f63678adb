// Feeds arbitrary line bytes to the Zmodem subpacket reader, in the pieces
// the input gives with time-outs between them, and checks what it promises:
// every call takes at least one byte and no more than it was given; no
// subpacket holds more than the buffer's capacity, and nothing is written
// beyond it; the same bytes fed one at a time give the same subpackets; a
// subpacket it accepts, encoded again, reads back the same.
//
// Input: an options byte (bit 0: CRC-16 instead of CRC-32; bits 1-7 times
// 8, plus 1: the capacity, at most 1024), then pieces as LinePieces.h
// describes. A new subpacket starts after each one that ended.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "LinePieces.h"
#include "xfer/ZmodemFraming.h"
#include "xfer/ZmodemSubpacketReader.h"

namespace {

// Guard bytes after the capacity show a write beyond it.
constexpr int kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Outcome {
    int result;
    std::vector<uint8_t> data;

    bool operator==(const Outcome&) const = default;
};

class Reading {
public:
    Reading(int capacity, bool crc32) : capacity_(capacity), crc32_(crc32), buffer_(capacity + kGuard, kGuardByte) {
        reader_.Start(buffer_.data(), capacity_, crc32_);
    }

    ZmodemSubpacketReader& Reader() { return reader_; }

    // Records the subpacket that has just ended and begins the next.
    void Next() {
        Check(reader_.Length() >= 0 && reader_.Length() <= capacity_);
        Check(std::all_of(buffer_.begin() + capacity_, buffer_.end(), [](uint8_t b) { return b == kGuardByte; }));
        outcomes_.push_back({reader_.Result(), std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + reader_.Length())});
        if (reader_.Result() >= 0) {
            CheckEncodedAgain(outcomes_.back());
        }
        reader_.Start(buffer_.data(), capacity_, crc32_);
    }

    const std::vector<Outcome>& Outcomes() const { return outcomes_; }

private:
    void CheckEncodedAgain(const Outcome& accepted) const {
        const int marker = accepted.result;
        Check(marker == zmodem::ZCRCE || marker == zmodem::ZCRCG || marker == zmodem::ZCRCQ || marker == zmodem::ZCRCW);
        uint8_t wire[zmodem::kMaxSubpacket];
        const int length = zmodem::EncodeSubpacket(accepted.data.data(), static_cast<int>(accepted.data.size()),
                                                   static_cast<uint8_t>(marker), crc32_, wire);
        std::vector<uint8_t> again(zmodem::kMaxSubpacketData);
        ZmodemSubpacketReader reader;
        reader.Start(again.data(), zmodem::kMaxSubpacketData, crc32_);
        const size_t taken = reader.Feed(wire, static_cast<size_t>(length));
        // Only the XON after ZCRCW is left over.
        Check(reader.Done() && reader.Result() == marker);
        Check(taken == static_cast<size_t>(length) - (marker == zmodem::ZCRCW ? 1 : 0));
        Check(std::equal(accepted.data.begin(), accepted.data.end(), again.begin()));
        Check(reader.Length() == static_cast<int>(accepted.data.size()));
    }

    int capacity_;
    bool crc32_;
    std::vector<uint8_t> buffer_;
    ZmodemSubpacketReader reader_;
    std::vector<Outcome> outcomes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool crc32 = (data[0] & 1) == 0;
    const int capacity = std::min((data[0] >> 1) * 8 + 1, zmodem::kMaxSubpacketData);
    const std::vector<LinePiece> pieces = SplitLinePieces(data + 1, size - 1);

    Reading inPieces(capacity, crc32);
    for (const LinePiece& piece : pieces) {
        size_t at = 0;
        while (at < piece.length) {
            const size_t taken = inPieces.Reader().Feed(piece.bytes + at, piece.length - at);
            Check(taken >= 1 && taken <= piece.length - at);
            at += taken;
            if (inPieces.Reader().Done()) {
                inPieces.Next();
            }
        }
        if (piece.timeoutAfter) {
            inPieces.Reader().Timeout();
            Check(inPieces.Reader().Done());
            inPieces.Next();
        }
    }

    Reading byteByByte(capacity, crc32);
    for (const LinePiece& piece : pieces) {
        for (size_t i = 0; i < piece.length; ++i) {
            byteByByte.Reader().Feed(piece.bytes + i, 1);
            if (byteByByte.Reader().Done()) {
                byteByByte.Next();
            }
        }
        if (piece.timeoutAfter) {
            byteByByte.Reader().Timeout();
            byteByByte.Next();
        }
    }
    Check(inPieces.Outcomes() == byteByByte.Outcomes());
    return 0;
}
