// The Zmodem header and subpacket readers as decoders: bytes and time-outs
// in, a result and log lines out, whole and split at every byte.
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "ZmodemWire.h"
#include "comm/Status.h"
#include "xfer/ZmodemHeaderReader.h"
#include "xfer/ZmodemSubpacketReader.h"

using namespace zmodem_wire;

namespace {

// What reaches a reader: bytes, or a wait that found none.
struct Silence {
    // Each wait is one Timeout call on the reader. The cases show that nine in a row leave the
    // hunt going and ten end it.
    int waits = 1;
};
using Step = std::variant<std::string, Silence>;

std::string Repeat(char c, size_t count) { return std::string(count, c); }

// ---- Header reader ---------------------------------------------------------

struct HeaderCase {
    // One header-reader case: the input steps, the expected Result and Format, the log lines in
    // the order they are written, the header value and the bytes left over.
    const char* name;
    std::vector<Step> input;
    int result;
    int format;
    std::vector<std::string> messages;
    uint32_t data = 0;       // the header data as a value, for a header read
    std::string left = "";   // bytes the reader must leave untaken
};

void PrintTo(const HeaderCase& tested, std::ostream* out) { *out << tested.name; }

// What one run of ReadHeader saw. The parameterised test compares every field except cancel.
struct HeaderOutcome {
    int result = 0;
    int format = 0;
    uint32_t data = 0;
    std::vector<std::string> messages;
    std::string left;
    ZmodemHeaderReader::Cancel cancel = ZmodemHeaderReader::Cancel::kNone;
};

// Runs `input` through a header reader, handing over bytes `piece` at a time
// (0: each step whole).
HeaderOutcome ReadHeader(const std::vector<Step>& input, size_t piece) {
    // Log lines are gathered through the callback, so a case can compare them in order.
    HeaderOutcome outcome;
    ZmodemHeaderReader reader([&](const char* text) { outcome.messages.emplace_back(text); });
    reader.Start();
    for (const Step& step : input) {
        // A silence step calls Timeout up to `waits` times, but stops as soon as the reader is
        // done.
        if (const auto* silence = std::get_if<Silence>(&step)) {
            for (int i = 0; i < silence->waits && !reader.Done(); ++i) {
                reader.Timeout();
            }
            continue;
        }
        const std::string& bytes = std::get<std::string>(step);
        size_t at = 0;
        // Feed returns how many bytes it took. With piece 1, each call offers a single byte, which
        // checks that the reader keeps its state across calls.
        while (at < bytes.size() && !reader.Done()) {
            const size_t size = piece == 0 ? bytes.size() - at : std::min(piece, bytes.size() - at);
            at += reader.Feed(reinterpret_cast<const uint8_t*>(bytes.data() + at), size);
        }
        // Whatever the reader did not take is collected; once it is done, every byte of every
        // later step also ends up here.
        outcome.left += bytes.substr(at);
    }
    EXPECT_TRUE(reader.Done());
    outcome.result = reader.Result();
    outcome.format = reader.Format();
    // The four data bytes are turned back into a value with the wire oracle's Value, the same form
    // the cases give.
    outcome.data = Value(std::string(reinterpret_cast<const char*>(reader.Data().data()), 4));
    outcome.cancel = reader.CancelSeen();
    return outcome;
}

// Cuts the header at its first carriage return, dropping the line end and anything sent after it,
// so a case can choose what follows the hex digits.
std::string HexWithoutLineEnd(int type, uint32_t data) {
    std::string header = HexHeader(type, data);
    return header.substr(0, header.find('\r'));
}

// Sets bit 7 on every byte, the way a line adding parity would.
std::string WithParity(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        out += static_cast<char>(c | 0x80);
    }
    return out;
}

// Four CANs, one short of the five that the cases treat as a cancel.
const std::string kCans4 = Repeat(ZDLE, 4);

