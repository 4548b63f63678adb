// The sample files of the update utility and its simulated system: the three
// image files of the utility's folder and update files for both models. The
// build makes them with the rqsamples program, so tests and the demo find
// them in the build tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SampleFile {
    std::string name;         // file name, no folder
    std::string description;  // one line for the index
    std::vector<uint8_t> bytes;
};

// Rq16boot.bin: the boot image whose first 576 bytes the utility's echo test
// sends (every byte value occurs in them), 1024 bytes in all.
// Rq16load.bin, Rq26load.bin: loader images (LoaderImage.h) small enough to
// cross a 9600-baud line within the utility's 5-second pause.
// rq1600-small.bin, rq1600-large.bin, rq2600-small.bin, rq2600-large.bin:
// update files (UpdateImage.h); the large ones just fit the default loader
// memory of their model.
// rq1600-damaged.bin: rq1600-small.bin with one byte changed, which the
// loader refuses with "ERR CHECKSUM".
std::vector<SampleFile> MakeSampleFiles();

// The name of the index file that WriteSampleFiles writes last: one line per
// sample, "name  size  description".
constexpr const char* kSampleIndexName = "samples.txt";

// Writes every sample file and the index into `folder`, creating the folder
// when it is missing. Returns an empty text, or what failed.
std::string WriteSampleFiles(const std::string& folder);
