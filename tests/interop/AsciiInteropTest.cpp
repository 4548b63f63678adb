// rqxfer's ASCII transfer on pseudo-terminals with real programs at the
// other end: a capture of what `cat` writes to a pty (raw, or a terminal
// that turns line feeds into CR LF as terminals do), with and without the
// line feeds dropped; and a text sent to a program that reads the other pty.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "../xfer/TempDirectory.h"
#include "Process.h"

using namespace std::chrono_literals;

namespace {

const std::string kRqxfer = RQ_BINARY_DIR "/xfer/rqxfer/rqxfer";

constexpr auto kStartLimit = 5s;
constexpr auto kArrivalLimit = 10s;
// After Ctrl-C the capture ends with its one second of draining the line.
constexpr auto kEndLimit = 5s;

// A text of many lines ending in LF, some longer than a sent line, with
// tabs and a few UTF-8 characters.
std::string Text() {
    std::string text;
    for (int line = 1; line <= 400; ++line) {
        text += "line " + std::to_string(line) + "\tof the text: caf\xC3\xA9, na\xC3\xAFve";
        if (line % 7 == 0) {
            text += std::string(static_cast<size_t>(line % 150), '-');
        }
        text += "\n";
    }
    return text;
}

std::string Replaced(std::string text, const std::string& lineFeedBecomes) {
    std::string out;
    for (char c : text) {
        out += c == '\n' ? lineFeedBecomes : std::string(1, c);
    }
    return out;
}

// Polls `path` until it holds `expected` or `limit` passes; what it holds.
std::string WaitForContent(const std::string& path, const std::string& expected, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string content = FileContent(path);
    while (content.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        content = FileContent(path);
    }
    return content;
}

// Polls the log until it holds `text`.
bool WaitForLog(const std::string& log, const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (FileContent(log).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

struct CaptureCase {
    const char* name;
    bool terminal;  // cat writes to a terminal (output processing on), else to a raw pty
    bool dropLineFeeds;
    std::string lineFeedBecomes;  // what a line feed of the file is in the capture
};

// Names the case in test listings.
void PrintTo(const CaptureCase& tested, std::ostream* out) { *out << tested.name; }

class AsciiCaptureOnPty : public testing::TestWithParam<CaptureCase> {};

TEST_P(AsciiCaptureOnPty, CaptureHoldsWhatCatWrote) {
    const CaptureCase& c = GetParam();
    TempDirectory dir;
    dir.MakeDirectory("ours");
    const std::string log = dir / "log.txt";
    const std::string text = Text();
    dir.MakeFile("text.txt", text);
    // Two linked ptys: rqxfer on one, cat writing to the other. socat stays
    // 30 s after cat closes its side, until the capture is over.
    const std::string writerSide = std::string("pty,link=") + (dir / "writer") + (c.terminal ? "" : ",raw,echo=0");
    Process pair({"socat", "-t", "30", "pty,raw,echo=0,link=" + (dir / "capture"), writerSide}, dir.Path(), log);
    ASSERT_TRUE(WaitForPath(dir / "capture", kStartLimit));
    ASSERT_TRUE(WaitForPath(dir / "writer", kStartLimit));

    std::vector<std::string> args = {kRqxfer, "receive", "-v", "--protocol", "ascii", "--port", dir / "capture"};
    if (c.dropLineFeeds) {
        args.push_back("--drop-lf");
    }
    args.push_back("capture.txt");
    Process rqxfer(args, dir / "ours", log);
    // The capture listens once it has opened its file.
    ASSERT_TRUE(WaitForLog(log, "Opening file", kStartLimit)) << FileContent(log);
    Process cat({"sh", "-c", "exec cat text.txt > writer"}, dir.Path(), log);
    EXPECT_EQ(cat.Wait(kStartLimit), 0) << FileContent(log);

    const std::string expected = Replaced(text, c.lineFeedBecomes);
    EXPECT_EQ(WaitForContent(dir / "ours/capture.txt", expected, kArrivalLimit), expected);
    // Ctrl-C ends a capture as its silence would, keeping what came.
    kill(rqxfer.Pid(), SIGINT);
    EXPECT_EQ(rqxfer.Wait(kEndLimit), 0) << FileContent(log);
    // Every character that came counts, the line feeds left out too.
    const size_t arrived = Replaced(text, c.terminal ? "\r\n" : "\n").size();
    EXPECT_NE(FileContent(log).find("received capture.txt, " + std::to_string(arrived) + " bytes"), std::string::npos)
        << FileContent(log);
    EXPECT_NE(FileContent(log).find("(ended by Ctrl-C)"), std::string::npos) << FileContent(log);
    EXPECT_EQ(dir.Content("ours/capture.txt"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, AsciiCaptureOnPty,
    testing::Values(CaptureCase{"RawPtyByteForByte", false, false, "\n"},
                    CaptureCase{"TerminalMakesCrLf", true, false, "\r\n"},
                    CaptureCase{"TerminalWithLineFeedsDropped", true, true, "\r"}),
    [](const testing::TestParamInfo<CaptureCase>& tested) { return tested.param.name; });

TEST(AsciiSendOnPty, ProgramOnTheOtherPtyReadsTheTextWhole) {
    TempDirectory dir;
    const std::string log = dir / "log.txt";
    const std::string text = Replaced(Text(), "\r\n");
    const std::string source = dir.MakeFile("text.txt", text);
    Process pair({"socat", "pty,raw,echo=0,link=" + (dir / "a"), "pty,raw,echo=0,link=" + (dir / "b")}, dir.Path(),
                 log);
    ASSERT_TRUE(WaitForPath(dir / "a", kStartLimit));
    ASSERT_TRUE(WaitForPath(dir / "b", kStartLimit));
    // head reads exactly the text's bytes from the raw pty, then ends.
    Process reader({"sh", "-c", "exec head -c " + std::to_string(text.size()) + " b > received.txt"}, dir.Path(), log);
    ASSERT_TRUE(WaitForOpen(reader.Pid(), dir / "b", kStartLimit));

    Process rqxfer({kRqxfer, "send", "--protocol", "ascii", "--line-delay", "1", "--port", dir / "a", source},
                   dir.Path(), log);
    EXPECT_EQ(rqxfer.Wait(kArrivalLimit), 0) << FileContent(log);
    EXPECT_EQ(reader.Wait(kEndLimit), 0) << FileContent(log);
    EXPECT_EQ(dir.Content("received.txt"), text);
}

}  // namespace
