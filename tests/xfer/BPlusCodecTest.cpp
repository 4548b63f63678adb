// The B+ wire pieces: check methods, masking, the packet encoder against the
// independent wire oracle, and the transport parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BPlusWire.h"
#include "xfer/BPlusCheck.h"
#include "xfer/BPlusPacket.h"
#include "xfer/BPlusParameters.h"
#include "xfer/BPlusQuoting.h"

namespace {

// The buffer is sized by BPlusWireCapacity for the data length. EncodeBPlusPacket returns how many
// bytes it wrote, and only those are kept. The options are the check method, the quote mode and a
// pointer to the table.
std::string Encode(int sequence, const std::string& data, int method, const BPlusQuoteTable& table,
                   int mode = BPLUS_QUOTE_BY_TABLE) {
    std::vector<uint8_t> out(static_cast<size_t>(BPlusWireCapacity(static_cast<int>(data.size()))));
    const int size = EncodeBPlusPacket(sequence, reinterpret_cast<const uint8_t*>(data.data()),
                                       static_cast<int>(data.size()), {method, mode, &table}, out.data());
    return std::string(out.begin(), out.begin() + size);
}

// Every byte value from 0 to 255, once each and in order.
std::string AllBytes() {
    std::string bytes;
    for (int c = 0; c < 256; ++c) {
        bytes += static_cast<char>(c);
    }
    return bytes;
}

// The oracle's own check values against the published ones for "123456789".
TEST(BPlusWireOracle, PublishedCheckValues) {
    EXPECT_EQ(bplus_wire::Crc16Ccitt("123456789"), 0x29B1);  // CRC-16/CCITT-FALSE
    EXPECT_EQ(bplus_wire::Crc16X25("123456789"), 0x906E);    // CRC-16/X-25
    EXPECT_EQ(bplus_wire::Crc32("123456789"), 0xCBF43926u);  // CRC-32
}

TEST(BPlusCodec, DigitOneAndLetterAHaveChecksum4A) {
    // The encoder and the independent oracle must both give these six bytes for sequence 1 and the
    // one data byte 'A'.
    const std::string expected = {0x10, 'B', '1', 'A', 0x03, 0x4A};
    EXPECT_EQ(Encode(1, "A", BPLUS_CHECKSUM, BPlusQuoteTable()), expected);
    EXPECT_EQ(bplus_wire::Packet(1, "A"), expected);
}

TEST(BPlusCodec, EncoderAgreesWithTheOracleForEveryMethodAndQuoting) {
    struct Quotes {
        const char* name;
        std::vector<uint8_t> extra;
        int mode;
    };
    // Three quotings: the default table, the default table with six codes added, and quote-all
    // mode over the default table.
    const Quotes quotings[] = {
        {"default", {}, BPLUS_QUOTE_BY_TABLE},
        {"extra", {0x00, 0x0D, 0x1B, 0x81, 0x91, 0x9F}, BPLUS_QUOTE_BY_TABLE},
        {"everything", {}, BPLUS_QUOTE_ALL},
    };
    const std::string payloads[] = {"", "A", "N" + AllBytes(), std::string("T\x10\x03\x05\x15\x90\x83", 7)};
    for (const Quotes& quoting : quotings) {
        BPlusQuoteTable table;
        bplus_wire::Quoting oracle;
        // The oracle is set up to mirror the table: the same added codes and the same quote-all
        // flag.
        oracle.everything = quoting.mode == BPLUS_QUOTE_ALL;
        for (uint8_t code : quoting.extra) {
            table.Add(code);
            oracle.codes.insert(code);
        }
        // Every check method, with sequence numbers 0, 7 and 9 and each payload, including the
        // empty one.
        for (int method = 0; method < kBPlusCheckMethods; ++method) {
            for (int sequence : {0, 7, 9}) {
                for (const std::string& data : payloads) {
                    SCOPED_TRACE(std::string(quoting.name) + " method " + std::to_string(method) + " seq " +
                                 std::to_string(sequence) + " length " + std::to_string(data.size()));
                    const std::string wire = Encode(sequence, data, method, table, quoting.mode);
                    EXPECT_EQ(wire, bplus_wire::Packet(sequence, data, method, oracle));
                    // The oracle must take back the whole wire as one frame with a good check and
                    // the same data, and leave nothing behind.
                    std::string pending = wire;
                    const auto frame = bplus_wire::TakeFrame(pending, method);
                    ASSERT_TRUE(frame.has_value());
                    EXPECT_TRUE(frame->checkOk);
                    EXPECT_EQ(frame->data, data);
                    EXPECT_TRUE(pending.empty());
                }
            }
        }
    }
}

TEST(BPlusCodec, DefaultTableMasksEnqButNotCarriageReturn) {
    BPlusQuoteTable table;
    uint8_t out[2];
    // MaskByte returns how many bytes it wrote: two for a masked byte, DLE and then 0x45 for 0x05,
    // and one for a byte that passes as it is.
    ASSERT_EQ(MaskByte(0x05, table, BPLUS_QUOTE_BY_TABLE, out), 2);
    EXPECT_EQ(out[0], 0x10);
    EXPECT_EQ(out[1], 0x45);
    ASSERT_EQ(MaskByte(0x0D, table, BPLUS_QUOTE_BY_TABLE, out), 1);
    EXPECT_EQ(out[0], 0x0D);
}

TEST(BPlusCodec, QuoteAllMasksEveryControlCodeAndNothingElse) {
    BPlusQuoteTable table;
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        uint8_t out[2];
        // Control codes are 0x00 to 0x1F and 0x80 to 0x9F, 64 codes in all; every other code must
        // pass as one byte.
        const bool control = c < 0x20 || (c >= 0x80 && c < 0xA0);
        const int length = MaskByte(static_cast<uint8_t>(c), table, BPLUS_QUOTE_ALL, out);
        ASSERT_EQ(length, control ? 2 : 1);
        if (control) {
            EXPECT_EQ(out[0], kBPlusDle);
            EXPECT_EQ(UnmaskByte(out[1]), c);
            // The masked form is printable: neither side's line sees a control code.
            EXPECT_GE(out[1], 0x40);
            EXPECT_LT(out[1], 0x80);
        }
    }
}

