#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "xfer/Checksum.h"

namespace {

const uint8_t* Text(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// The published check values: each algorithm over the ASCII text "123456789".
TEST(Checksum, PublishedCheckValuesOf123456789) {
    const char* digits = "123456789";
    Crc16 xmodem;
    EXPECT_EQ(xmodem.Compute(Text(digits), 9, 0), 0x31C3u);  // CRC-16/XMODEM
    Crc16Reflected kermit;
    EXPECT_EQ(kermit.Compute(Text(digits), 9, 0), 0x2189u);  // CRC-16/KERMIT
    Crc32 crc32;
    EXPECT_EQ(~crc32.Compute(Text(digits), 9, 0xFFFFFFFFu), 0xCBF43926u);  // CRC-32
    Checksum8 sum8;
    EXPECT_EQ(sum8.Compute(Text(digits), 9, 0), 0xDDu);  // 0x31 + ... + 0x39 = 477
    Checksum16 sum16;
    EXPECT_EQ(sum16.Compute(Text(digits), 9, 0), 477u);
}

// Entries of the published tables, compared with what the compiler generated.
TEST(Checksum, TablesEqualThePublishedOnes) {
    struct Entry {
        unsigned index;
        uint32_t crc16, crc32, crc16Reflected;
    };
    const Entry entries[] = {
        {0, 0x0000, 0x00000000, 0x0000},
        {1, 0x1021, 0x77073096, 0x1189},
        {2, 0x2042, 0xEE0E612C, 0x2312},
        {128, 0x9188, 0xEDB88320, 0x8408},
        {255, 0x1EF0, 0x2D02EF8D, 0x0F78},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(kCrc16Table[e.index], e.crc16);
        EXPECT_EQ(kCrc32Table[e.index], e.crc32);
        EXPECT_EQ(kCrc16ReflectedTable[e.index], e.crc16Reflected);
    }
}

TEST(Checksum, WidthsOfTheFamily) {
    std::unique_ptr<Checksum8> calculators[] = {
        std::make_unique<Checksum8>(), std::make_unique<Checksum16>(), std::make_unique<Crc16>(),
        std::make_unique<Crc32>(), std::make_unique<Crc16Reflected>()};
    const int widths[] = {8, 16, 16, 32, 16};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(calculators[i]->Width(), widths[i]) << i;
    }
}

// An empty buffer: 0 for the sums (whatever `initial`), `initial` for the
// CRCs, cut to 16 bits for the 16-bit ones.
TEST(Checksum, EmptyBufferGivesZeroOrInitial) {
    Checksum8 sum8;
    Checksum16 sum16;
    Crc16 crc16;
    Crc32 crc32;
    Crc16Reflected crc16r;
    EXPECT_EQ(sum8.Compute(nullptr, 0, 0x1234), 0u);
    EXPECT_EQ(sum16.Compute(nullptr, 0, 0x1234), 0u);
    EXPECT_EQ(crc16.Compute(nullptr, 0, 0xABCD1234u), 0x1234u);
    EXPECT_EQ(crc32.Compute(nullptr, 0, 0xABCD1234u), 0xABCD1234u);
    EXPECT_EQ(crc16r.Compute(nullptr, 0, 0xABCD1234u), 0x1234u);
}

// Carries beyond the width are dropped, and every Compute starts afresh.
TEST(Checksum, SumsWrapAndRestartOnEveryCompute) {
    std::vector<uint8_t> ones(128, 0xFF);
    Checksum8 sum8;
    Checksum16 sum16;
    EXPECT_EQ(sum8.Compute(ones.data(), 128, 0), 0x80u);
    EXPECT_EQ(sum8.Compute(ones.data(), 128, 0), 0x80u);
    EXPECT_EQ(sum16.Compute(ones.data(), 128, 0), 0x7F80u);
    EXPECT_EQ(sum16.Compute(ones.data(), 128, 0), 0x7F80u);
    std::vector<uint8_t> many(300, 0xFF);  // 76500 = 0x12AD4
    EXPECT_EQ(sum16.Compute(many.data(), 300, 0), 0x2AD4u);
}

// The virtual Compute through the base pointer, as a protocol holds it, and
// the split into pieces through `initial` that the CRCs allow.
TEST(Checksum, CrcComputeResumesFromInitialAndMatchesUpdateByte) {
    const char* text = "The quick brown fox jumps over the lazy dog";
    unsigned length = std::strlen(text);
    std::unique_ptr<Checksum8> crcs[] = {std::make_unique<Crc16>(), std::make_unique<Crc32>(),
                                         std::make_unique<Crc16Reflected>()};
    for (auto& crc : crcs) {
        unsigned whole = crc->Compute(Text(text), length, 0x5A5A);
        unsigned first = crc->Compute(Text(text), 10, 0x5A5A);
        EXPECT_EQ(crc->Compute(Text(text) + 10, length - 10, first), whole) << crc->Width();
    }
    unsigned v16 = 0, v32 = 0xFFFFFFFFu, v16r = 0;
    for (unsigned i = 0; i < length; ++i) {
        v16 = Crc16::UpdateByte(text[i], v16);
        v32 = Crc32::UpdateByte(text[i], v32);
        v16r = Crc16Reflected::UpdateByte(text[i], v16r);
    }
    EXPECT_EQ(v16, Crc16().Compute(Text(text), length, 0));
    // Compute takes eight bytes a step (CRC-16 and CRC-32): every length and
    // start, against the byte-at-a-time step.
    for (unsigned start = 0; start < 8; ++start) {
        for (unsigned count = 0; start + count <= length; ++count) {
            unsigned expected = 0x1D0F;
            uint32_t expected32 = 0xFFFFFFFFu;
            for (unsigned i = start; i < start + count; ++i) {
                expected = Crc16::UpdateByte(text[i], expected);
                expected32 = Crc32::UpdateByte(text[i], expected32);
            }
            ASSERT_EQ(Crc16().Compute(Text(text) + start, count, 0x1D0F), expected) << start << " " << count;
            ASSERT_EQ(Crc32().Compute(Text(text) + start, count, 0xFFFFFFFFu), expected32) << start << " " << count;
        }
    }
    EXPECT_EQ(~v32, 0x414FA339u);  // the published CRC-32 of this sentence
    EXPECT_EQ(v16r, Crc16Reflected().Compute(Text(text), length, 0));
}

// A receiver that runs the CRC over the data and the transmitted (inverted,
// low byte first) CRC-32 finds the fixed residue; one flipped bit breaks it.
TEST(Checksum, Crc32ResidueOverDataAndItsCrc) {
    std::vector<uint8_t> frame(Text("123456789"), Text("123456789") + 9);
    uint32_t crc = ~Crc32().Compute(frame.data(), 9, 0xFFFFFFFFu);
    for (int i = 0; i < 4; ++i) {
        frame.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    }
    uint32_t value = 0xFFFFFFFFu;
    for (uint8_t b : frame) {
        value = Crc32::UpdateByte(b, value);
    }
    EXPECT_EQ(value, kCrc32Residue);
    frame[3] ^= 0x10;
    value = 0xFFFFFFFFu;
    for (uint8_t b : frame) {
        value = Crc32::UpdateByte(b, value);
    }
    EXPECT_NE(value, kCrc32Residue);
}

// An XMODEM block trailer (CRC high byte first) run through the CRC again
// leaves 0: the property receivers may check against.
TEST(Checksum, Crc16OverDataAndTrailerIsZero) {
    std::vector<uint8_t> block(128);
    for (unsigned i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    Crc16 crc;
    unsigned trailer = crc.Compute(block.data(), 128, 0);
    block.push_back(static_cast<uint8_t>(trailer >> 8));
    block.push_back(static_cast<uint8_t>(trailer));
    EXPECT_EQ(crc.Compute(block.data(), 130, 0), 0u);
}

}  // namespace
