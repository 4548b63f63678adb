// The XMODEM block decoder fed byte streams whole, split in two at every
// byte, and one byte at a time: the outcomes must not depend on the split.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "XmodemWire.h"
#include "xfer/Checksum.h"
#include "xfer/XmodemBlockDecoder.h"

using namespace xmodem_wire;
using Outcome = XmodemBlockDecoder::Outcome;

namespace {

// One line per outcome: "block SEQ SIZE ok|bad" (whether the check received
// is the check of the data received), "eot", "can", "noise XX", "broken",
// "timeout".
std::string Describe(const XmodemBlockDecoder& decoder, Outcome outcome, bool crc) {
    // Sixty-four bytes hold the longest line, "block SEQ SIZE bad", with room for any int sequence
    // and unsigned size.
    char text[64];
    switch (outcome) {
        case Outcome::kBlock: {
            const auto size = static_cast<unsigned>(decoder.Size());
            // The check is computed again over the decoded data with the mode's algorithm,
            // starting from 0, and compared with the check that arrived. A damaged data byte or a
            // damaged check byte therefore still yields kBlock, but described as "bad".
            const uint32_t check = crc ? Crc16().Compute(decoder.Data(), size, 0)
                                       : Checksum8().Compute(decoder.Data(), size, 0);
            std::snprintf(text, sizeof text, "block %d %u %s", decoder.Sequence(), size,
                          check == decoder.ReceivedCheck() ? "ok" : "bad");
            return text;
        }
        case Outcome::kEot: return "eot";
        case Outcome::kCan: return "can";
        case Outcome::kNoise: std::snprintf(text, sizeof text, "noise %02X", decoder.StartByte()); return text;
        case Outcome::kBroken: return "broken";
        case Outcome::kTimedOut: return "timeout";
        // kNeedMore falls through to "need more", which FeedPiece never records because it only
        // describes real outcomes.
        case Outcome::kNeedMore: break;
    }
    return "need more";
}

// Feeds `piece` whole, and whatever Feed leaves after an outcome again.
void FeedPiece(XmodemBlockDecoder& decoder, const std::string& piece, bool crc, std::vector<std::string>& seen) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
    size_t offset = 0;
    while (offset < piece.size()) {
        size_t used = 0;
        // Feed reports in `used` how many bytes it consumed up to its outcome. The loop feeds the
        // rest of the piece again, so one piece can yield several outcomes.
        const Outcome outcome = decoder.Feed(bytes + offset, piece.size() - offset, used);
        // A Feed that consumed nothing would leave offset unchanged and loop for ever.
        ASSERT_GT(used, 0u);
        offset += used;
        if (outcome != Outcome::kNeedMore) {
            seen.push_back(Describe(decoder, outcome, crc));
        } else {
            // kNeedMore is accepted only once the whole piece is consumed. Stopping early without
            // an outcome would drop the bytes left in the piece.
            ASSERT_EQ(offset, piece.size()) << "stopped without an outcome";
        }
    }
}

std::vector<std::string> Decode(const std::vector<std::string>& pieces, bool crc) {
    // A fresh decoder for each decode keeps state from one split out of the next.
    XmodemBlockDecoder decoder;
    decoder.SetCrc(crc);
    std::vector<std::string> seen;
    for (const std::string& piece : pieces) {
        FeedPiece(decoder, piece, crc, seen);
    }
    return seen;
}

struct StreamCase {
    const char* name;
    bool crc;
    std::string stream;
    std::vector<std::string> outcomes;
};

// Names the case in test listings.
void PrintTo(const StreamCase& tested, std::ostream* out) { *out << tested.name; }

class XmodemBlockDecoderStream : public testing::TestWithParam<StreamCase> {};

TEST_P(XmodemBlockDecoderStream, SameOutcomesHoweverTheBytesAreSplit) {
    const StreamCase& c = GetParam();
    EXPECT_EQ(Decode({c.stream}, c.crc), c.outcomes) << "whole";
    // Every split leaves both halves non-empty: a stream of n bytes gets n-1 two-piece decodes.
    // ASSERT stops at the first failing split.
    for (size_t split = 1; split < c.stream.size(); ++split) {
        ASSERT_EQ(Decode({c.stream.substr(0, split), c.stream.substr(split)}, c.crc), c.outcomes)
            << "split at byte " << split;
    }
    std::vector<std::string> single;
    // One-byte pieces make every Feed call see a single byte, so each state transition is crossed
    // between calls.
    for (const char byte : c.stream) {
        single.emplace_back(1, byte);
    }
    EXPECT_EQ(Decode(single, c.crc), c.outcomes) << "one byte at a time";
}

