// Kermit packets: the block check, built packets against the wire oracle,
// and the resumable reader fed line bytes and time-outs, hostile lengths
// included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KermitWire.h"
#include "xfer/KermitPacket.h"

using kermit::KermitPacketReader;
using Result = KermitPacketReader::Result;

namespace {

// C-Kermit's S packet in its basic settings, as it crossed a pty.
const std::string kCKermitInit = std::string("\x01") + "9 S~/ @-#Y1 2! ~0___B\"U1@;" + "\r";

// Feeds `bytes`; the results in order, one letter each (m more, P packet,
// B bad, T timed out). With `timeOuts`, a '\xff' in `bytes` stands for a
// read that timed out.
std::string Feed(KermitPacketReader& reader, const std::string& bytes, bool timeOuts = true) {
    std::string results;
    for (char c : bytes) {
        const int value = timeOuts && c == '\xff' ? KermitPacketReader::kTimeout : static_cast<unsigned char>(c);
        switch (reader.Feed(value)) {
            case Result::kMore: results += 'm'; break;
            case Result::kPacket: results += 'P'; break;
            case Result::kBad: results += 'B'; break;
            case Result::kTimedOut: results += 'T'; break;
        }
    }
    return results;
}

TEST(KermitPacket, BuildsWhatTheOracleBuilds) {
    uint8_t out[kermit::kPacketBufferSize];
    for (const std::string& data : {std::string(), std::string("~* @-#N1~"), std::string(91, 'x')}) {
        for (int number : {0, 1, 63, 64, 1000}) {
            int check = -1;
            const int length = kermit::BuildPacket(out, number, 'D', reinterpret_cast<const uint8_t*>(data.data()),
                                                   static_cast<int>(data.size()), '\r', check);
            const std::string expected = kermit_wire::Packet(number, 'D', data);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(length)), expected);
            EXPECT_EQ(kermit::ToChar(check), expected[expected.size() - 2]);
        }
    }
}

TEST(KermitPacket, ReadsAPacketAPeerSent) {
    KermitPacketReader reader;
    reader.Start(10, false);
    const std::string results = Feed(reader, kCKermitInit);
    EXPECT_EQ(results, std::string(kCKermitInit.size() - 2, 'm') + "Pm");
    EXPECT_EQ(reader.Type(), 'S');
    EXPECT_EQ(reader.Seq(), 0);
    EXPECT_EQ(reader.DataCount(), 22);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.Data())), "~/ @-#Y1 2! ~0___B\"U1@");
}

struct ReadCase {
    const char* name;
    std::string bytes;    // '\xff' stands for a read that timed out
    int timeUnits;
    bool sevenBit;
    std::string results;  // see Feed
};

class KermitPacketRead : public testing::TestWithParam<ReadCase> {};

TEST_P(KermitPacketRead, FindsWhatTheBytesHold) {
    const ReadCase& c = GetParam();
    KermitPacketReader reader;
    reader.Start(c.timeUnits, c.sevenBit);
    EXPECT_EQ(Feed(reader, c.bytes), c.results);
}

std::string WithParity(const std::string& packet) {
    std::string out;
    for (char c : packet) {
        const int ones = __builtin_popcount(static_cast<unsigned char>(c));
        out += static_cast<char>(ones % 2 != 0 ? c | 0x80 : c);
    }
    return out;
}

const std::string kAck = kermit_wire::Packet(5, 'Y');  // SOH # % Y check CR

INSTANTIATE_TEST_SUITE_P(
    Cases, KermitPacketRead,
    testing::Values(
        ReadCase{"NoiseBeforeSohIsDropped", "xyz\r" + kAck.substr(0, 5), 10, false, "mmmmmmmmP"},
        ReadCase{"WrongCheckIsBad", kAck.substr(0, 4) + "!", 10, false, "mmmmB"},
        ReadCase{"LenBelowTheShortestPacket", "\x01\"", 10, false, "mB"},
        ReadCase{"LenAboveTheLongest", "\x01\x7f" + std::string(200, 'x'), 10, false,
                 "mB" + std::string(200, 'm')},
        ReadCase{"LenWithBitSeven", "\x01\xfe" + std::string(10, 'x'), 10, false, "mB" + std::string(10, 'm')},
        ReadCase{"CrBeforeTheEnd", "\x01(!Dab\r", 10, false, "mmmmmmB"},
        ReadCase{"SohRestartsABrokenPacket", "\x01(!Dab" + kAck.substr(0, 5), 10, false, "mmmmmmmmmmP"},
        ReadCase{"TimeUnitsRunOutBeforeSoh", "\xff\xff\xff", 3, false, "mmT"},
        ReadCase{"TimeZeroNeverRunsOut", std::string(500, '\xff') + kAck.substr(0, 5), 0, false,
                 std::string(504, 'm') + "P"},
        ReadCase{"ATimeOutInsideAPacketEndsIt", "\x01#\xff", 10, false, "mmT"},
        ReadCase{"ParityIsClearedOnASevenBitLine", WithParity(kAck.substr(0, 5)), 10, true, "mmmmP"},
        ReadCase{"ParityBreaksAnEightBitLine", WithParity(kAck.substr(0, 5)), 1, false, "mmmmm"}),
    [](const testing::TestParamInfo<ReadCase>& tested) { return std::string(tested.param.name); });

TEST(KermitPacket, EveryLengthCharacterEndsInOneBadPacket) {
    // Each LEN character, followed by more characters than any packet holds
    // (none of them a valid check): a LEN out of range is refused at once,
    // any other ends in a wrong check (an SOH as LEN starts the packet again,
    // its LEN then a 'z'); the reader never writes past its
    // buffer (the sanitizer build watches the writes).
    KermitPacketReader reader;
    for (int len = 0; len < 256; ++len) {
        reader.Start(1, false);
        std::string bytes = "\x01";
        bytes += static_cast<char>(len);
        bytes += std::string(300, 'z');
        const std::string results = Feed(reader, bytes, false);
        EXPECT_EQ(results.find_first_not_of('m'), results.find('B')) << "LEN " << len;
        EXPECT_EQ(results.find_first_not_of('m', results.find('B') + 1), std::string::npos) << "LEN " << len;
        if (len < '#' || len > '~') {
            EXPECT_EQ(results.find('B'), len == 1 ? 92u : 1u) << "LEN " << len;
        }
    }
}

}  // namespace
