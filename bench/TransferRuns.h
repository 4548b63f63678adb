// What the benchmarks that time one file sent between two programs share:
// the folder that holds the file to send, one run's figures, and the
// medians of a series of runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// One run's wall and processor seconds, and whether the file arrived whole
// with both programs ending well; or the medians of a series of runs, whole
// only when every run was.
struct TransferFigures {
    double wall = 0;
    double senderCpu = 0;
    double receiverCpu = 0;
    bool intact = false;
};

TransferFigures Medians(const std::vector<TransferFigures>& samples);

// A fresh folder under /tmp named after `stem` whose from/data.bin holds
// `content`; empty when none could be made.
std::filesystem::path MakeTransferFolder(const std::string& stem, const std::string& content);

}  // namespace bench
