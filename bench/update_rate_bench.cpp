// How close a whole update comes to the line rate: rqflash-cli updates its
// simulated RQ2600 over a paced virtual line (bytes at 115200 baud 8N1, 11
// 520 bytes a second, in real time) with an update file of N KiB, and the
// rate is taken between the progress lines "Progress: 10%" and "Progress:
// 90%" (the bar steps on block numbers, so the blocks between the two are
// known). `--baseline PATH` adds the rqflash-cli of another build, run after
// this build's in each round.
//
//   update_rate_bench [--rounds N] [--kib N] [--baseline PATH]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "BenchProcess.h"
#include "sim/SampleFiles.h"
#include "sim/UpdateImage.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr double kLineRate = 115200.0 / 10;  // bytes a second at 8N1

struct Options {
    int rounds = 1;
    int kib = 512;
    std::string baseline;  // another rqflash-cli to time alongside; empty for none
};

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The seconds from the progress line of `from` percent to that of `to`, in
// one update by `program`; negative when the update failed or a line never
// came.
double TimeBetween(const std::string& program, const fs::path& home, const fs::path& file, int from, int to) {
    // Standard input stays open and silent: its end would ask to stop.
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]}) {
            close(fd);
        }
        execl(program.c_str(), program.c_str(), "--home", home.c_str(), "--simulate", "rq2600", "--file",
              file.c_str(), "--yes", "--no-progress-bar", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    const std::string fromLine = "Progress: " + std::to_string(from) + "%";
    const std::string toLine = "Progress: " + std::to_string(to) + "%";
    SteadyClock::time_point fromTime{}, toTime{};
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, lines) != nullptr) {
        const std::string line(buffer, std::strcspn(buffer, "\n"));
        if (line == fromLine) fromTime = SteadyClock::now();
        if (line == toLine) toTime = SteadyClock::now();
    }
    std::fclose(lines);
    int status = 0;
    waitpid(child, &status, 0);
    close(in[1]);
    const bool updated = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!updated || fromTime == SteadyClock::time_point{} || toTime == SteadyClock::time_point{}) {
        return -1;
    }
    return std::chrono::duration<double>(toTime - fromTime).count();
}

// The block at which the bar (50 steps of 2 %) reaches `percent`.
int64_t BlockAt(int percent, int64_t totalBlocks) { return (percent / 2 * totalBlocks + 49) / 50; }

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = bench::ReadOptions(
            argc, argv, {{"--rounds", &options.rounds}, {"--kib", &options.kib}}, {{"--baseline", &options.baseline}},
            "usage: update_rate_bench [--rounds N] [--kib N] [--baseline PATH]\n"
            "Updates rqflash-cli's simulated RQ2600 over a paced line at 115200 baud with an\n"
            "update file of N KiB (default 512, 32 to 900) and reports the bytes a second\n"
            "between 10% and 90% of the progress bar against the line's 11520.\n"
            "--baseline adds the rqflash-cli program at PATH (another build) to every round.\n");
        status >= 0) {
        return status;
    }
    options.kib = std::clamp(options.kib, 32, 900);
    const fs::path home = bench::MakeTempDirectory("update-rate-bench");
    if (home.empty()) {
        std::fprintf(stderr, "update_rate_bench: cannot make a folder under /tmp\n");
        return 1;
    }
    for (const auto& sample : MakeSampleFiles()) {
        if (sample.name.ends_with("load.bin") || sample.name.ends_with("boot.bin")) {
            WriteFile(home / sample.name, sample.bytes);
        }
    }
    const size_t size = static_cast<size_t>(options.kib) * 1024;
    const fs::path file = home / "update.bin";
    WriteFile(file, BuildUpdateImage(RqModel::Rq2600, "V03.04.00", size, 512));

    const int64_t totalBlocks = static_cast<int64_t>((size + 1023) / 1024);
    const double bytes = double(BlockAt(90, totalBlocks) - BlockAt(10, totalBlocks)) * 1024;
    std::vector<std::pair<std::string, std::string>> programs = {{"rqflash-cli", RQFLASH_CLI_PATH}};
    if (!options.baseline.empty()) {
        programs.emplace_back("rqflash-cli (baseline)", options.baseline);
    }
    int failures = 0;
    for (int round = 1; round <= options.rounds; ++round) {
        for (const auto& [name, program] : programs) {
            const double seconds = TimeBetween(program, home, file, 10, 90);
            if (seconds <= 0) {
                std::printf("round %d  %-24s the update failed or showed no progress lines\n", round, name.c_str());
                ++failures;
                continue;
            }
            const double rate = bytes / seconds;
            std::printf("round %d  %-24s %.0f bytes in %.3f s between 10%% and 90%%: %.0f bytes/s = %.1f %% of %.0f\n",
                        round, name.c_str(), bytes, seconds, rate, 100.0 * rate / kLineRate, kLineRate);
            std::fflush(stdout);
        }
    }
    fs::remove_all(home);
    return failures == 0 ? 0 : 1;
}
