// Feeds arbitrary line bytes to the Zmodem header reader, in the pieces the
// input gives with time-outs between them, and checks what it promises:
// every call takes at least one byte and no more than it was given; the
// same bytes fed one at a time give the same headers, failures and garbage
// counts; a header it accepts, encoded again in its form, reads back the
// same; the garbage count stays within its limit.
//
// Input: pieces as LinePieces.h describes. After a rejected header the
// reader hunts on within the same read, as a sender's header read does;
// after a header, a cancel or a failed pad hunt a new read starts.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "LinePieces.h"
#include "comm/Status.h"
#include "xfer/ZmodemFraming.h"
#include "xfer/ZmodemHeaderReader.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Outcome {
    int result;
    int format;
    int garbage;
    ZmodemHeaderReader::Cancel cancel;
    zmodem::HeaderData data;

    bool operator==(const Outcome&) const = default;
};

// Records the attempt that has just ended and begins the next.
void Next(ZmodemHeaderReader& reader, std::vector<Outcome>& outcomes) {
    outcomes.push_back({reader.Result(), reader.Format(), reader.Garbage(), reader.CancelSeen(), reader.Data()});
    Check(reader.Garbage() <= ZmodemHeaderReader::kGarbageLimit);
    const bool rejected = reader.Result() < 0 && reader.Format() != LINK_TIMEOUT;
    if (rejected) {
        reader.Hunt();
    } else {
        reader.Start();
    }
}

// Reads `wire` whole with a fresh reader: the one header it holds.
void CheckReadsBack(const uint8_t* wire, int length, int type, const zmodem::HeaderData& data, int format) {
    ZmodemHeaderReader reader;
    reader.Start();
    reader.Feed(wire, static_cast<size_t>(length));
    if (!reader.Done()) {
        // A hex header ends at its line end, which may be all that is left.
        reader.Timeout();
    }
    Check(reader.Done() && reader.Result() == type && reader.Format() == format && reader.Data() == data);
}

void CheckEncodedAgain(const ZmodemHeaderReader& reader) {
    uint8_t wire[zmodem::kMaxHexHeader > zmodem::kMaxBinaryHeader ? zmodem::kMaxHexHeader : zmodem::kMaxBinaryHeader];
    const int type = reader.Result();
    Check(type >= 0 && type <= 0xFF);
    int length = 0;
    switch (reader.Format()) {
        case zmodem::ZHEX: length = zmodem::EncodeHexHeader(type, reader.Data(), wire); break;
        case zmodem::ZBIN: length = zmodem::EncodeBinaryHeader(type, reader.Data(), false, wire); break;
        case zmodem::ZBIN32: length = zmodem::EncodeBinaryHeader(type, reader.Data(), true, wire); break;
        default: Check(false);
    }
    CheckReadsBack(wire, length, type, reader.Data(), reader.Format());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<LinePiece> pieces = SplitLinePieces(data, size);

    std::vector<Outcome> inPieces;
    ZmodemHeaderReader reader;
    reader.Start();
    for (const LinePiece& piece : pieces) {
        size_t at = 0;
        while (at < piece.length) {
            const size_t taken = reader.Feed(piece.bytes + at, piece.length - at);
            Check(taken >= 1 && taken <= piece.length - at);
            at += taken;
            if (reader.Done()) {
                if (reader.Result() >= 0) {
                    CheckEncodedAgain(reader);
                }
                Next(reader, inPieces);
            }
        }
        if (piece.timeoutAfter) {
            reader.Timeout();
            if (reader.Done()) {
                Next(reader, inPieces);
            }
        }
    }

    std::vector<Outcome> byteByByte;
    ZmodemHeaderReader single;
    single.Start();
    for (const LinePiece& piece : pieces) {
        for (size_t i = 0; i < piece.length; ++i) {
            single.Take(piece.bytes[i]);
            if (single.Done()) {
                Next(single, byteByByte);
            }
        }
        if (piece.timeoutAfter) {
            single.Timeout();
            if (single.Done()) {
                Next(single, byteByByte);
            }
        }
    }
    Check(inPieces == byteByByte);
    return 0;
}
