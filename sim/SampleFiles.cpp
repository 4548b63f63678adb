/*
 * Builds the sample files in memory and writes them, with an index, into a folder. MakeSampleFiles
 * assembles a fixed list: a boot image, two loader images, four update images and a damaged copy
 * of one of them. Every random byte comes from a seeded mt19937, so each run yields the same
 * bytes. WriteSampleFiles takes that list, writes the files in list order and stops at the first
 * failure. It writes the index file last, and only when every sample was written.
 */
#include "sim/SampleFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sys/stat.h>

#include "sim/LoaderImage.h"
#include "sim/UpdateImage.h"

namespace {

constexpr size_t kBootImageSize = 1024;
constexpr size_t kEchoTestSize = 576;

// Keeps the low 8 bits of each 32-bit draw from a Mersenne Twister seeded with `seed`, so the same
// seed always gives the same bytes.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

std::vector<uint8_t> BootImage() {
    // 167 is odd, so i * 167 runs through every byte value once in each 256.
    std::vector<uint8_t> image(kBootImageSize);
    for (size_t i = 0; i < kEchoTestSize; ++i) {
        image[i] = static_cast<uint8_t>(i * 167 + 13);
    }
    // Bytes 576 to 1023 (448 of them) are seeded filler that lies outside the echo test.
    const auto rest = RandomBytes(kBootImageSize - kEchoTestSize, 16);
    std::copy(rest.begin(), rest.end(), image.begin() + kEchoTestSize);
    // The start-up code in load mode watches for the loader magic; the boot
    // image must never look like the start of a loader.
    auto hit = std::search(image.begin(), image.end(), kLoaderMagic.begin(), kLoaderMagic.end());
    // Only the first match is altered: inverting its first byte makes that position differ from
    // the magic.
    if (hit != image.end()) {
        *hit ^= 0xFF;
    }
    return image;
}

// Gives text such as "<model name> update file V01.04.02, small".
std::string DescribeUpdate(RqModel model, const char* version, const char* what) {
    return std::string(ModelName(model)) + " update file " + version + ", " + what;
}

}  // namespace

std::vector<SampleFile> MakeSampleFiles() {
    std::vector<SampleFile> files;
    files.push_back({"Rq16boot.bin", "boot image for the echo test (first 576 bytes)", BootImage()});
    files.push_back({"Rq16load.bin", "RQ1600 loader image",
                     BuildLoaderImage(RqModel::Rq1600, RandomBytes(3500, 1600))});
    files.push_back({"Rq26load.bin", "RQ2600 loader image",
                     BuildLoaderImage(RqModel::Rq2600, RandomBytes(4400, 2600))});

    // Converts with a factor of 1000; the large images below are 4000 and 5000 bytes under these
    // figures.
    const uint32_t memory1600 = DefaultMemoryKb(RqModel::Rq1600) * 1000;
    const uint32_t memory2600 = DefaultMemoryKb(RqModel::Rq2600) * 1000;
    files.push_back({"rq1600-small.bin", DescribeUpdate(RqModel::Rq1600, "V01.04.02", "small"),
                     BuildUpdateImage(RqModel::Rq1600, "V01.04.02", 40000, 16001)});
    files.push_back({"rq1600-large.bin", DescribeUpdate(RqModel::Rq1600, "V01.05.00", "near the loader memory"),
                     BuildUpdateImage(RqModel::Rq1600, "V01.05.00", memory1600 - 4000, 16002)});
    files.push_back({"rq2600-small.bin", DescribeUpdate(RqModel::Rq2600, "V03.02.11", "small"),
                     BuildUpdateImage(RqModel::Rq2600, "V03.02.11", 60000, 26001)});
    files.push_back({"rq2600-large.bin", DescribeUpdate(RqModel::Rq2600, "V03.03.00", "near the loader memory"),
                     BuildUpdateImage(RqModel::Rq2600, "V03.03.00", memory2600 - 5000, 26002)});
    // files[3] is rq1600-small.bin because four entries precede it, so reordering the pushes above
    // changes which file is damaged; the bytes are copied, leaving the original intact.
    SampleFile damaged = {"rq1600-damaged.bin", "rq1600-small.bin with one byte changed (bad checksum)",
                          files[3].bytes};
    // Flips one bit of byte 30000, so the small image must be longer than 30000 bytes.
    damaged.bytes[30000] ^= 0x10;
    files.push_back(std::move(damaged));
    return files;
}

std::string WriteSampleFiles(const std::string& folder) {
    // An existing folder (EEXIST) is accepted; any other mkdir failure returns its errno text.
    // Only the last path component is created.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        return "cannot create " + folder + ": " + std::strerror(errno);
    }
    std::string index;
    for (const auto& file : MakeSampleFiles()) {
        const std::string path = folder + "/" + file.name;
        // trunc replaces any older file of the same name.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
        // A failed open also ends here, because the stream is already in a failed state and the
        // write leaves it so.
        if (!out) {
            return "cannot write " + path;
        }
        // Each index line is the name, two spaces, the byte count, two spaces and the description.
        index += file.name + "  " + std::to_string(file.bytes.size()) + "  " + file.description + "\n";
    }
    // Reached only after every sample was written, so an earlier failure leaves no index.
    std::ofstream out(folder + "/" + kSampleIndexName, std::ios::trunc);
    out << index;
    return out ? std::string() : "cannot write the index in " + folder;
}
