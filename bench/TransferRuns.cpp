/*
 * Builds the sending folder for a file-transfer benchmark and reduces its per-run figures to
 * medians. Each figure's median is taken on its own, so the three medians may come from different
 * runs.
 */
#include "TransferRuns.h"

#include <fstream>

#include "BenchProcess.h"

namespace bench {

TransferFigures Medians(const std::vector<TransferFigures>& samples) {
    std::vector<double> wall, senderCpu, receiverCpu;
    TransferFigures medians;
    // Starts true and is ANDed with every sample, so one damaged run marks the whole series. An
    // empty series would still read as intact.
    medians.intact = true;
    for (const auto& s : samples) {
        wall.push_back(s.wall);
        senderCpu.push_back(s.senderCpu);
        receiverCpu.push_back(s.receiverCpu);
        medians.intact = medians.intact && s.intact;
    }
    medians.wall = Median(wall);
    medians.senderCpu = Median(senderCpu);
    medians.receiverCpu = Median(receiverCpu);
    return medians;
}

std::filesystem::path MakeTransferFolder(const std::string& stem, const std::string& content) {
    const std::filesystem::path dir = MakeTempDirectory(stem);
    if (dir.empty()) {
        return dir;
    }
    std::filesystem::create_directories(dir / "from");
    // The sender is started in dir/from and sends data.bin by name. The receiver's copy is
    // compared with this same content.
    std::ofstream(dir / "from/data.bin", std::ios::binary) << content;
    return dir;
}

}  // namespace bench
