/*
 * Tests check DecodeUpdateFileHeader, which takes a byte buffer, its length and the load-mode
 * flag. It returns the type from the first bytes, the model without the type's padding, and the
 * version from a field stored with each byte pair swapped. The UpdateFile helper builds such
 * buffers from a version in reading order. The version drops leading characters by model and mode.
 * IsUpdateFileType accepts only an exact type with its two trailing spaces, and bytes past a short
 * buffer read as NUL.
 */
#include "update/UpdateFileHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An update file that starts with `type` and holds `orderedVersion` (the
// version field with its pairs in reading order) at the version offset,
// stored pair-swapped as the files carry it.
std::vector<uint8_t> UpdateFile(const std::string& type, const std::string& orderedVersion,
                                std::size_t size = kHeaderLength + 100) {
    // The 0x5A filler makes bytes outside the fields nonzero, and the first 8 bytes are zeroed, so
    // a shorter type ends in NULs.
    std::vector<uint8_t> file(size, 0x5A);
    std::fill(file.begin(), file.begin() + 8, 0);
    std::copy(type.begin(), type.end(), file.begin());
    std::string field = orderedVersion;
    field.resize(kVersionLength, '\0');
    // Each pair is swapped on the way in, so "xV" is stored as "Vx", as the decoder expects.
    for (std::size_t k = 0; k < kVersionLength; k += 2) {
        file[kVersionOffset + k] = static_cast<uint8_t>(field[k + 1]);
        file[kVersionOffset + k + 1] = static_cast<uint8_t>(field[k]);
    }
    return file;
}

TEST(UpdateFileHeaderTest, VersionDropsItsLeadingCharactersByModelAndMode) {
    struct Case {
        const char* name;
        std::string type;
        bool loadMode;
        std::string field;
        std::string version;
    };
    // The first field character is always dropped, and RQ2600 in normal mode drops a second. Load
    // mode drops only one for both models.
    const Case cases[] = {
        {"RQ1600 normal", "RQ1600  ", false, "xV01.02.03", "V01.02.03"},
        {"RQ2600 normal drops two", "RQ2600  ", false, "xV01.02.03", "01.02.03"},
        {"RQ2600 load mode drops one", "RQ2600  ", true, "xV01.02.03", "V01.02.03"},
        {"RQ1600 load mode", "RQ1600  ", true, "xV01.02.03", "V01.02.03"},
        // Normal mode: positions 0-9 from field 1-10, then field 10-19 again.
        {"full field normal", "RQ1600  ", false, "xABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJJKLMNOPQRS"},
        {"full field RQ2600 normal", "RQ2600  ", false, "xABCDEFGHIJKLMNOPQRS", "BCDEFGHIJKJKLMNOPQRS"},
        // Load mode reads 10 bytes only: at most nine characters show.
        {"full field load mode", "RQ1600  ", true, "xABCDEFGHIJKLMNOPQRS", "ABCDEFGHI"},
        {"empty field", "RQ1600  ", false, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = UpdateFile(c.type, c.field);
        UpdateFileHeader header = DecodeUpdateFileHeader(file.data(), file.size(), c.loadMode);
        EXPECT_EQ(header.version, c.version) << c.name;
        EXPECT_EQ(header.type, c.type) << c.name;
    }
}

TEST(UpdateFileHeaderTest, TypeMustCarryItsTwoSpaces) {
    // An 8-byte type that ends in two NULs decodes as "RQ1600" and is not accepted.
    std::vector<uint8_t> file = UpdateFile(std::string("RQ1600\0\0", 8), "xV1");
    UpdateFileHeader header = DecodeUpdateFileHeader(file.data(), file.size(), false);
    EXPECT_EQ(header.model, "RQ1600");
    EXPECT_EQ(header.type, "RQ1600");
    EXPECT_FALSE(IsUpdateFileType(header.type));
    EXPECT_TRUE(IsUpdateFileType("RQ1600  "));
    EXPECT_TRUE(IsUpdateFileType("RQ2600  "));
    EXPECT_FALSE(IsUpdateFileType("rq1600  "));
    // The match is exact and case-sensitive: lower case or a third trailing space fails.
    EXPECT_FALSE(IsUpdateFileType("RQ1600   "));
}

TEST(UpdateFileHeaderTest, BytesPastAShortFileReadAsNul) {
    std::vector<uint8_t> full = UpdateFile("RQ1600  ", "xV01.02.03");
    // Cut inside the version field: the missing half reads as NUL.
    std::vector<uint8_t> cut(full.begin(), full.begin() + kVersionOffset + 6);
    EXPECT_EQ(DecodeUpdateFileHeader(cut.data(), cut.size(), false).version, "V01.0");
    const uint8_t tiny[] = {'R', 'Q'};
    UpdateFileHeader header = DecodeUpdateFileHeader(tiny, sizeof tiny, false);
    EXPECT_EQ(header.type, "RQ");
    EXPECT_EQ(header.version, "");
    // A null buffer of length zero gives an empty type rather than a read.
    EXPECT_EQ(DecodeUpdateFileHeader(nullptr, 0, true).type, "");
}

}  // namespace