std::vector<HeaderCase> HeaderCases() {
    // Flipping bit 0 of the last byte makes the CRC-32 check fail, while the frame still has its
    // full length.
    std::string badCrc32 = BinaryHeader(ZDATA, 0x1000, true);
    badCrc32.back() ^= 0x01;
    // Four leading bytes, two type digits and eight data digits put the CRC-16 digits at indices
    // 14 to 17, so this flips the last CRC digit between '0' and '1'.
    std::string badHexCrc = HexHeader(ZACK, 5);
    badHexCrc[17] = badHexCrc[17] == '0' ? '1' : '0';
    // In the first case, the reader stops at the line feed and leaves the XON that follows, plus
    // "next". In the garbage-limit case, the hunt ends on the 2048th byte of garbage and leaves
    // only the final 'z'.
    return {
        {"HexHeaderEndsAtItsLineFeed", {HexHeader(ZRINIT, 0x27000000) + "next"}, ZRINIT, 'B', {}, 0x27000000,
         std::string(1, XON) + "next"},
        {"HexHeaderWithUpperCaseDigitsIsRejected", {HexHeader(ZRPOS, 0xAB, true)}, XFER_GENERAL_ERROR, 'B', {}, 0,
         HexHeader(ZRPOS, 0xAB, true).substr(7)},
        {"HexHeaderFollowedByOtherThanLineEndIsRejected", {HexWithoutLineEnd(ZACK, 7) + "x"}, XFER_GENERAL_ERROR,
         'B', {}, 7},
        {"HexHeaderWithoutLineEndStandsAfterTheWait", {HexWithoutLineEnd(ZACK, 7), Silence{}}, ZACK, 'B', {}, 7},
        {"HexHeaderWithBadCrc", {badHexCrc}, XFER_GENERAL_ERROR, 'B', {"ReadHexFrameHeaderData: bad CRC-16"}, 5,
         "\r\n"},
        {"HexHeaderIgnoresParityAndFlowControl",
         {"**\x18" "B" + WithParity(HexHeader(ZRPOS, 0x1234).substr(4, 6)) + "\x11\x13" +
          HexHeader(ZRPOS, 0x1234).substr(10)},
         ZRPOS, 'B', {}, 0x1234, std::string(1, XON)},
        {"BinaryHeaderWithCrc16", {BinaryHeader(ZDATA, 0x12345678, false)}, ZDATA, 'A', {}, 0x12345678},
        {"BinaryHeaderWithCrc32AndEscapedData", {BinaryHeader(ZDATA, 0x8D131118, true)}, ZDATA, 'C', {},
         0x8D131118},
        {"BinaryHeaderWithBadCrc32", {badCrc32}, XFER_GENERAL_ERROR, 'C', {"ReadBinaryHeaderData: bad CRC-32"},
         0x1000},
        {"GarbageBeforeThePadIsPassedOver", {"abc\r\n" + HexHeader(ZFIN)}, ZFIN, 'B', {}},
        {"GarbageAfterThePadStartsTheHuntAgain", {"*x*" + HexHeader(ZFIN)}, ZFIN, 'B', {}},
        {"FourCansThenACharacterDoNotCancel", {kCans4 + "x" + HexHeader(ZFIN)}, ZFIN, 'B', {}},
        {"FiveCansCancel", {kCans4 + Repeat(ZDLE, 1) + "rest"}, XFER_REMOTE_CANCEL, LINK_TIMEOUT,
         {"GetPad: Remote end sent 5-CAN"}, 0, "rest"},
        {"FiveCansInsideABinaryHeaderCancel", {"*\x18" "C\x05" + Repeat(ZDLE, 5)}, XFER_REMOTE_CANCEL, 'C',
         {"ReadByte: Remote end sent 5-CAN"}},
        {"TenSilentSecondsEndTheHunt", {Silence{10}}, LINK_TIMEOUT, LINK_TIMEOUT,
         {"GetPad: timeout on ZPAD", "ReadFrameHeader: Header Type <-802>"}},
        {"NineSilentSecondsDoNot", {Silence{9}, HexHeader(ZFIN)}, ZFIN, 'B', {}},
        {"GarbageRestartsTheSilenceCount", {Silence{9}, "x", Silence{9}, HexHeader(ZFIN)}, ZFIN, 'B', {}},
        {"SilenceAfterThePad", {"**", Silence{}}, LINK_TIMEOUT, LINK_TIMEOUT,
         {"GetHeaderType: error char -802", "ReadFrameHeader: Header Type <-802>"}},
        {"UnknownFormatLetter", {"**\x18Z"}, XFER_GENERAL_ERROR, 'Z', {"ReadFrameHeader: Header Type Z"}},
        {"GarbageLimitEndsTheHunt", {Repeat('x', 2047) + "yz"}, LINK_TIMEOUT, LINK_TIMEOUT,
         {"GetPad: incoming garbage", "GetPad: incoming garbage", "GetPad: incoming garbage",
          "GetPad: incoming garbage", "GetPad: Exceeded garbage count", "ReadFrameHeader: Header Type <-802>"},
         0, "z"},
        {"BinaryHeaderCutShortTimesOut", {"*\x18" "A\x0a\x01", Silence{}}, LINK_TIMEOUT, 'A', {}},
    };
}

