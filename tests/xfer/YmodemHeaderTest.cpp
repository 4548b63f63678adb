// The YMODEM header block: what a receiver reads from the headers senders
// write (lrzsz adds more fields than we do), and what our sender writes.
#include <gtest/gtest.h>

#include <string>

#include "xfer/YmodemHeader.h"

namespace {

using namespace std::string_literals;

// Pads with NUL to the block size, as a received block would be; longer data is cut to it.
YmodemHeader Parse(std::string data, size_t blockSize = 128) {
    data.resize(blockSize, '\0');
    return ParseYmodemHeader(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// An empty optional means the field was absent or refused.
struct ParseCase {
    const char* label;
    std::string data;
    std::string name;
    std::optional<uint32_t> size;
    std::optional<int32_t> time;
};

// Times are octal literals. The cases show that a bad size drops the time as well ("12x 10",
// "4294967296 1"), a bad time keeps the size ("12 19"), and fields stop at a NUL or at the end of
// the block.
const ParseCase kParseCases[] = {
    {"size, time and mode", "file.bin\0" "1000 0 0"s, "file.bin", 1000u, 0},
    {"octal time", "a\0" "5 14634151217 0"s, "a", 5u, 01'463'415'1217},
    {"fields lrzsz adds", "f.txt\0" "300 14634151217 100644 0 3 301234"s, "f.txt", 300u, 01'463'415'1217},
    {"only a size", "f\0" "1000"s, "f", 1000u, std::nullopt},
    {"size then blank", "f\0" "1000 "s, "f", 1000u, std::nullopt},
    {"nothing after the name", "f\0"s, "f", std::nullopt, std::nullopt},
    {"blanks before the size", "f\0" "  77 10"s, "f", 77u, 010},
    {"size is not a number", "f\0" "12x 10"s, "f", std::nullopt, std::nullopt},
    {"time is not octal", "f\0" "12 19"s, "f", 12u, std::nullopt},
    {"largest size", "f\0" "4294967295 1"s, "f", 4294967295u, 1},
    {"size beyond 32 bits", "f\0" "4294967296 1"s, "f", std::nullopt, std::nullopt},
    {"time beyond 31 bits", "f\0" "1 20000000000"s, "f", 1u, std::nullopt},
    {"fields end at a NUL", "f\0" "12\0" "99"s, "f", 12u, std::nullopt},
    {"end of batch", ""s, "", std::nullopt, std::nullopt},
    {"name with a path", "dir/sub/x.bin\0" "3 1 0"s, "dir/sub/x.bin", 3u, 1},
};

// Names the case in test listings.
void PrintTo(const ParseCase& tested, std::ostream* out) { *out << tested.label; }

class YmodemHeaderParse : public testing::TestWithParam<ParseCase> {};

// A header counts as the end of the batch exactly when its name is empty.
TEST_P(YmodemHeaderParse, ReadsNameSizeAndTime) {
    const ParseCase& c = GetParam();
    const YmodemHeader header = Parse(c.data);
    EXPECT_EQ(header.name, c.name);
    EXPECT_EQ(header.size, c.size);
    EXPECT_EQ(header.time, c.time);
    EXPECT_EQ(header.EndOfBatch(), c.name.empty());
}

// Labels become test names with every non-alphanumeric character replaced by '_', so "size, time
// and mode" becomes "size__time_and_mode".
INSTANTIATE_TEST_SUITE_P(Headers, YmodemHeaderParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& tested) {
                             std::string name = tested.param.label;
                             for (char& ch : name) {
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// 128 bytes with no NUL leave no room for fields; the whole block becomes the name and no size is
// read.
TEST(YmodemHeaderTest, NameFillingTheBlockIsTakenWhole) {
    const std::string full(128, 'n');
    const YmodemHeader header = ParseYmodemHeader(reinterpret_cast<const uint8_t*>(full.data()), full.size());
    EXPECT_EQ(header.name, full);
    EXPECT_FALSE(header.size);
}

// The 0xEE fill shows whether anything is written past the 128 bytes reported in use; the rest of
// those bytes must be NUL.
TEST(YmodemHeaderTest, FormatsNameNulSizeOctalTimeAndModeZero) {
    uint8_t block[1024];
    std::fill(std::begin(block), std::end(block), 0xEE);
    // 01234567 is written in octal without its leading zero, as "1234567".
    ASSERT_EQ(FormatYmodemHeader(block, "file.bin", 1000, 01234567), 128);
    const std::string expected = "file.bin\0" "1000 1234567 0"s;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), expected.size()), expected);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + expected.size(), 128 - expected.size()),
              std::string(128 - expected.size(), '\0'));
    EXPECT_EQ(block[128], 0xEE) << "written beyond the block in use";
}

// A header that does not fit in 128 bytes goes in a 1024-byte block, never
// cut short; one that does not fit there either is refused.
TEST(YmodemHeaderTest, LongNamesTakeALongBlockOrAreRefused) {
    // 1014 + NUL + 8 + NUL = 1024 just fits a long block; 1015 needs 1025 bytes, so 0 is returned.
    struct Case {
        size_t nameLength;
        int blockSize;
    } cases[] = {
        {113, 128},  // 113 + NUL + "1000 0 0" (8) + NUL = 123
        {118, 128},  // 128 exactly
        {119, 1024},
        {200, 1024},
        {1014, 1024},
        {1015, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameLength);
        uint8_t block[1024] = {};
        const std::string name(c.nameLength, 'x');
        // "1000 0 0" when the time is 0, so the fields are 8 characters.
        ASSERT_EQ(FormatYmodemHeader(block, name.c_str(), 1000, 0), c.blockSize);
        if (c.blockSize == 0) {
            continue;
        }
        // Parsing at the reported block size checks that the name comes back whole, never cut.
        const YmodemHeader header = ParseYmodemHeader(block, static_cast<size_t>(c.blockSize));
        EXPECT_EQ(header.name, name);
        EXPECT_EQ(header.size, 1000u);
        EXPECT_EQ(header.time, 0);
    }
}

// A negative time of -5 goes out as 0, which the parser reads back as 0.
TEST(YmodemHeaderTest, TimeBeforeNineteenSeventyIsSentAsZero) {
    uint8_t block[1024] = {};
    ASSERT_EQ(FormatYmodemHeader(block, "old", 1, -5), 128);
    EXPECT_EQ(ParseYmodemHeader(block, 128).time, 0);
}

}  // namespace