TEST(BPlusCodec, QuoteMasksRoundTripAndLevelCodes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> added;
        int level;
    };
    // Each case adds its codes to the default table and expects the level code shown.
    const Case cases[] = {
        {"default set", {}, 1},
        {"NUL", {0x00}, 0},
        {"high XON", {0x91}, 2},
        {"high XON and NUL", {0x91, 0x00}, 2},
        {"SOH", {0x01}, 3},
        {"high ENQ", {0x85}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BPlusQuoteTable table;
        for (uint8_t code : c.added) {
            table.Add(code);
        }
        EXPECT_EQ(table.LevelCode(), c.level);
        uint8_t masks[kBPlusQuoteMaskBytes];
        table.WriteMasks(masks);
        // A fresh default table merged with the written masks must mask the same 256 codes.
        // Merging only adds codes, so this also checks that the written masks hold the default
        // codes.
        BPlusQuoteTable copy;
        copy.MergeMasks(masks);
        for (int code = 0; code < 256; ++code) {
            EXPECT_EQ(copy.Masks(static_cast<uint8_t>(code)), table.Masks(static_cast<uint8_t>(code))) << code;
        }
    }
    // Bit 0x80 >> j of mask byte i stands for code 8i + j: ETX and ENQ in
    // byte 0, DLE, XON, XOFF and NAK in byte 2.
    BPlusQuoteTable table;
    uint8_t masks[kBPlusQuoteMaskBytes];
    table.WriteMasks(masks);
    const uint8_t expected[kBPlusQuoteMaskBytes] = {0x14, 0x00, 0xD4, 0x00, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(masks, masks + 8), std::vector<uint8_t>(expected, expected + 8));
}

TEST(BPlusCodec, MergingAddsCodesAndNeverRemovesThem) {
    BPlusQuoteTable table;
    const uint8_t nothing[kBPlusQuoteMaskBytes] = {};
    // Masks with no bit set add nothing and take nothing away, so DLE stays masked.
    table.MergeMasks(nothing);
    EXPECT_TRUE(table.Masks(0x10));
    uint8_t carriageReturn[kBPlusQuoteMaskBytes] = {};
    carriageReturn[1] = 0x80 >> 5;  // code 13
    // Bytes 4 to 7 stand for 0x80 to 0x9F, so bit 0x80 >> 1 of byte 6 is code 0x80 + 8 × 2 + 1 =
    // 0x91.
    carriageReturn[4 + 2] = 0x80 >> 1;  // code 0x91
    table.MergeMasks(carriageReturn);
    EXPECT_TRUE(table.Masks(0x0D));
    EXPECT_TRUE(table.Masks(0x91));
    // Codes next to the merged ones stay unmasked: 0x0C beside 13, and 0x93 near 0x91.
    EXPECT_FALSE(table.Masks(0x0C));
    EXPECT_FALSE(table.Masks(0x11 + 0x80 + 2));
}

