// rqsamples: writes the sample image and update files into a folder.
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/SampleFiles.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::FILE* out = argc == 2 ? stdout : stderr;
        std::fputs(
            "usage: rqsamples FOLDER\n"
            "Writes the sample files of the RQ-Series update utility into FOLDER (created\n"
            "when missing): the images Rq16boot.bin, Rq16load.bin and Rq26load.bin, update\n"
            "files for the RQ1600 and the RQ2600, small and near their loader's memory, a\n"
            "damaged update file, and samples.txt describing each.\n",
            out);
        return argc == 2 ? 0 : 2;
    }
    const std::string problem = WriteSampleFiles(argv[1]);
    if (!problem.empty()) {
        std::fprintf(stderr, "rqsamples: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}