class HeaderReader : public testing::TestWithParam<HeaderCase> {};

// Each case runs twice, once whole and once a byte at a time, and both runs must agree on every
// checked field.
TEST_P(HeaderReader, GivesTheSameOutcomeWholeAndByteByByte) {
    const HeaderCase& c = GetParam();
    for (size_t piece : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(piece == 0 ? "whole" : "byte by byte");
        const HeaderOutcome outcome = ReadHeader(c.input, piece);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.format, c.format);
        EXPECT_EQ(outcome.messages, c.messages);
        // Data is compared only for a header that was read, or for a failure whose case names a
        // value; other failures may leave any data behind.
        if (c.result >= 0 || c.data != 0) {
            EXPECT_EQ(outcome.data, c.data);
        }
        EXPECT_EQ(outcome.left, c.left);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderReader, testing::ValuesIn(HeaderCases()),
                         [](const testing::TestParamInfo<HeaderCase>& tested) { return tested.param.name; });

// Garbage counts bytes passed over while hunting. Hunt keeps the count, so "xx" before the failed
// header and "yy" before ZFIN add up to 4, and only Start sets it back to 0.
TEST(HeaderReaderGarbage, SpansEveryAttemptOfOneRead) {
    ZmodemHeaderReader reader;
    reader.Start();
    const std::string bad = "xx*\x18Q";
    reader.Feed(reinterpret_cast<const uint8_t*>(bad.data()), bad.size());
    ASSERT_TRUE(reader.Done());
    EXPECT_EQ(reader.Result(), XFER_GENERAL_ERROR);
    reader.Hunt();
    const std::string more = "yy" + HexHeader(ZFIN);
    reader.Feed(reinterpret_cast<const uint8_t*>(more.data()), more.size());
    EXPECT_EQ(reader.Result(), ZFIN);
    EXPECT_EQ(reader.Garbage(), 4);
    reader.Start();
    EXPECT_EQ(reader.Garbage(), 0);
}

// ---- Subpacket reader ------------------------------------------------------

struct SubpacketOutcome {
    // Result, decoded data, log lines and the total number of bytes the reader took.
    int result = 0;
    std::string data;
    std::vector<std::string> messages;
    size_t taken = 0;
};

// Feeds `bytes` to a subpacket reader in two pieces, split at `split`, then
// reports `silences` waits that found nothing.
SubpacketOutcome ReadSubpacket(const std::string& bytes, bool crc32, size_t split, int silences = 0) {
    // The buffer is 1024 bytes; a subpacket that needs more ends with LINK_BUFFER_FULL.
    SubpacketOutcome outcome;
    uint8_t buffer[1024];
    ZmodemSubpacketReader reader([&](const char* text) { outcome.messages.emplace_back(text); });
    reader.Start(buffer, sizeof buffer, crc32);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    outcome.taken = reader.Feed(data, split);
    // The second piece is offered only if the reader still wants bytes and took the whole first
    // piece, so `taken` shows where the reader stopped.
    if (!reader.Done() && outcome.taken == split) {
        outcome.taken += reader.Feed(data + split, bytes.size() - split);
    }
    for (int i = 0; i < silences && !reader.Done(); ++i) {
        reader.Timeout();
    }
    EXPECT_TRUE(reader.Done());
    outcome.result = reader.Result();
    // Length tells how much of the buffer holds decoded data.
    outcome.data.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(reader.Length()));
    return outcome;
}

