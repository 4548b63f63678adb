// What the S exchange settles (our init data, the peer's fields taken, the
// prefixes agreed) and what A packets tell a receiver.
#include <gtest/gtest.h>

#include <string>

#include "xfer/KermitAttributes.h"
#include "xfer/KermitParameters.h"

using kermit::Parameters;

namespace {

// The buffer holds kermit::kInitFields bytes, and BuildInitData's return value is taken as the
// number it filled, so the string carries just the fields our side would send.
std::string InitData(const Parameters& parameters) {
    uint8_t out[kermit::kInitFields];
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(parameters.BuildInitData(out)));
}

// Hands the string's bytes and length to TakeInitData as the peer's init data; a shorter string
// means fewer fields, as in the six- and eight-field rows below.
void Take(Parameters& parameters, const std::string& fields) {
    parameters.TakeInitData(reinterpret_cast<const uint8_t*>(fields.data()), static_cast<int>(fields.size()));
}

// The sending side's starting point: 'N' in the eighth-bit field and '~' offered as the repeat
// prefix, the ninth field in the first test.
Parameters Sender() {
    Parameters sender;
    sender.ownEighthBit = 'N';
    sender.repeatState = 1;
    sender.ownRepeatPrefix = '~';
    return sender;
}

// The receiving side's starting point: with 'Y' it takes up an eighth-bit prefix the sender names
// ('&' row) and stays off when offered 'N'; with repeatState -1 it adopts the sender's repeat
// prefix (the '%' row echoes '%').
Parameters Receiver() {
    Parameters receiver;
    receiver.ownEighthBit = 'Y';
    receiver.repeatState = -1;
    return receiver;
}

TEST(KermitNegotiation, SenderProposesNineFieldsWithoutEighthBitPrefixing) {
    EXPECT_EQ(InitData(Sender()), "~* @-#N1~");
}

TEST(KermitNegotiation, PeerFieldsReplaceTheDefaults) {
    Parameters sender = Sender();
    // Traced: 'J' is 74-32 = 42, '/' is 15, '#' is 3 pads, 'E' with bit 6 flipped is 0x05 as pad
    // character, '$' is 4 as end of line, and '!' becomes the peer's control prefix.
    Take(sender, "J/#E$!Y1~");
    EXPECT_EQ(sender.maxLength, 42);
    EXPECT_EQ(sender.timeUnits, 15);
    EXPECT_EQ(sender.padCount, 3);
    EXPECT_EQ(sender.padChar, 0x05);
    EXPECT_EQ(sender.endOfLine, 4);
    EXPECT_EQ(sender.peerControlPrefix, '!');
    // The peer echoed our '~', so repeat counts stay on.
    EXPECT_EQ(sender.repeatState, 1);
    EXPECT_FALSE(sender.Outgoing(false).eighthBit);  // we proposed 'N'
    // Each direction uses its own side's control prefix: ours ('#') for what we send, the peer's
    // ('!') for what we read.
    EXPECT_EQ(sender.Outgoing(false).controlPrefix, '#');
    EXPECT_EQ(sender.Incoming(false).controlPrefix, '!');

    // Reset drops what Take set and returns to the defaults.
    sender.Reset();
    EXPECT_EQ(sender.maxLength, 94);
    EXPECT_EQ(sender.endOfLine, 13);
    EXPECT_EQ(sender.peerControlPrefix, '#');
}

// One negotiation: which side we play, the peer's init data, the reply we should build, and the
// coding expected afterwards.
struct Agreement {
    const char* name;
    bool receiving;
    std::string peer;        // the peer's init data
    std::string ours;        // our init data after taking it (the receiver's ACK)
    bool eighthBit;
    uint8_t eighthBitPrefix;
    bool repeat;
    uint8_t controlPrefix;   // what the peer's data is read with
};

class KermitAgreement : public testing::TestWithParam<Agreement> {};

