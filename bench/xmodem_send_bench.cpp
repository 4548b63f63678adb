// XMODEM-1K send speed against lrzsz: a 4 MiB file sent over a pseudo-
// terminal to lrzsz's receiver (`rx -c`, behind socat on a socket pair), once
// by `rqxfer send --protocol xmodem-1k` and once by lrzsz's own `sx -k`, in
// alternating rounds of the same run. Reports, per sender, the wall time from
// its start to its exit and the processor time it used (user + system, from
// wait4), and checks every received file. `--baseline PATH` adds the rqxfer
// of another build to the rounds, to weigh a change in the same conditions.
//
//   xmodem_send_bench [--rounds N] [--mib N] [--baseline PATH]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchOptions.h"
#include "BenchProcess.h"

namespace {

using bench::Content;
using bench::Finish;
using bench::Median;
using bench::Start;

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

struct Options {
    int rounds = 3;
    int mib = 4;
    std::string baseline;  // another rqxfer to time alongside; empty for none
};

struct Sample {
    double wall = 0;  // seconds from the sender's start to its exit
    double cpu = 0;   // the sender's user + system seconds
    bool intact = false;
};

// One send: rx behind socat on a fresh pty, then the sender on the pty:
// the rqxfer program `rqxfer`, or lrzsz's sx when it is empty.
Sample SendOnce(const fs::path& dir, const std::string& source, const std::string& content,
                const std::string& rqxfer) {
    const fs::path peer = dir / "peer";
    fs::remove_all(peer);
    fs::create_directories(peer);
    const std::string port = (dir / "port").string();
    const std::string log = (dir / "log.txt").string();
    fs::remove(port);
    const pid_t socat = Start({"socat", "-t", "0.1", "pty,raw,echo=0,wait-slave,link=" + port, "EXEC:rx -c -q in.bin"},
                              peer.string(), "", log);
    while (!fs::exists(port)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    Sample sample;
    const auto start = SteadyClock::now();
    const pid_t sender = !rqxfer.empty()
                             ? Start({rqxfer, "send", "--protocol", "xmodem-1k", "--port", port, source}, dir.string(), "", log)
                             : Start({"sx", "-k", "-q", source}, dir.string(), port, log);
    const bool sent = Finish(sender, std::chrono::seconds(120), &sample.cpu);
    sample.wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
    const bool received = Finish(socat, std::chrono::seconds(10));
    const std::string arrived = Content(peer / "in.bin");
    sample.intact = sent && received && arrived.size() >= content.size() &&
                    arrived.compare(0, content.size(), content) == 0;
    return sample;
}

// Prints one sender's line; returns its medians (wall and cpu).
Sample Report(const char* name, const std::vector<Sample>& samples, int mib) {
    std::vector<double> wall, cpu;
    bool intact = true;
    for (const auto& s : samples) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
        intact = intact && s.intact;
    }
    const double medianWall = Median(wall);
    const double medianCpu = Median(cpu);
    std::printf("%-28s wall %6.3f s (%5.2f MB/s)  cpu %6.3f s (%.4f s/MiB)  min/max wall %.3f/%.3f  %s\n", name,
                medianWall, mib * 1.048576 / medianWall, medianCpu, medianCpu / mib,
                *std::min_element(wall.begin(), wall.end()), *std::max_element(wall.begin(), wall.end()),
                intact ? "files intact" : "A FILE ARRIVED DAMAGED OR A SEND FAILED");
    return Sample{medianWall, medianCpu, intact};
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = bench::ReadOptions(
            argc, argv, {{"--rounds", &options.rounds}, {"--mib", &options.mib}}, {{"--baseline", &options.baseline}},
            "usage: xmodem_send_bench [--rounds N] [--mib N] [--baseline PATH]\n"
            "Times rqxfer's and lrzsz's XMODEM-1K senders to lrzsz's receiver on a pty;\n"
            "--baseline adds the rqxfer program at PATH (another build) to every round.\n");
        status >= 0) {
        return status;
    }
    const fs::path dir = bench::MakeTempDirectory("xmodem-bench");
    if (dir.empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string content = bench::RandomBytes(static_cast<size_t>(options.mib) << 20);
    const std::string source = (dir / "source.bin").string();
    std::ofstream(source, std::ios::binary) << content;

    std::vector<Sample> ours, theirs, baseline;
    for (int round = 0; round < options.rounds; ++round) {
        ours.push_back(SendOnce(dir, source, content, RQXFER_PATH));
        theirs.push_back(SendOnce(dir, source, content, ""));
        if (!options.baseline.empty()) {
            baseline.push_back(SendOnce(dir, source, content, options.baseline));
        }
    }
    std::printf("%d MiB XMODEM-1K to `rx -c` on a pty, median of %d rounds:\n", options.mib, options.rounds);
    const Sample mine = Report("rqxfer send -p xmodem-1k", ours, options.mib);
    const Sample lrzsz = Report("sx -k (lrzsz)", theirs, options.mib);
    if (!options.baseline.empty()) {
        Report("baseline rqxfer", baseline, options.mib);
    }
    std::printf("rqxfer against sx: wall %.2fx, cpu %.2fx (the goal: 1.00x or less for both)\n",
                mine.wall / lrzsz.wall, mine.cpu / lrzsz.cpu);
    fs::remove_all(dir);
    const auto intact = [](const std::vector<Sample>& samples) {
        return std::all_of(samples.begin(), samples.end(), [](const Sample& s) { return s.intact; });
    };
    return intact(ours) && intact(theirs) && intact(baseline) ? 0 : 1;
}
