// Kermit speed against C-Kermit in its basic settings (94-character packets,
// block check 1, one packet outstanding): a 4 MiB file across a pair of
// pseudo-terminals (socat), in rounds of three runs each: C-Kermit to
// C-Kermit, rqxfer to C-Kermit, C-Kermit to rqxfer. Reports the median wall
// time of each run (from the sender's start until both sides have exited)
// and the processor time of each side, and checks every received file.
//
//   kermit_bench [--rounds N] [--mib N]
#include <signal.h>
#include <sys/wait.h>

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
#include "TransferRuns.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using Sample = bench::TransferFigures;

constexpr auto kRunLimit = std::chrono::seconds(180);

enum class Program { kKermit, kRqxfer };

// C-Kermit's command file for one side of a run: the line, the settings
// every test run takes, the basic protocol, then `action`.
std::string WriteScript(const fs::path& dir, const std::string& name, const std::string& line,
                        const std::string& action) {
    const fs::path path = dir / name;
    std::ofstream(path) << "set line " << line << "\n"
                        << "take " RQ_SOURCE_DIR "/tests/interop/ckermit-line.ksc\n"
                        << "take " RQ_SOURCE_DIR "/tests/interop/ckermit-basic.ksc\n"
                        << action << "\nif fail exit 1\nexit 0\n";
    return path.string();
}

// One run: a fresh pty pair, the receiver on one end, then the sender on
// the other.
Sample RunOnce(const fs::path& dir, const std::string& content, Program sender, Program receiver) {
    const fs::path from = dir / "from";
    const fs::path to = dir / "to";
    fs::remove_all(to);
    fs::create_directories(to);
    const std::string a = (dir / "A").string();
    const std::string b = (dir / "B").string();
    const std::string log = (dir / "log.txt").string();
    fs::remove(a);
    fs::remove(b);
    const pid_t pair = bench::Start({"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b}, dir.string(),
                                    "", log);
    while (!fs::exists(a) || !fs::exists(b)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    const pid_t receiving =
        receiver == Program::kKermit
            ? bench::Start({"kermit", WriteScript(dir, "receive.ksc", a, "receive"), "-Y", "-B"}, to.string(), "", log)
            : bench::Start({RQXFER_PATH, "receive", "--protocol", "kermit", "--port", a}, to.string(), "", log);
    // The receiver waits for the S packet; the sender's first packet must
    // not arrive before it listens.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Sample sample;
    const auto start = SteadyClock::now();
    const pid_t sending =
        sender == Program::kKermit
            ? bench::Start({"kermit", WriteScript(dir, "send.ksc", b, "send data.bin"), "-Y", "-B"}, from.string(), "",
                           log)
            : bench::Start({RQXFER_PATH, "send", "--protocol", "kermit", "--port", b, "data.bin"}, from.string(), "",
                           log);
    const bool sent = bench::Finish(sending, kRunLimit, &sample.senderCpu);
    const bool received = bench::Finish(receiving, kRunLimit, &sample.receiverCpu);
    sample.wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
    kill(pair, SIGTERM);
    waitpid(pair, nullptr, 0);
    sample.intact = sent && received && bench::Content(to / "data.bin") == content;
    return sample;
}

bench::TransferFigures Report(const char* name, const std::vector<Sample>& samples, int mib) {
    const bench::TransferFigures medians = bench::Medians(samples);
    std::printf("%-20s wall %6.2f s (%5.3f MB/s)  cpu sender %5.2f s, receiver %5.2f s  %s\n", name, medians.wall,
                mib * 1.048576 / medians.wall, medians.senderCpu, medians.receiverCpu,
                medians.intact ? "files intact" : "A FILE ARRIVED DAMAGED OR A RUN FAILED");
    return medians;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    int mib = 4;
    if (const int status = bench::ReadOptions(
            argc, argv, {{"--rounds", &rounds}, {"--mib", &mib}}, {},
            "usage: kermit_bench [--rounds N] [--mib N]\n"
            "Times Kermit transfers between C-Kermit and rqxfer, each way, and C-Kermit\n"
            "against itself, over a pty pair with C-Kermit in its basic settings.\n");
        status >= 0) {
        return status;
    }
    const std::string content = bench::RandomBytes(static_cast<size_t>(mib) << 20);
    const fs::path dir = bench::MakeTransferFolder("kermit-bench", content);
    if (dir.empty()) {
        std::perror("mkdtemp");
        return 1;
    }

    std::vector<Sample> kermitToKermit, rqxferToKermit, kermitToRqxfer;
    for (int round = 0; round < rounds; ++round) {
        kermitToKermit.push_back(RunOnce(dir, content, Program::kKermit, Program::kKermit));
        rqxferToKermit.push_back(RunOnce(dir, content, Program::kRqxfer, Program::kKermit));
        kermitToRqxfer.push_back(RunOnce(dir, content, Program::kKermit, Program::kRqxfer));
    }
    std::printf("%d MiB with Kermit over a pty pair, C-Kermit in basic settings, median of %d rounds:\n", mib,
                rounds);
    const bench::TransferFigures reference = Report("C-Kermit -> C-Kermit", kermitToKermit, mib);
    const bench::TransferFigures sending = Report("rqxfer -> C-Kermit", rqxferToKermit, mib);
    const bench::TransferFigures receiving = Report("C-Kermit -> rqxfer", kermitToRqxfer, mib);
    std::printf("against C-Kermit with itself: rqxfer sending %.2fx, receiving %.2fx the wall time "
                "(the goal: 1.00x or less)\n",
                sending.wall / reference.wall, receiving.wall / reference.wall);
    fs::remove_all(dir);
    return reference.intact && sending.intact && receiving.intact ? 0 : 1;
}