// 700 bytes: the values 0 to 255 twice, then 0 to 187, so every value that needs escaping appears,
// including next to another.
std::string EveryByteValue() {
    std::string bytes;
    for (int round = 0; round < 3; ++round) {
        for (int value = 0; value < 256; ++value) {
            bytes += static_cast<char>(value);
        }
    }
    return bytes.substr(0, 700);
}

TEST(SubpacketReader, EveryByteValueArrivesWhateverTheSplit) {
    const std::string data = EveryByteValue();
    for (bool crc32 : {true, false}) {
        for (char marker : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW}) {
            const std::string wire = Subpacket(data, marker, crc32) + "after";
            // Every split point, from 0 to the full length, is tried, including splits inside
            // escapes and inside the CRC.
            for (size_t split = 0; split <= wire.size(); ++split) {
                const SubpacketOutcome outcome = ReadSubpacket(wire, crc32, split);
                ASSERT_EQ(outcome.result, marker) << "crc32 " << crc32 << " split " << split;
                ASSERT_EQ(outcome.data, data);
                // The reader stops after the CRC and leaves the five bytes of "after"; after a
                // ZCRCW it leaves one more byte that follows the CRC.
                ASSERT_EQ(outcome.taken, wire.size() - (marker == ZCRCW ? 6 : 5)) << "split " << split;
            }
        }
    }
}

// ZDLE 'l' and ZDLE 'm' stand for 0x7f and 0xff, and ZDLE 'k' ends the subpacket as ZCRCW. The
// CRC-32 covers the decoded data plus the 'k'.
TEST(SubpacketReader, TakesTheDelAndFfEscapes) {
    const std::string wire = std::string("a\x18lb\x18m") + "\x18" "k";
    std::string check = Data(Crc32Of(std::string("a\x7f" "b\xff") + 'k'));
    const SubpacketOutcome outcome = ReadSubpacket(wire + Escape(check), true, wire.size());
    EXPECT_EQ(outcome.result, ZCRCW);
    EXPECT_EQ(outcome.data, "a\x7f" "b\xff");
}

// A subpacket the reader must reject, with the Timeout calls to make after feeding, and the
// expected result and log lines.
struct BadSubpacket {
    const char* name;
    std::string wire;
    bool crc32;
    int silences;
    int result;
    std::vector<std::string> messages;
};

void PrintTo(const BadSubpacket& tested, std::ostream* out) { *out << tested.name; }

class SubpacketFailure : public testing::TestWithParam<BadSubpacket> {};

// Result and log lines must not depend on where the input is split.
TEST_P(SubpacketFailure, IsReportedWhateverTheSplit) {
    const BadSubpacket& c = GetParam();
    for (size_t split = 0; split <= c.wire.size(); ++split) {
        const SubpacketOutcome outcome = ReadSubpacket(c.wire, c.crc32, split, c.silences);
        ASSERT_EQ(outcome.result, c.result) << "split " << split;
        ASSERT_EQ(outcome.messages, c.messages) << "split " << split;
    }
}

