// Kermit data fields: what the encoder makes of file bytes (prefixes, repeat
// counts, field limits) checked against the wire oracle's decoder, and what
// the decoder makes of fields, malformed ones included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KermitWire.h"
#include "xfer/KermitCodec.h"
#include "xfer/KermitPacket.h"

using kermit::Coding;
using kermit::KermitDecoder;
using kermit::KermitEncoder;

namespace {

// Hands out the string one byte per call and answers -1 once every byte is used. Taken tells how
// many bytes have gone out so far.
class StringSource : public kermit::ByteSource {
public:
    explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
    // The cast through unsigned char keeps a byte such as 0xc1 at 193. Without it, the value would
    // be negative and could be confused with the -1 end marker.
    int Next() override { return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_++]) : -1; }
    size_t Taken() const { return at_; }

private:
    std::string bytes_;
    size_t at_ = 0;
};

// Sets only the three switches. The prefix characters keep whatever a default-constructed Coding
// holds, which the cases below read as '#' for controls, '&' for the eighth bit and '~' for
// repeats.
Coding MakeCoding(bool repeat, bool eighthBit = false, bool sevenBit = false) {
    Coding coding;
    coding.repeat = repeat;
    coding.eighthBit = eighthBit;
    coding.sevenBit = sevenBit;
    return coding;
}

// Every data field the encoder makes of `bytes`.
std::vector<std::string> Fields(const std::string& bytes, const Coding& coding, int maxLength = 94) {
    KermitEncoder encoder;
    encoder.Start(coding, maxLength);
    StringSource source(bytes);
    std::vector<std::string> fields;
    uint8_t out[kermit::kMaxData + 8];
    // Each Fill writes one field into out and returns its length. A return of 0 ends the walk, so
    // no empty field is ever collected.
    while (const int count = encoder.Fill(out, source)) {
        fields.emplace_back(reinterpret_cast<char*>(out), static_cast<size_t>(count));
    }
    return fields;
}

// Feeds the field one character at a time, as the receiver would. It then reports, through the
// optional whole argument, whether the field ended on a complete unit.
std::string Decode(const std::string& field, const Coding& coding, bool* whole = nullptr) {
    KermitDecoder decoder;
    decoder.Start(coding);
    std::string out;
    KermitDecoder::Piece piece;
    for (char c : field) {
        // Feed answers true only after a whole unit: any prefixes, then a repeat count, then the
        // byte. The piece may carry a count of 0, as in RepeatOfZeroWritesNothing, and such a
        // piece adds nothing.
        if (decoder.Feed(static_cast<uint8_t>(c), piece) && piece.count > 0) {
            out.append(static_cast<size_t>(piece.count), static_cast<char>(piece.byte));
        }
    }
    // EndField runs even when the caller does not ask for whole. The Dangling cases show it
    // answering false when the field stops inside a prefix sequence.
    const bool ended = decoder.EndField();
    if (whole != nullptr) {
        *whole = ended;
    }
    return out;
}

struct EncodeCase {
    const char* name;
    std::string bytes;
    Coding coding;
    std::string field;  // the one data field expected
};

class KermitEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(KermitEncode, MakesTheField) {
    const EncodeCase& c = GetParam();
    const auto fields = Fields(c.bytes, c.coding);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0], c.field);
}

