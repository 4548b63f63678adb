// What an XMODEM receiver costs while nothing arrives: `rqxfer receive` and
// lrzsz's `rx` started side by side, each on a pseudo-terminal of its own
// whose far side stays silent, for the same N seconds. Reports the
// processor ticks each used (utime + stime from /proc/PID/stat, read before
// it is stopped) and their share of one core. `--baseline PATH` adds the
// rqxfer of another build to the same run.
//
//   silent_receive_bench [--seconds N] [--baseline PATH]
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchOptions.h"
#include "BenchProcess.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

struct Options {
    int seconds = 20;
    std::string baseline;  // another rqxfer to time alongside; empty for none
};

// A receiver under test: its pty, its process, when it ended.
struct Receiver {
    std::string name;
    int master = -1;
    pid_t pid = -1;
    long ticks = -1;
    double ranFor = 0;  // seconds until it ended or was measured
};

// The processor ticks (user + system) of `pid` so far; -1 when unknown. A
// process that ended but was not waited for still has its record.
long Ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // After the name: state is field 3, utime 14 and stime 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) utime = std::atol(field.c_str());
        if (number == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
}

bool Ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// A fresh pty whose master this process keeps (and never writes to).
int OpenSilentPty(std::string& slavePath) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return -1;
    }
    slavePath = ptsname(master);
    return master;
}

void Drain(int master) {
    char scratch[256];
    while (read(master, scratch, sizeof scratch) > 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = bench::ReadOptions(
            argc, argv, {{"--seconds", &options.seconds}}, {{"--baseline", &options.baseline}},
            "usage: silent_receive_bench [--seconds N] [--baseline PATH]\n"
            "Starts rqxfer's and lrzsz's XMODEM receivers side by side on silent ptys for N\n"
            "seconds (default 20) and reports the processor ticks each used.\n"
            "--baseline adds the rqxfer program at PATH (another build) to the run.\n");
        status >= 0) {
        return status;
    }
    const fs::path dir = bench::MakeTempDirectory("silent-receive-bench");
    if (dir.empty()) {
        std::fprintf(stderr, "silent_receive_bench: cannot make a folder under /tmp\n");
        return 1;
    }
    const std::string log = (dir / "log.txt").string();

    std::vector<Receiver> receivers;
    auto start = [&](const std::string& name, const std::string& program) {
        Receiver receiver;
        receiver.name = name;
        std::string slave;
        receiver.master = OpenSilentPty(slave);
        if (receiver.master < 0) {
            std::fprintf(stderr, "silent_receive_bench: cannot open a pty\n");
            std::exit(1);
        }
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        receiver.pid = program.empty()
                           ? bench::Start({"rx", "-c", "-q", "in.bin"}, folder.string(), slave, log)
                           : bench::Start({program, "receive", "--protocol", "xmodem", "--port", slave, "in.bin"},
                                          folder.string(), "", log);
        receivers.push_back(receiver);
    };
    start("rqxfer", RQXFER_PATH);
    if (!options.baseline.empty()) {
        start("rqxfer (baseline)", options.baseline);
    }
    start("rx -c (lrzsz)", "");

    const auto began = SteadyClock::now();
    const auto end = began + std::chrono::seconds(options.seconds);
    while (SteadyClock::now() < end) {
        for (auto& receiver : receivers) {
            Drain(receiver.master);
            if (receiver.ticks < 0 && Ended(receiver.pid)) {
                receiver.ticks = Ticks(receiver.pid);
                receiver.ranFor = std::chrono::duration<double>(SteadyClock::now() - began).count();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Every count is read before any receiver is stopped.
    for (auto& receiver : receivers) {
        if (receiver.ticks < 0) {
            receiver.ticks = Ticks(receiver.pid);
            receiver.ranFor = std::chrono::duration<double>(SteadyClock::now() - began).count();
        }
    }
    const long perSecond = sysconf(_SC_CLK_TCK);
    for (auto& receiver : receivers) {
        kill(-receiver.pid, SIGTERM);
        waitpid(receiver.pid, nullptr, 0);
        close(receiver.master);
        const double cpu = double(receiver.ticks) / double(perSecond);
        std::printf("%-20s %4ld ticks (%ld per second) = %.3f s of processor in %.1f s = %.3f %% of one core%s\n",
                    receiver.name.c_str(), receiver.ticks, perSecond, cpu, receiver.ranFor,
                    100.0 * cpu / receiver.ranFor, receiver.ranFor + 0.5 < options.seconds ? " (ended early)" : "");
    }
    fs::remove_all(dir);
    return 0;
}
