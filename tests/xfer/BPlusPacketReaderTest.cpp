// The B+ packet reader as a decoder: byte streams in, events out, the same
// events whether a stream comes whole or split at any byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BPlusWire.h"
#include "xfer/BPlusPacketReader.h"

namespace {

using Event = BPlusPacketReader::Event;
using namespace bplus_wire;

// events lists what must come out, in order; timeOutAtEnd asks the reader for a time-out after the
// last byte. method, limit and strip go to Configure and afterPacketLead goes to Begin.
struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> events;
    bool timeOutAtEnd = false;
    int method = 0;
    int limit = 1025;
    bool strip = false;
    bool afterPacketLead = false;
};

// Names the case in test listings.
void PrintTo(const Case& tested, std::ostream* out) { *out << tested.name; }

// The digit and the data are read from the reader at the moment of the event, so this must run
// before the next Feed changes them.
std::string Describe(Event event, const BPlusPacketReader& reader) {
    switch (event) {
        case Event::kNeedMore: return "more";
        case Event::kDle: return "dle";
        case Event::kAck: return "ack " + std::to_string(reader.Digit());
        case Event::kWait: return "wait";
        case Event::kNak: return "nak";
        case Event::kEnquiry: return "enq";
        case Event::kEarlyEtx: return "early etx";
        case Event::kPacketStart: return "start";
        case Event::kPacket:
            return "packet " + std::to_string(reader.Digit()) + " " +
                   std::string(reinterpret_cast<const char*>(reader.Data()), static_cast<size_t>(reader.Length()));
        case Event::kBadCheck: return "bad crc";
        case Event::kBadChecksum: return "bad checksum";
        case Event::kOverflow: return "overflow";
        case Event::kQuiet: return "quiet";
        case Event::kQuietAfterDle: return "quiet after dle";
        case Event::kBrokenHeader: return "broken header";
        case Event::kBrokenPacket: return "broken packet";
    }
    return "?";
}

// Feeds `bytes` in two pieces, split at `split`, and lists the events.
std::vector<std::string> Decode(const Case& c, size_t split) {
    // The storage is larger than the 1025-byte default limit, so only the case's own limit can cut
    // a packet short.
    std::vector<uint8_t> storage(1100);
    BPlusPacketReader reader(storage.data(), static_cast<int>(storage.size()));
    reader.Configure(c.method, c.limit, c.strip);
    reader.Begin(c.afterPacketLead);
    std::vector<std::string> events;
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    // A split of 0 or of the full length leaves one piece empty, so the stream is also fed whole.
    for (auto [from, to] : {std::pair{size_t{0}, split}, std::pair{split, c.bytes.size()}}) {
        while (from < to) {
            size_t used = 0;
            const Event event = reader.Feed(data + from, to - from, used);
            // Each Feed must take at least one byte; otherwise this loop would never end.
            EXPECT_GT(used, 0u);
            from += used;
            // Need-more events are left out, so pieces that only add need-more do not change the
            // list.
            if (event != Event::kNeedMore) {
                events.push_back(Describe(event, reader));
            }
        }
    }
    if (c.timeOutAtEnd) {
        events.push_back(Describe(reader.TimeOut(), reader));
    }
    // After a time-out the reader must be back between packets.
    EXPECT_TRUE(reader.BetweenPackets() || !c.timeOutAtEnd);
    return events;
}

class BPlusPacketReaderTest : public testing::TestWithParam<Case> {};

TEST_P(BPlusPacketReaderTest, SameEventsWholeAndSplitAtEveryByte) {
    const Case& c = GetParam();
    // Every split from 0 up to and including the length is tried.
    for (size_t split = 0; split <= c.bytes.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        EXPECT_EQ(Decode(c, split), c.events);
    }
}

// Flips the lowest bit of one byte; at the positions used, that is a data byte, so the check no
// longer agrees.
std::string Corrupted(std::string wire, size_t at) {
    wire[at] = static_cast<char>(wire[at] ^ 0x01);
    return wire;
}

// 'N' followed by all 64 control codes, 0x00 to 0x1F and 0x80 to 0x9F. It is sent with every
// control masked, and each code must come back as it was.
const std::string kAllControls = [] {
    std::string bytes = "N";
    for (int c = 0; c < 0x20; ++c) {
        bytes += static_cast<char>(c);
    }
    for (int c = 0x80; c < 0xA0; ++c) {
        bytes += static_cast<char>(c);
    }
    return bytes;
}();

Quoting Everything() {
    Quoting quoting;
    quoting.everything = true;
    return quoting;
}