TEST_P(KermitAgreement, SettlesThePrefixes) {
    const Agreement& c = GetParam();
    Parameters parameters = c.receiving ? Receiver() : Sender();
    Take(parameters, c.peer);
    // Built after taking the peer's data, so it shows what we settled on rather than what we first
    // proposed.
    EXPECT_EQ(InitData(parameters), c.ours);
    const kermit::Coding incoming = parameters.Incoming(false);
    EXPECT_EQ(incoming.eighthBit, c.eighthBit);
    if (c.eighthBit) {
        EXPECT_EQ(incoming.eighthBitPrefix, c.eighthBitPrefix);
    }
    EXPECT_EQ(incoming.repeat, c.repeat);
    // Repeat counts are one choice for both directions, so outgoing must match incoming.
    EXPECT_EQ(parameters.Outgoing(false).repeat, c.repeat);
    EXPECT_EQ(incoming.controlPrefix, c.controlPrefix);
}

// Traced rows: an eighth-bit or repeat prefix equal to either side's control prefix, or to the
// other prefix, is refused, so the reply falls back to 'Y' or drops the repeat field; a blank
// eighth-bit or repeat field means none while a blank control prefix keeps '#'; each sender row
// replies 'N' and keeps '~' only when it comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, KermitAgreement,
    testing::Values(
        Agreement{"ReceiverAgreesToYAndTilde", true, "~* @-#Y1~", "~* @-#Y1~", false, 0, true, '#'},
        Agreement{"ReceiverTakesTheAmpersand", true, "~* @-#&1~", "~* @-#&1~", true, '&', true, '#'},
        Agreement{"ReceiverTakesTheSendersRepeatPrefix", true, "~* @-#N1%", "~* @-#Y1%", false, 0, true, '#'},
        Agreement{"EightFieldsTurnRepeatCountsOff", true, "~* @-#Y1", "~* @-#Y1", false, 0, false, '#'},
        Agreement{"SixFieldsKeepNoEighthBit", true, "~* @-#", "~* @-#Y1", false, 0, false, '#'},
        Agreement{"BlankRepeatPrefixIsNone", true, "~* @-#Y1 ", "~* @-#Y1", false, 0, false, '#'},
        Agreement{"BlankEighthBitIsNone", true, "~* @-#  ~", "~* @-#Y1~", false, 0, true, '#'},
        Agreement{"BlankControlPrefixKeepsHash", true, "~* @- Y1~", "~* @-#Y1~", false, 0, true, '#'},
        Agreement{"EighthBitClashingWithControlIsRefused", true, "~* @-!!1~", "~* @-#Y1~", false, 0, true, '!'},
        Agreement{"RepeatClashingWithControlIsRefused", true, "~* @-#Y1#", "~* @-#Y1", false, 0, false, '#'},
        Agreement{"RepeatClashingWithEighthBitIsRefused", true, "~* @-#&1&", "~* @-#&1", true, '&', false, '#'},
        Agreement{"RepeatClashingWithOurControlIsRefused", true, "~* @-!Y1#", "~* @-#Y1", false, 0, false, '!'},
        Agreement{"EighthBitClashingWithOurControlIsRefused", true, "~* @-!#1~", "~* @-#Y1~", false, 0, true, '!'},
        Agreement{"SenderKeepsTildeWhenTheReceiverEchoesIt", false, "~* @-#Y1~", "~* @-#N1~", false, 0, true, '#'},
        Agreement{"SenderDropsRepeatForAnotherPrefix", false, "~* @-#Y1%", "~* @-#N1", false, 0, false, '#'},
        Agreement{"SenderNeverPrefixesEighthBits", false, "~* @-#&1~", "~* @-#N1~", false, 0, true, '#'}),
    [](const testing::TestParamInfo<Agreement>& tested) { return std::string(tested.param.name); });

TEST(KermitNegotiation, InitDataTakenAgainNeverLeavesTwoPrefixesTheSame) {
    // The first S settles repeat counts on '~'; a second one asks for '~'
    // as the eighth-bit prefix too.
    Parameters receiver = Receiver();
    Take(receiver, "~* @-#Y1~");
    ASSERT_TRUE(receiver.Outgoing(false).repeat);
    // Taken again, the eighth-bit request wins and repeat counts are dropped rather than letting
    // '~' serve both.
    Take(receiver, "~* @-#~1~");
    for (const kermit::Coding& coding : {receiver.Outgoing(false), receiver.Incoming(false)}) {
        EXPECT_TRUE(coding.eighthBit);
        EXPECT_EQ(coding.eighthBitPrefix, '~');
        EXPECT_FALSE(coding.repeat);
    }
}