std::string WithByte(std::string block, size_t at, char value) {
    block[at] = value;
    return block;
}

// 40 CAN + 40 EOT + 48 SOH is exactly 128 bytes, one full short block of data that looks like
// control bytes.
const std::string kControlBytes = std::string(40, CAN) + std::string(40, EOT) + std::string(48, SOH);

// A block is laid out as start byte, sequence, complement, data, check. So in the checksum case
// byte 131 (3 + 128) is the check, and byte 60 of the damaged case lies in the data. In {SOH, 1,
// 0} the third byte does not complement sequence 1. 'x' shows as noise 78.
INSTANTIATE_TEST_SUITE_P(
    Streams, XmodemBlockDecoderStream,
    testing::Values(
        StreamCase{"BlocksOfBothSizesThenEot", true,
                   Block(1, Pattern(128, 1)) + Block(2, Pattern(1024, 2), 1024) + EOT,
                   {"block 1 128 ok", "block 2 1024 ok", "eot"}},
        StreamCase{"ChecksumBlocks", false, Block(1, Pattern(100), 128, false) + Block(2, "", 1024, false),
                   {"block 1 128 ok", "block 2 1024 ok"}},
        StreamCase{"ControlBytesInsideDataAreData", true, Block(7, kControlBytes) + CAN,
                   {"block 7 128 ok", "can"}},
        StreamCase{"SequenceBytesWrap", true, Block(255, "a") + Block(0, "b"), {"block 255 128 ok", "block 0 128 ok"}},
        StreamCase{"DamagedDataIsStillABlock", true, WithByte(Block(3, Pattern(128)), 60, 'x') + Block(3, "y"),
                   {"block 3 128 bad", "block 3 128 ok"}},
        StreamCase{"DamagedCheck", false, WithByte(Block(1, "z", 128, false), 131, '\x55'), {"block 1 128 bad"}},
        StreamCase{"BrokenComplementThenABlock", true, std::string{SOH, 1, 0} + Block(1, "q"),
                   {"broken", "block 1 128 ok"}},
        StreamCase{"ControlBytesBetweenBlocks", true, std::string("x") + CAN + CAN + EOT + EOT + '\xff',
                   {"noise 78", "can", "can", "eot", "eot", "noise FF"}}),
    [](const testing::TestParamInfo<StreamCase>& tested) { return tested.param.name; });

// The time running out overrides every state: between blocks it is a
// time-out, inside a block the block is broken and the next one decodes.
TEST(XmodemBlockDecoderTest, TimeOutAtEveryByteOfABlock) {
    // The time-out is tried after every prefix length of one CRC block, from nothing fed up to all
    // but the last byte.
    const std::string block = Block(9, Pattern(128));
    for (size_t at = 0; at < block.size(); ++at) {
        SCOPED_TRACE("time-out after " + std::to_string(at) + " bytes");
        XmodemBlockDecoder decoder;
        std::vector<std::string> seen;
        FeedPiece(decoder, block.substr(0, at), true, seen);
        ASSERT_TRUE(seen.empty());
        // The expected limit is 0 with nothing fed. It is 4000 ms while inside the 128 data bytes
        // (offsets 3 to 130) and 1000 ms in the header or check. For example, at=2 gives 1000,
        // at=50 gives 4000 and at=131 gives 1000.
        const int expectedLimit = at == 0 ? 0 : at >= 3 && at < 3 + 128 ? 4000 : 1000;
        EXPECT_EQ(decoder.TimeLimitMs(), expectedLimit);
        // TimeOut is called directly, in place of the clock running out, and its outcome is
        // recorded like a fed one.
        seen.push_back(Describe(decoder, decoder.TimeOut(), true));
        // Feeding the whole block again shows the time-out left the decoder waiting for a new
        // start byte.
        FeedPiece(decoder, block, true, seen);
        EXPECT_EQ(seen, (std::vector<std::string>{at == 0 ? "timeout" : "broken", "block 9 128 ok"}));
    }
}

TEST(XmodemBlockDecoderTest, CheckLengthFollowsTheModeBetweenBlocks) {
    XmodemBlockDecoder decoder;
    std::vector<std::string> seen;
    FeedPiece(decoder, Block(1, "crc"), true, seen);
    // The mode changes only between blocks. The check length of the next block follows it: two CRC
    // bytes, then one checksum byte, then two again.
    decoder.SetCrc(false);
    FeedPiece(decoder, Block(2, "sum", 128, false), false, seen);
    decoder.SetCrc(true);
    FeedPiece(decoder, Block(3, "crc again"), true, seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"block 1 128 ok", "block 2 128 ok", "block 3 128 ok"}));
}

}  // namespace