// Worked numbers: a control byte is sent XORed with 64, so 0 becomes '@' and 0x7f becomes '?'. A
// repeat count is sent as count + 32, so '#' (35) means 3. In HundredEqualBytes, '~~x' stands for
// 94 copies (126 - 32) and '~&x' for the remaining 6 (38 - 32).
INSTANTIATE_TEST_SUITE_P(
    Cases, KermitEncode,
    testing::Values(
        EncodeCase{"PrintableAsItIs", "Hello, world", MakeCoding(true), "Hello, world"},
        EncodeCase{"ControlsQuotedAndFlipped", std::string("\0\r\n\x1f\x7f", 5), MakeCoding(true), "#@#M#J#_#?"},
        EncodeCase{"PrefixCharactersQuoted", "#~&", MakeCoding(true, true), "###~#&"},
        EncodeCase{"TildeIsDataWithoutRepeatCounts", "a~&", MakeCoding(false), "a~&"},
        EncodeCase{"HighBytesAsTheyAreWithoutPrefixing", "\xc1\x8d\xa3", MakeCoding(true), "\xc1#\xcd#\xa3"},
        EncodeCase{"HighBytesPrefixed", "\xc1\x8d\xa3", MakeCoding(true, true), "&A&#M&##"},
        EncodeCase{"SevenBitClearsBitSeven", "\xc1\x8d", MakeCoding(true, false, true), "A#M"},
        EncodeCase{"TwoEqualBytesStayTwo", "aab", MakeCoding(true), "aab"},
        EncodeCase{"ThreeEqualBytesRepeat", "aaab", MakeCoding(true), "~#ab"},
        EncodeCase{"RepeatedControl", std::string(5, '\0'), MakeCoding(true), "~%#@"},
        EncodeCase{"RepeatedPrefixedHighControl", std::string(4, '\x81'), MakeCoding(true, true), "~$&#A"},
        EncodeCase{"NoRepeatCountsWhenOff", "aaaa", MakeCoding(false), "aaaa"},
        EncodeCase{"HundredEqualBytes", std::string(100, 'x'), MakeCoding(true), "~~x~&x"},
        EncodeCase{"RunEndedByAnotherThenAPair", "xxxxyy", MakeCoding(true), "~$xyy"}),
    [](const testing::TestParamInfo<EncodeCase>& tested) { return std::string(tested.param.name); });

TEST(KermitEncoder, EveryByteValueSurvivesEveryCodingAndLength) {
    // Every byte value, then runs of every length up to past the repeat
    // limit, split over fields of every peer MAXL: each field stays within
    // MAXL - 3 characters (the packet's limit) and the oracle reads the
    // bytes back.
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    for (int run = 1; run <= 100; ++run) {
        bytes += std::string(static_cast<size_t>(run), static_cast<char>(run * 7));
    }
    for (bool repeat : {false, true}) {
        for (bool eighthBit : {false, true}) {
            for (int maxLength : {0, 7, 10, 11, 40, 94, 95, 200, 255}) {
                const Coding coding = MakeCoding(repeat, eighthBit);
                std::string decoded;
                // The expected field limit treats an out-of-range MAXL as 10 or 94. For example,
                // MAXL 0 allows 7 characters and MAXL 200 allows 91.
                const int limit = std::clamp(maxLength, 10, 94) - 3;
                for (const std::string& field : Fields(bytes, coding, maxLength)) {
                    EXPECT_LE(static_cast<int>(field.size()), limit) << maxLength;
                    // The oracle takes 0 for a prefix that is not in use, matching the two
                    // switches of this coding.
                    decoded += kermit_wire::Decode(field, eighthBit ? '&' : 0, repeat ? '~' : 0);
                }
                EXPECT_EQ(decoded, bytes) << "repeat " << repeat << " eighth bit " << eighthBit << " MAXL "
                                          << maxLength;
            }
        }
    }
}

TEST(KermitEncoder, FieldsStopBeforeMaxlMinusSix) {
    // Each byte is taken while the field is shorter than MAXL - 6: with
    // printable bytes a field of 94 holds 88.
    const auto fields = Fields(std::string(200, 'q') + std::string(176, 'r'), MakeCoding(false));
    // 200 'q's and 176 'r's make 376 bytes, taken 88 at a time (94 - 6). The fields are 88, 88, 88
    // (24 'q' and 64 'r'), 88 and 24, so there are 5 fields and the third one straddles the change
    // of byte.
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0], std::string(88, 'q'));
    EXPECT_EQ(fields[2], std::string(24, 'q') + std::string(64, 'r'));
}

