// The file layouts the utility and the simulated system share, and the
// sample files the build makes from them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "sim/ImageChecksum.h"
#include "sim/LoaderImage.h"
#include "sim/SampleFiles.h"
#include "sim/UpdateImage.h"

namespace {

// A file that cannot be opened reads as an empty vector, so a missing sample fails the comparison
// instead of stopping the test.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 0xCBF43926 is the well-known CRC-32 check value for "123456789"; empty input gives 0.
TEST(ImageChecksumTest, IsTheStandardCrc32) {
    const std::string text = "123456789";
    EXPECT_EQ(ImageChecksum(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0xCBF43926u);
    EXPECT_EQ(ImageChecksum(nullptr, 0), 0u);
}

// Builds a 20000-byte Rq2600 image for V03.02.11 and reads its fields back by hand and through
// UpdateVersion and UpdateLength; the version field is 20 bytes, a # then the text then zeros.
TEST(UpdateImageTest, HeaderFieldsSitWhereTheUtilityReadsThem) {
    const auto image = BuildUpdateImage(RqModel::Rq2600, "V03.02.11", 20000, 7);
    ASSERT_EQ(image.size(), 20000u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 8), "RQ2600  ");
    // The utility swaps each pair back: u[2k] = byte 16438 + 2k + 1.
    std::string unswapped;
    for (size_t k = 0; k < 10; ++k) {
        unswapped += static_cast<char>(image[16438 + 2 * k + 1]);
        unswapped += static_cast<char>(image[16438 + 2 * k]);
    }
    EXPECT_EQ(unswapped, std::string("#V03.02.11\0\0\0\0\0\0\0\0\0\0", 20));
    EXPECT_EQ(UpdateVersion(image), "V03.02.11");
    EXPECT_EQ(UpdateLength(image), 20000u);
    // A requested length of 100 comes back as kUpdateMinSize bytes.
    EXPECT_EQ(BuildUpdateImage(RqModel::Rq1600, "V1", 100, 1).size(), kUpdateMinSize) << "too small to hold the version";
}

// From one good 30000-byte image: the last byte flipped, cut to 29000, and padded with 0x1A to
// 30720. Memory equal to the length passes; one byte less gives ERR MEMORY.
TEST(UpdateImageTest, VerdictNamesWhatIsWrong) {
    const auto good = BuildUpdateImage(RqModel::Rq1600, "V01.00.00", 30000, 5);
    auto damaged = good;
    damaged[29999] ^= 1;
    auto cut = good;
    cut.resize(29000);
    auto padded = good;
    padded.resize(30720, 0x1A);
    struct Case {
        const char* name;
        std::vector<uint8_t> received;
        RqModel model;
        uint32_t memory;
        std::string verdict;
    };
    const Case cases[] = {
        {"good", good, RqModel::Rq1600, 30000, "OK"},
        {"padding after the image is ignored", padded, RqModel::Rq1600, 512000, "OK"},
        {"one bit changed", damaged, RqModel::Rq1600, 512000, "ERR CHECKSUM"},
        {"cut short", cut, RqModel::Rq1600, 512000, "ERR LENGTH"},
        {"other model", good, RqModel::Rq2600, 960000, "ERR MODEL"},
        {"larger than the memory", good, RqModel::Rq1600, 29999, "ERR MEMORY"},
        {"no update header", std::vector<uint8_t>(30000, 0), RqModel::Rq1600, 512000, "ERR FORMAT"},
        {"empty", {}, RqModel::Rq1600, 512000, "ERR FORMAT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateVerdict(c.received, c.model, c.memory), c.verdict) << c.name;
    }
}

// A header built over 1234 bytes of 0x77 must parse back to the model's file type and body length,
// and the body check must reject the other model.
TEST(LoaderImageTest, HeaderParsesBackAndGuardsItself) {
    const std::vector<uint8_t> body(1234, 0x77);
    auto image = BuildLoaderImage(RqModel::Rq2600, body);
    ASSERT_EQ(image.size(), kLoaderHeaderSize + body.size());
    auto header = ParseLoaderHeader(image.data());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->fileType, "RQ2600  ");
    EXPECT_EQ(header->bodyLength, 1234u);
    EXPECT_EQ(CheckLoaderBody(*header, body, RqModel::Rq2600), "");
    EXPECT_EQ(CheckLoaderBody(*header, body, RqModel::Rq1600), "MODEL");
    image[20] ^= 1;
    EXPECT_FALSE(ParseLoaderHeader(image.data())) << "the header checksum covers the body checksum";
}

// Compares each generated sample, byte for byte, with the file of that name in the build tree, so
// a stale build tree fails here.
TEST(SampleFilesTest, BuildTreeHoldsWhatTheGeneratorMakes) {
    const std::string folder = RQ_BINARY_DIR "/samples/";
    for (const auto& file : MakeSampleFiles()) {
        EXPECT_EQ(ReadFile(folder + file.name), file.bytes) << file.name;
    }
}

TEST(SampleFilesTest, ImagesAndUpdatesFitTheirPurpose) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (auto& file : MakeSampleFiles()) {
        files[file.name] = file.bytes;
    }
    // The first 576 bytes of the boot sample must hold all 256 byte values, and the loader magic
    // may appear nowhere in it.
    const auto& boot = files["Rq16boot.bin"];
    ASSERT_GT(boot.size(), 576u);
    EXPECT_EQ(std::set<uint8_t>(boot.begin(), boot.begin() + 576).size(), 256u) << "the echo test sees every value";
    EXPECT_EQ(std::search(boot.begin(), boot.end(), kLoaderMagic.begin(), kLoaderMagic.end()), boot.end());

    for (const char* name : {"Rq16load.bin", "Rq26load.bin"}) {
        SCOPED_TRACE(name);
        const auto& image = files[name];
        // The utility pauses 5 s after sending the image at 9600 baud (960 bytes/s).
        EXPECT_LT(image.size(), 4500u);
        auto header = ParseLoaderHeader(image.data());
        ASSERT_TRUE(header);
        const std::vector<uint8_t> body(image.begin() + kLoaderHeaderSize, image.end());
        const RqModel model = std::string(name) == "Rq16load.bin" ? RqModel::Rq1600 : RqModel::Rq2600;
        EXPECT_EQ(CheckLoaderBody(*header, body, model), "");
    }

    struct Update {
        const char* name;
        RqModel model;
        std::string verdict;
    };
    for (const Update& u : {Update{"rq1600-small.bin", RqModel::Rq1600, "OK"},
                            Update{"rq1600-large.bin", RqModel::Rq1600, "OK"},
                            Update{"rq2600-small.bin", RqModel::Rq2600, "OK"},
                            Update{"rq2600-large.bin", RqModel::Rq2600, "OK"},
                            Update{"rq1600-damaged.bin", RqModel::Rq1600, "ERR CHECKSUM"}}) {
        SCOPED_TRACE(u.name);
        const auto& image = files[u.name];
        // Memory is counted as DefaultMemoryKb × 1000 bytes; each update must fit it, and a large
        // one must exceed 99% of it.
        const uint32_t memory = DefaultMemoryKb(u.model) * 1000;
        EXPECT_EQ(UpdateVerdict(image, u.model, memory), u.verdict);
        EXPECT_LE(image.size(), memory);
        if (std::string(u.name).find("large") != std::string::npos) {
            EXPECT_GT(image.size(), memory * 99 / 100) << "close to the loader's memory";
        }
    }
}

}  // namespace