TEST(KermitNegotiation, BlankMaxlMeansTheProtocolDefault) {
    Parameters sender = Sender();
    // A lone blank MAXL: ' ' would decode to 0, which is read as the default 80 instead.
    Take(sender, " ");
    EXPECT_EQ(sender.maxLength, 80);
}

struct AttributeCase {
    const char* name;
    std::string field;
    bool hasSize;
    uint32_t size;
    bool hasDate;
    // Checked only when hasDate is set; the zero defaults let undated rows leave them out.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class KermitAttributes : public testing::TestWithParam<AttributeCase> {};

TEST_P(KermitAttributes, ReadsSizeAndDate) {
    const AttributeCase& c = GetParam();
    const kermit::Attributes a =
        kermit::ParseAttributes(reinterpret_cast<const uint8_t*>(c.field.data()), static_cast<int>(c.field.size()));
    EXPECT_EQ(a.hasSize, c.hasSize);
    // Compared even when absent, so rows without a size expect 0.
    EXPECT_EQ(a.size, c.size);
    ASSERT_EQ(a.hasDate, c.hasDate);
    if (c.hasDate) {
        EXPECT_EQ(a.year, c.year);
        EXPECT_EQ(a.month, c.month);
        EXPECT_EQ(a.day, c.day);
        EXPECT_EQ(a.hour, c.hour);
        EXPECT_EQ(a.minute, c.minute);
        EXPECT_EQ(a.second, c.second);
    }
}

// Each attribute is a type character, a length character (its code minus 32) and that many value
// characters: '$' gives the four digits 1234, '1' the seventeen characters of the date; two-digit
// years read as 19xx from 50 up and 20xx below; '\x1f' decodes to -1; '+' gives eleven digits, too
// many for 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, KermitAttributes,
    testing::Values(
        AttributeCase{"SizeAndFullDate", "1$1234#1" "20240229 13:45:07", true, 1234, true, 2024, 2, 29, 13, 45, 7},
        AttributeCase{"OtherTypesPassedOver", "!\"12.\"U8" "1*0000004096", true, 4096, false},
        AttributeCase{"CenturyNineteenFromFifty", "#/990101 00:00:01", false, 0, true, 1999, 1, 1, 0, 0, 1},
        AttributeCase{"CenturyTwentyBelowFifty", "#/491231 23:59:59", false, 0, true, 2049, 12, 31, 23, 59, 59},
        AttributeCase{"DateWithoutTimeIsMidnight", "#(20010203", false, 0, true, 2001, 2, 3, 0, 0, 0},
        AttributeCase{"TimeWithoutSecondsIsNoDate", "#.20010203 12:00", false, 0, false},
        AttributeCase{"MonthOutOfRangeIsNoDate", "#(20011303", false, 0, false},
        AttributeCase{"LengthPastTheEndStopsTheList", "1#12#~20010203", true, 12, false},
        AttributeCase{"NegativeLengthStopsTheList", "1\x1f" "12", false, 0, false},
        AttributeCase{"SizeTooLargeIsNone", "1+99999999999", false, 0, false},
        AttributeCase{"EmptyField", "", false, 0, false}),
    [](const testing::TestParamInfo<AttributeCase>& tested) { return std::string(tested.param.name); });

TEST(KermitAttributes, LongestValuesStayInTheirBuffer) {
    // Every length character with as many characters behind it as it says
    // (up to 94) or more: read within bounds, the list ends at the first
    // length out of range.
    for (int length = 0; length < 256; ++length) {
        std::string field = "1";
        field += static_cast<char>(length);
        // Three hundred digits, more than any length character asks for, so only the length
        // decides where the value ends.
        field += std::string(300, '7');
        const kermit::Attributes a =
            kermit::ParseAttributes(reinterpret_cast<const uint8_t*>(field.data()), static_cast<int>(field.size()));
        // ' ' (32) gives length 0 and any code below it goes negative.
        const int value = length - 32;
        EXPECT_EQ(a.hasSize, value >= 1 && value <= 9) << length;  // ten digits of 7 exceed 32 bits
    }
}

}  // namespace
