// rqsamples: writes the sample image and update files into a folder.
#include <cstdio>
#include <string>

#include "cmdline/ProgramCommandLine.h"
#include "sim/SampleFiles.h"

int main(int argc, char** argv) {
    ProgramCommandLine commandLine(
        "rqsamples",
        "Writes the sample files of the RQ-Series update utility into FOLDER (created\n"
        "when missing): the images Rq16boot.bin, Rq16load.bin and Rq26load.bin, update\n"
        "files for the RQ1600 and the RQ2600, small and near their loader's memory, a\n"
        "damaged update file, and samples.txt describing each.");
    std::string folder;
    // A required positional argument; the empty type name keeps a type out of the help.
    commandLine.App().add_option("FOLDER", folder, "where the files go")->required()->type_name("");
    if (const auto exitStatus = commandLine.Parse(argc, argv)) {
        return *exitStatus;
    }
    // An empty string means every file was written; otherwise the text is printed after the
    // program name and the exit status is 1.
    const std::string problem = WriteSampleFiles(folder);
    if (!problem.empty()) {
        std::fprintf(stderr, "rqsamples: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}