TEST(KermitEncoder, StartForgetsTheByteCarriedFromTheLastFile) {
    KermitEncoder encoder;
    encoder.Start(MakeCoding(true), 94);
    StringSource first("aaab");
    uint8_t out[kermit::kMaxData + 8];
    // The run's end ('b') was read ahead of the limit; a new file starts
    // without it.
    encoder.Fill(out, first);
    encoder.Start(MakeCoding(true), 94);
    StringSource second("c");
    // If the 'b' read ahead from the first file were kept, this field would read "bc".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(encoder.Fill(out, second))), "c");
}

struct DecodeCase {
    const char* name;
    std::string field;
    Coding coding;
    std::string bytes;
    bool whole;
};

// Replaces the three prefix characters, so a case can decode with a peer's own choice instead of
// the defaults.
Coding WithPrefixes(Coding coding, uint8_t control, uint8_t eighthBit, uint8_t repeat) {
    coding.controlPrefix = control;
    coding.eighthBitPrefix = eighthBit;
    coding.repeatPrefix = repeat;
    return coding;
}

class KermitDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(KermitDecode, GivesTheBytes) {
    const DecodeCase& c = GetParam();
    bool whole = false;
    EXPECT_EQ(Decode(c.field, c.coding, &whole), c.bytes);
    EXPECT_EQ(whole, c.whole);
}

// In PeerPrefixes, "!A" gives 0x01. "%!J" adds the eighth bit to a quoted control, giving 0x8a.
// "$$x" repeats 'x' 36 - 32 = 4 times.
INSTANTIATE_TEST_SUITE_P(
    Cases, KermitDecode,
    testing::Values(
        DecodeCase{"QuotedControls", "#@#M#?", MakeCoding(false), std::string("\0\r\x7f", 3), true},
        DecodeCase{"QuotedPrintablesStayAsTheyAre", "###~#&#a", MakeCoding(false), "#~&a", true},
        DecodeCase{"RepeatCount", "~#a~%#J", MakeCoding(true), "aaa\n\n\n\n\n", true},
        DecodeCase{"AmpersandPrefix", "&A&#M&##", MakeCoding(false, true), "\xc1\x8d\xa3", true},
        DecodeCase{"PeerPrefixes", "!A%!J$$x", WithPrefixes(MakeCoding(true, true), '!', '%', '$'),
                   "\x01\x8axxxx", true},
        DecodeCase{"RepeatOfZeroWritesNothing", "~ a~\x1f" "bc", MakeCoding(true), "c", true},
        DecodeCase{"SevenBitClearsThePrefixedBit", "&Aa\xe1", MakeCoding(false, true, true), "Aaa", true},
        DecodeCase{"DanglingControlPrefix", "ab#", MakeCoding(false), "ab", false},
        DecodeCase{"DanglingRepeat", "ab~", MakeCoding(true), "ab", false},
        DecodeCase{"DanglingCount", "ab~%", MakeCoding(true), "ab", false},
        DecodeCase{"DanglingEighthBit", "ab&", MakeCoding(false, true), "ab", false}),
    [](const testing::TestParamInfo<DecodeCase>& tested) { return std::string(tested.param.name); });

TEST(KermitDecoder, ReadsBackWhatTheEncoderMade) {
    std::string bytes;
    // Because 37 is odd, (i * 37) % 256 reaches every byte value across 256 steps. Every 50th step
    // also adds a run of i % 97 copies of i: none at 0, 50 at i = 50, and 3 at i = 100.
    for (int i = 0; i < 512; ++i) {
        bytes += static_cast<char>((i * 37) % 256);
        if (i % 50 == 0) {
            bytes += std::string(static_cast<size_t>(i % 97), static_cast<char>(i));
        }
    }
    for (bool repeat : {false, true}) {
        for (bool eighthBit : {false, true}) {
            const Coding coding = MakeCoding(repeat, eighthBit);
            std::string decoded;
            for (const std::string& field : Fields(bytes, coding)) {
                bool whole = false;
                decoded += Decode(field, coding, &whole);
                // Every field must decode as whole on its own. This means the encoder never splits
                // a prefix sequence or a repeat across two fields.
                EXPECT_TRUE(whole);
            }
            EXPECT_EQ(decoded, bytes) << repeat << eighthBit;
        }
    }
}

}  // namespace