std::vector<BadSubpacket> BadSubpackets() {
    // Byte 3 of "payload" is 'l', and XOR 0x20 turns it into 'L', so the data, not the CRC, is
    // damaged.
    std::string badCrc32 = Subpacket("payload", ZCRCG, true);
    badCrc32[3] ^= 0x20;
    // Only the last CRC-16 byte changes. The expected log list for this case is empty.
    std::string badCrc16 = Subpacket("payload", ZCRCG, false);
    badCrc16.back() ^= 0x01;
    const std::string full(1024, 'x');
    return {
        {"DamagedDataFailsCrc32", badCrc32, true, 0, XFER_GENERAL_ERROR, {"ReadCrc32: bad CRC-32"}},
        {"DamagedCrc16", badCrc16, false, 0, XFER_GENERAL_ERROR, {}},
        // The two bytes after the CRC-16 (the next header's pad) complete
        // the four a CRC-32 takes.
        {"Crc16TakenForCrc32", Subpacket("payload", ZCRCG, false) + "**", true, 0, XFER_GENERAL_ERROR,
         {"ReadCrc32: bad CRC-32"}},
        {"MoreThan1024Bytes", Subpacket(full + "y", ZCRCG, true), true, 0, LINK_BUFFER_FULL, {}},
        {"ZdleAndFourCansCancel", "abc" + Repeat(ZDLE, 5), true, 0, XFER_REMOTE_CANCEL,
         {"ReadByte: Remote end sent 5-CAN"}},
        {"SilenceInsideTheData", "abc", true, 1, LINK_TIMEOUT, {}},
        {"SilenceBeforeTheCrc", "abc\x18i", true, 1, LINK_TIMEOUT, {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, SubpacketFailure, testing::ValuesIn(BadSubpackets()),
                         [](const testing::TestParamInfo<BadSubpacket>& tested) { return tested.param.name; });

TEST(SubpacketReader, FourCansAfterZdleThenADataByteDoNotCancel) {
    // ZDLE, three more CANs, then 'X' (0x18 escaped): one CAN byte of data.
    const std::string wire = Repeat(ZDLE, 4) + "X" + std::string("\x18i");
    // The CRC-32 covers the one decoded CAN and the ZCRCG marker.
    const std::string check = Data(Crc32Of(std::string("\x18") + ZCRCG));
    const SubpacketOutcome outcome = ReadSubpacket(wire + Escape(check), true, 0);
    EXPECT_EQ(outcome.result, ZCRCG);
    EXPECT_EQ(outcome.data, "\x18");
}

TEST(SubpacketReader, A1024ByteSubpacketFits) {
    // Every byte is a ZDLE that goes out escaped, so the wire carries twice the data. Splitting at
    // 1000 cuts inside that data, and 1024 decoded bytes exactly fill the buffer.
    const std::string full(1024, '\x18');
    const SubpacketOutcome outcome = ReadSubpacket(Subpacket(full, ZCRCW, true), true, 1000);
    EXPECT_EQ(outcome.result, ZCRCW);
    EXPECT_EQ(outcome.data, full);
}

}  // namespace

// Flow control on the way (or the XON after a hex header's line end) puts
// plain XON and XOFF, with or without bit 7, anywhere in a subpacket or a
// binary header: among the data, after a ZDLE, among the CRC bytes. Taking
// them for data failed every subpacket that followed a hex header.
std::string WithFlowControl(const std::string& wire) {
    // A flow-control byte is inserted after every byte whose index is a multiple of 3 and after
    // every ZDLE, chosen by index modulo 4. Index 0, for example, gets 0x11.
    static const std::string kFlow = "\x11\x13\x91\x93";
    std::string out;
    for (size_t i = 0; i < wire.size(); ++i) {
        out += wire[i];
        if (i % 3 == 0 || wire[i] == ZDLE) {
            out += kFlow[i % kFlow.size()];
        }
    }
    return out;
}

TEST(SubpacketReader, PassesOverPlainFlowControl) {
    const std::string data = EveryByteValue();
    for (bool crc32 : {true, false}) {
        // The leading XON is what follows a hex header's line end. Splits 0, 1 and 7 land before,
        // on, and past that XON.
        const std::string wire = std::string(1, XON) + WithFlowControl(Subpacket(data, ZCRCQ, crc32));
        for (size_t split : {size_t{0}, size_t{1}, size_t{7}}) {
            const SubpacketOutcome outcome = ReadSubpacket(wire, crc32, split);
            EXPECT_EQ(outcome.result, ZCRCQ) << "crc32 " << crc32 << " split " << split;
            EXPECT_EQ(outcome.data, data);
        }
    }
}

TEST(HeaderReaderFlowControl, IsPassedOverInsideBinaryHeaders) {
    for (bool crc32 : {true, false}) {
        // The bytes 0x13, 0x91, 0x18 and 0x11 of this value go out escaped, so flow-control bytes
        // also land after ZDLEs inside the header data.
        const std::string header = BinaryHeader(ZDATA, 0x13911811, crc32);
        // The pad, ZDLE and format letter stay together; the rest takes
        // flow control between its bytes.
        const HeaderOutcome outcome = ReadHeader({header.substr(0, 3) + WithFlowControl(header.substr(3))}, 0);
        EXPECT_EQ(outcome.result, ZDATA) << "crc32 " << crc32;
        EXPECT_EQ(outcome.data, 0x13911811u);
    }
}
