// Zmodem speed against lrzsz: a file of 20 MiB (by default) across a
// pseudo-terminal, in rounds of three runs each: sz to rz, rqxfer to rz, sz
// to rqxfer. In every run the receiver sits on the pty and the sender runs
// behind socat, so both senders pay for the same relay. Reports the median
// wall time of each run (from the receiver's start until both sides have
// exited), throughput, and the processor seconds per MiB of each side (the
// sender's include socat's relay), and checks every received file.
//
//   zmodem_bench [--rounds N] [--mib N]
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

enum class Program { kLrzsz, kRqxfer };

// One run: a fresh pty whose far end socat gives to the sender once the
// receiver has opened it. The sender's last bytes ("OO") cross socat's
// socket pair, where nothing is lost; written to a pty just before its
// writer exits they often are, and a receiver then waits out its time
// limit (rz 30 s, ours 2.5 s).
Sample RunOnce(const fs::path& dir, const std::string& content, Program sender, Program receiver) {
    const fs::path to = dir / "to";
    fs::remove_all(to);
    fs::create_directories(to);
    const std::string port = (dir / "port").string();
    const std::string log = (dir / "log.txt").string();
    fs::remove(port);
    const std::string send =
        sender == Program::kLrzsz ? "sz -q data.bin" : std::string(RQXFER_PATH) + " send --protocol zmodem data.bin";
    const pid_t sending = bench::Start(
        {"socat", "-t", "0.1", "pty,raw,echo=0,wait-slave,link=" + port, "EXEC:" + send}, (dir / "from").string(), "",
        log);
    while (!fs::exists(port)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Sample sample;
    const auto start = SteadyClock::now();
    const pid_t receiving =
        receiver == Program::kLrzsz
            ? bench::Start({"rz", "-q"}, to.string(), port, log)
            : bench::Start({RQXFER_PATH, "receive", "--protocol", "zmodem", "--port", port}, to.string(), "", log);
    const bool received = bench::Finish(receiving, kRunLimit, &sample.receiverCpu);
    const bool sent = bench::Finish(sending, kRunLimit, &sample.senderCpu);
    sample.wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
    sample.intact = sent && received && bench::Content(to / "data.bin") == content;
    return sample;
}

// The medians of a series, the processor times per MiB.
bench::TransferFigures Report(const char* name, const std::vector<Sample>& samples, int mib) {
    bench::TransferFigures summary = bench::Medians(samples);
    summary.senderCpu /= mib;
    summary.receiverCpu /= mib;
    std::printf("%-14s wall %6.3f s (%6.2f MB/s, %.4f s/MiB)  cpu per MiB: sender %.4f s, receiver %.4f s  %s\n",
                name, summary.wall, mib * 1.048576 / summary.wall, summary.wall / mib, summary.senderCpu,
                summary.receiverCpu, summary.intact ? "files intact" : "A FILE ARRIVED DAMAGED OR A RUN FAILED");
    return summary;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    int mib = 20;
    if (const int status = bench::ReadOptions(
            argc, argv, {{"--rounds", &rounds}, {"--mib", &mib}}, {},
            "usage: zmodem_bench [--rounds N] [--mib N]\n"
            "Times Zmodem transfers between lrzsz and rqxfer, each way, and lrzsz against\n"
            "itself, over a pty (the receiver on the pty, the sender behind socat).\n");
        status >= 0) {
        return status;
    }
    const std::string content = bench::RandomBytes(static_cast<size_t>(mib) << 20);
    const fs::path dir = bench::MakeTransferFolder("zmodem-bench", content);
    if (dir.empty()) {
        std::perror("mkdtemp");
        return 1;
    }

    std::vector<Sample> lrzszToLrzsz, rqxferToRz, szToRqxfer;
    for (int round = 0; round < rounds; ++round) {
        lrzszToLrzsz.push_back(RunOnce(dir, content, Program::kLrzsz, Program::kLrzsz));
        rqxferToRz.push_back(RunOnce(dir, content, Program::kRqxfer, Program::kLrzsz));
        szToRqxfer.push_back(RunOnce(dir, content, Program::kLrzsz, Program::kRqxfer));
    }
    std::printf("%d MiB with Zmodem over a pty, median of %d rounds:\n", mib, rounds);
    const bench::TransferFigures reference = Report("sz -> rz", lrzszToLrzsz, mib);
    const bench::TransferFigures sending = Report("rqxfer -> rz", rqxferToRz, mib);
    const bench::TransferFigures receiving = Report("sz -> rqxfer", szToRqxfer, mib);
    std::printf("against lrzsz with itself: rqxfer sending %.2fx the throughput at %.2fx the sender's cpu per MiB,\n"
                "receiving %.2fx the throughput at %.2fx the receiver's cpu per MiB (the goal: 1.20x or more at\n"
                "1.00x or less)\n",
                reference.wall / sending.wall, sending.senderCpu / reference.senderCpu,
                reference.wall / receiving.wall, receiving.receiverCpu / reference.receiverCpu);
    fs::remove_all(dir);
    return reference.intact && sending.intact && receiving.intact ? 0 : 1;
}
