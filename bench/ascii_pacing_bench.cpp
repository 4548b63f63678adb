// How well rqxfer's ASCII send keeps its delays on a real line: rqxfer sends
// a text to the slave of a pseudo-terminal with --char-delay and
// --line-delay; this program reads the master and stamps every byte as it
// arrives. Reports, for the gaps between characters within a line and for
// the gaps before each new line, the median, the 95th percentile, the
// smallest and the largest, against the delays asked for, and checks that
// the text arrived whole.
//
//   ascii_pacing_bench [--lines N] [--width N] [--char-delay MS] [--line-delay MS]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "BenchProcess.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kRunLimit = std::chrono::seconds(600);

struct Settings {
    int lines = 20;
    int width = 30;
    int charDelayMs = 3;
    int lineDelayMs = 50;
};

// Lines of `width` characters, each ended by CR (where a sent line ends).
std::string MakeText(const Settings& settings) {
    std::string text;
    for (int line = 0; line < settings.lines; ++line) {
        for (int column = 0; column < settings.width; ++column) {
            text += static_cast<char>('a' + (line + column) % 26);
        }
        text += '\r';
    }
    return text;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

void Report(const char* what, const std::vector<double>& gaps, int wantedMs) {
    if (gaps.empty()) {
        return;
    }
    std::printf("%-28s %5zu gaps, asked %4d ms: median %7.2f  p95 %7.2f  min %7.2f  max %7.2f ms\n", what,
                gaps.size(), wantedMs, bench::Median(gaps), Percentile(gaps, 0.95),
                *std::min_element(gaps.begin(), gaps.end()), *std::max_element(gaps.begin(), gaps.end()));
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (const int status = bench::ReadOptions(
            argc, argv,
            {{"--lines", &settings.lines},
             {"--width", &settings.width},
             {"--char-delay", &settings.charDelayMs},
             {"--line-delay", &settings.lineDelayMs}},
            {},
            "usage: ascii_pacing_bench [--lines N] [--width N] [--char-delay MS] [--line-delay MS]\n"
            "Sends N lines (default 20) of WIDTH characters (default 30, at most 81) with\n"
            "rqxfer's ASCII transfer to a pty, with the delays given (default 3 and 50 ms),\n"
            "and reports the gaps between the characters that arrive.\n");
        status >= 0) {
        return status;
    }
    settings.width = std::min(settings.width, 81);
    const auto dir = bench::MakeTempDirectory("ascii_pacing_bench");
    if (dir.empty()) {
        std::fprintf(stderr, "ascii_pacing_bench: cannot make a folder under /tmp\n");
        return 1;
    }
    const std::string text = MakeText(settings);
    const std::string source = (dir / "text.txt").string();
    std::ofstream(source, std::ios::binary) << text;

    int master = -1;
    int slave = -1;
    char slaveName[256] = {};
    if (openpty(&master, &slave, slaveName, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "ascii_pacing_bench: no pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    // rqxfer opens the slave by its name; this descriptor only keeps the
    // pty from hanging up before it does.

    const pid_t sender = bench::Start({RQXFER_PATH, "send", "--protocol", "ascii", "--char-delay",
                                       std::to_string(settings.charDelayMs), "--line-delay",
                                       std::to_string(settings.lineDelayMs), "--port", slaveName, source},
                                      dir.string(), "", (dir / "log.txt").string());
    std::string received;
    std::vector<SteadyClock::time_point> stamps;
    while (received.size() < text.size()) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 10000) <= 0) {
            break;
        }
        char chunk[256];
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        const auto now = SteadyClock::now();
        received.append(chunk, static_cast<size_t>(got));
        stamps.insert(stamps.end(), static_cast<size_t>(got), now);
    }
    const bool finished = bench::Finish(sender, kRunLimit);
    close(master);
    close(slave);

    std::printf("%d lines of %d characters, --char-delay %d --line-delay %d\n", settings.lines, settings.width,
                settings.charDelayMs, settings.lineDelayMs);
    if (!finished || received != text) {
        std::printf("FAILED: %zu of %zu bytes arrived%s (log: %s)\n", received.size(), text.size(),
                    received == text.substr(0, received.size()) ? "" : ", changed", (dir / "log.txt").c_str());
        return 1;
    }
    std::vector<double> withinLine;
    std::vector<double> betweenLines;
    for (size_t i = 1; i < stamps.size(); ++i) {
        const double gap = std::chrono::duration<double, std::milli>(stamps[i] - stamps[i - 1]).count();
        (received[i - 1] == '\r' ? betweenLines : withinLine).push_back(gap);
    }
    Report("within a line", withinLine, settings.charDelayMs);
    Report("before each next line", betweenLines, settings.charDelayMs + settings.lineDelayMs);
    std::filesystem::remove_all(dir);
    return 0;
}