// In Overflow and PacketAtTheLimit the limit is 4: "N1234" is five bytes and too long, and "N123"
// fits exactly. With strip on, 0x90 reads as 0x10, DLE, and 0xB3 as '3', so together they form an
// ack. StartAfterPacketLead drops the first two bytes, and Begin(true) starts as if they had been
// read.
INSTANTIATE_TEST_SUITE_P(
    Streams, BPlusPacketReaderTest,
    testing::Values(
        Case{"Ack", Ack(3), {"dle", "ack 3"}},
        Case{"Wait", {DLE, ';'}, {"dle", "wait"}},
        Case{"RequestsBetweenPackets", {NAK, ENQ, ETX}, {"nak", "enq", "early etx"}},
        Case{"NoiseIsPassedOver", std::string("hello") + DLE + 'x' + "!", {"dle"}},
        Case{"EnqAfterDle", {DLE, ENQ}, {"dle", "enq"}},
        Case{"ChecksumPacket", Packet(1, "A"), {"dle", "start", "packet 1 A"}},
        Case{"Crc16Packet", Packet(4, "TDBfile.txt", 1), {"dle", "start", "packet 4 TDBfile.txt"}, false, 1},
        Case{"ReflectedCrcPacket", Packet(5, "Nxyz", 2), {"dle", "start", "packet 5 Nxyz"}, false, 2},
        Case{"Crc32Packet", Packet(6, "Nxyz", 3), {"dle", "start", "packet 6 Nxyz"}, false, 3},
        Case{"MaskedControlsComeBack", Packet(2, kAllControls, 3, Everything()),
             {"dle", "start", "packet 2 " + kAllControls}, false, 3},
        Case{"TwoPacketsAndAnAck", Packet(1, "Na") + Ack(1) + Packet(2, "Nb"),
             {"dle", "start", "packet 1 Na", "dle", "ack 1", "dle", "start", "packet 2 Nb"}},
        Case{"BadChecksum", Corrupted(Packet(1, "Nabc"), 4), {"dle", "start", "bad checksum"}},
        Case{"BadCrc", Corrupted(Packet(1, "Nabc", 1), 5), {"dle", "start", "bad crc"}, false, 1},
        Case{"RawEnqInsidePacketAbandonsIt", std::string{DLE, 'B', '1', 'N', 'a', ENQ} + "b" + Ack(2),
             {"dle", "start", "enq", "dle", "ack 2"}},
        Case{"RawEnqInsideCheckAbandonsIt", std::string{DLE, 'B', '1', 'N', ETX, ENQ}, {"dle", "start", "enq"}, false,
             1},
        Case{"EnqInPlaceOfTheDigit", std::string{DLE, 'B', ENQ}, {"dle", "enq"}},
        // The rest of an overlong packet is read between packets: its ETX
        // is one more stray byte.
        Case{"Overflow", Packet(1, "N1234"), {"dle", "start", "overflow", "early etx"}, false, 0, 4},
        Case{"PacketAtTheLimit", Packet(1, "N123"), {"dle", "start", "packet 1 N123"}, false, 0, 4},
        Case{"QuietBetweenPackets", "", {"quiet"}, true},
        Case{"QuietAfterDle", {DLE}, {"dle", "quiet after dle"}, true},
        Case{"BrokenAfterPacketLead", {DLE, 'B'}, {"dle", "broken header"}, true},
        Case{"BrokenInData", {DLE, 'B', '1', 'N', DLE}, {"dle", "start", "broken packet"}, true},
        Case{"BrokenInCheck", {DLE, 'B', '1', 'N', ETX, DLE}, {"dle", "start", "broken packet"}, true, 1},
        Case{"HighBitStrippedBetweenPackets", {static_cast<char>(0x90), static_cast<char>(0xB3)}, {"dle", "ack 3"},
             false, 0, 1025, true},
        Case{"HighBitKeptWhenNotStripping", {static_cast<char>(0x90), static_cast<char>(0xB3)}, {}},
        Case{"StartAfterPacketLead", Packet(1, "A").substr(2), {"start", "packet 1 A"}, false, 0, 1025, false,
             true}),
    [](const testing::TestParamInfo<Case>& tested) { return tested.param.name; });

TEST(BPlusPacketReader, DigitOutsideTheRangeIsReported) {
    // A packet whose digit byte is no digit still decodes; whether its
    // number is the one awaited is the driver's question.
    std::vector<uint8_t> storage(64);
    BPlusPacketReader reader(storage.data(), 64);
    // The sequence 'X' - '0' is 40, so the digit byte carries 'X'.
    const std::string wire = Packet('X' - '0', "F");
    size_t used = 0;
    Event event = Event::kNeedMore;
    size_t at = 0;
    // Bytes are fed until the reader reports a whole packet; at moves on by what each call took.
    while (at < wire.size() && (event = reader.Feed(reinterpret_cast<const uint8_t*>(wire.data()) + at,
                                                  wire.size() - at, used)) != Event::kPacket) {
        at += used;
    }
    EXPECT_EQ(event, Event::kPacket);
    // The number is given back as it came, with no range check in the reader.
    EXPECT_EQ(reader.Digit(), 'X' - '0');
}

}  // namespace