TEST(BPlusCodec, ShortParameterPacketReadsAsZeros) {
    // '+' and then only three fields; every field after them reads as 0.
    const uint8_t host[] = {'+', 2, 1, 4};
    const BPlusParameters theirs = BPlusParameters::Read(host, sizeof host);
    EXPECT_EQ(theirs.windowSend, 2);
    EXPECT_EQ(theirs.windowReceive, 1);
    EXPECT_EQ(theirs.blockCount, 4);
    EXPECT_EQ(theirs.checkMethod, 0);
    EXPECT_EQ(theirs.downloadResume, 0);
    EXPECT_EQ(theirs.uploadResume, 0);
    EXPECT_EQ(theirs.fileInfo, 0);

    BPlusParameters ours;
    ours.windowSend = 1;
    ours.blockCount = 8;
    ours.checkMethod = 3;
    ours.downloadResume = 1;
    ours.fileInfo = 1;
    // Each agreed value here is the smaller of the two offers: window 1 of 1 and 2, check method 0
    // of 3 and 0, no resume and no file info, since the host offered neither.
    const BPlusParameters agreed = Agree(ours, theirs);
    EXPECT_EQ(agreed.windowSend, 1);
    EXPECT_EQ(agreed.checkMethod, 0);
    EXPECT_EQ(agreed.downloadResume, 0);
    EXPECT_EQ(agreed.fileInfo, 0);
    // The agreed block count is the host's 4, and a packet of 4 × 128 data bytes plus 1 is 513.
    EXPECT_EQ(BPlusPacketSize(agreed.blockCount), 513);
}

TEST(BPlusCodec, ParameterPacketLayout) {
    BPlusParameters offer;
    offer.windowSend = 1;
    offer.windowReceive = 2;
    offer.blockCount = 8;
    offer.checkMethod = 3;
    offer.quoteLevel = 1;
    offer.masks[0] = 0x14;
    offer.masks[7] = 0x01;
    offer.downloadResume = 1;
    offer.uploadResume = 0;
    offer.fileInfo = 1;
    uint8_t packet[kBPlusParameterLength];
    offer.Write(packet);
    // The bytes in order: '+', window send, window receive, block count, check method, quote
    // level, a byte left at zero here, the eight mask bytes, download resume, upload resume and
    // file info, 18 in all.
    const uint8_t expected[kBPlusParameterLength] = {'+', 1, 2, 8, 3, 1, 0, 0x14, 0, 0, 0, 0, 0, 0, 0x01, 1, 0, 1};
    EXPECT_EQ(std::vector<uint8_t>(packet, packet + 18), std::vector<uint8_t>(expected, expected + 18));
    const BPlusParameters read = BPlusParameters::Read(packet, kBPlusParameterLength);
    EXPECT_EQ(read.masks[7], 0x01);
    EXPECT_EQ(read.fileInfo, 1);
}

TEST(BPlusCodec, BlockCountZeroStillCarriesData) {
    // A host that sends only '+' offers block count 0: packets still carry
    // 128 data bytes, so that a file can move at all.
    EXPECT_EQ(BPlusPacketSize(0), 129);
    EXPECT_EQ(BPlusPacketSize(1), 129);
    // 8 × 128 + 1 = 1025; block counts 0 and 1 both give 1 × 128 + 1.
    EXPECT_EQ(BPlusPacketSize(8), 1025);
}

TEST(BPlusCodec, ResumeCheckUsesACrcForEveryMethod) {
    // A checksum is replaced by CRC16 for the resume check, while both CRC methods are kept as
    // they are.
    EXPECT_EQ(ResumeCheckMethod(BPLUS_CHECKSUM), BPLUS_CRC16);
    EXPECT_EQ(ResumeCheckMethod(BPLUS_CRC16_REFLECTED), BPLUS_CRC16_REFLECTED);
    EXPECT_EQ(ResumeCheckMethod(BPLUS_CRC32), BPLUS_CRC32);
    BPlusCheck check;
    // Folding the bytes one at a time must give the same value as the oracle's CCITT CRC, which
    // the oracle test holds to 0x29B1.
    check.Start(BPLUS_CRC16);
    for (char c : std::string("123456789")) {
        check.Fold(static_cast<uint8_t>(c));
    }
    EXPECT_EQ(check.Value(), bplus_wire::Crc16Ccitt("123456789"));
}

}  // namespace
