// rqxfer's YMODEM batches against lrzsz's sb and rb as black boxes, both
// ways, on a pseudo-terminal served by socat and on standard input and
// output; and YMODEM-G, which lrzsz does not speak, rqxfer against itself.
// Each batch must arrive with its names, exact sizes (no padding) and
// modification times.
#include <gtest/gtest.h>

#include <filesystem>

#include "../xfer/TempDirectory.h"
#include "../xfer/XmodemWire.h"
#include "FileTimes.h"
#include "LrzszRun.h"
#include "Process.h"

using namespace std::chrono_literals;

namespace {

const std::string kRqxfer = RQ_BINARY_DIR "/xfer/rqxfer/rqxfer";

// rb and our receiver each pause about a second after every file.
constexpr auto kTransferLimit = 30s;
constexpr auto kStartLimit = 5s;

// 2021-06-15 10:20:31 UTC; each file of a batch a day and a second later,
// so that odd and even seconds both travel.
constexpr int64_t kFileTime = 1623752431;
constexpr int64_t kTimeStep = 86401;

struct BatchCase {
    const char* name;
    bool weSend;
    Line line;
    std::string lrzsz;  // the lrzsz program with its options
    std::vector<size_t> sizes;
};

// Names the case in test listings.
void PrintTo(const BatchCase& tested, std::ostream* out) { *out << tested.name; }

class LrzszYmodem : public testing::TestWithParam<BatchCase> {
protected:
    LrzszYmodem() {
        dir.MakeDirectory("peer");
        dir.MakeDirectory("ours");
    }

    std::string Log() const { return dir / "log.txt"; }
    std::string LogText() const { return FileContent(Log()); }

    TempDirectory dir;
};

TEST_P(LrzszYmodem, BatchArrivesWithNamesSizesAndTimes) {
    const BatchCase& c = GetParam();
    const std::string from = c.weSend ? "ours" : "peer";
    const std::string to = c.weSend ? "peer" : "ours";
    std::vector<std::string> names;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
        names.push_back("file" + std::to_string(i) + "-" + std::to_string(c.sizes[i]) + ".bin");
        const std::string path = dir.MakeFile(from + "/" + names[i], xmodem_wire::Pattern(c.sizes[i], i + 1));
        SetModified(path, kFileTime + static_cast<int64_t>(i) * kTimeStep);
    }

    // rqxfer sends the files by their full paths, lrzsz by their names in
    // its working directory; rqxfer receives into "ours" with -C.
    std::vector<std::string> rqxfer = {kRqxfer, c.weSend ? "send" : "receive", "-v", "--protocol", "ymodem"};
    std::string lrzsz = c.lrzsz;
    if (c.weSend) {
        for (const auto& name : names) {
            rqxfer.push_back(dir / ("ours/" + name));
        }
    } else {
        rqxfer.insert(rqxfer.end(), {"-C", dir / "ours"});
        for (const auto& name : names) {
            lrzsz += " " + name;
        }
    }

    RunAgainstLrzsz({rqxfer, lrzsz, dir / "peer", dir.Path(), Log(), kTransferLimit}, c.line);

    std::vector<std::string> arrived;
    for (const auto& entry : std::filesystem::directory_iterator(dir / to)) {
        arrived.push_back(entry.path().filename().string());
    }
    std::sort(arrived.begin(), arrived.end());
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(arrived, expected) << LogText();
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string path = dir / (to + "/" + names[i]);
        EXPECT_EQ(dir.Content(to + "/" + names[i]), xmodem_wire::Pattern(c.sizes[i], i + 1));
        // Our receiver stamps the time as an MS-DOS time stamp holds it: to
        // the even second below.
        const int64_t sent = kFileTime + static_cast<int64_t>(i) * kTimeStep;
        EXPECT_EQ(Modified(path), c.weSend ? sent : sent & ~1);
    }
}

constexpr size_t kLarge = 300 * 1024 + 5;

INSTANTIATE_TEST_SUITE_P(
    Batches, LrzszYmodem,
    testing::Values(BatchCase{"RqxferToRb_Pty_One", true, Line::kPty, "rb", {kLarge}},
                    BatchCase{"RqxferToRb_Pty_Three", true, Line::kPty, "rb", {0, 127, 1025}},
                    BatchCase{"RqxferToRb_Stdio_Three", true, Line::kStdio, "rb", {1, 128, 1024}},
                    BatchCase{"SbToRqxfer_Pty_Three", false, Line::kPty, "sb", {1, 128, 1024}},
                    BatchCase{"Sb1kToRqxfer_Pty_One", false, Line::kPty, "sb -k", {kLarge}},
                    BatchCase{"Sb1kToRqxfer_Pty_Three", false, Line::kPty, "sb -k", {0, 127, 1025}},
                    BatchCase{"Sb1kToRqxfer_Stdio_Three", false, Line::kStdio, "sb -k", {0, 1025, kLarge}}),
    [](const testing::TestParamInfo<BatchCase>& tested) { return tested.param.name; });

// YMODEM-G, rqxfer against itself: between two linked ptys, and on
// standard input and output.
TEST(RqxferYmodemG, StreamsABatchBetweenTwoPtysAndOnStandardInputAndOutput) {
    TempDirectory dir;
    const std::vector<size_t> sizes = {0, 1025, kLarge};
    std::vector<std::string> sources;
    for (size_t i = 0; i < sizes.size(); ++i) {
        sources.push_back(dir.MakeFile("out/g" + std::to_string(i) + ".bin", xmodem_wire::Pattern(sizes[i], i + 7)));
        SetModified(sources.back(), kFileTime + static_cast<int64_t>(i) * kTimeStep);
    }
    const auto checkArrived = [&](const std::string& folder) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            SCOPED_TRACE(folder + " g" + std::to_string(i));
            const std::string name = folder + "/g" + std::to_string(i) + ".bin";
            EXPECT_EQ(dir.Content(name), xmodem_wire::Pattern(sizes[i], i + 7));
            EXPECT_EQ(Modified(dir / name), (kFileTime + static_cast<int64_t>(i) * kTimeStep) & ~1);
        }
    };
    const std::string log = dir / "log.txt";
    {
        dir.MakeDirectory("pty");
        Process pair({"socat", "pty,raw,echo=0,link=" + (dir / "a"), "pty,raw,echo=0,link=" + (dir / "b")},
                     dir.Path(), log);
        ASSERT_TRUE(WaitForPath(dir / "a", kStartLimit));
        ASSERT_TRUE(WaitForPath(dir / "b", kStartLimit));
        // The sender first: a start character sent before it listens would
        // be swept away, and the receiver asks again only after 5 s.
        std::vector<std::string> send = {kRqxfer, "send", "-v", "--protocol", "ymodem-g", "--port", dir / "a"};
        send.insert(send.end(), sources.begin(), sources.end());
        Process sender(send, dir.Path(), log);
        ASSERT_TRUE(WaitForOpen(sender.Pid(), dir / "a", kStartLimit));
        // Without -C: the current folder.
        Process receiver({kRqxfer, "receive", "-v", "--protocol", "ymodem-g", "--port", dir / "b"}, dir / "pty", log);
        EXPECT_EQ(sender.Wait(kTransferLimit), 0) << FileContent(log);
        EXPECT_EQ(receiver.Wait(kTransferLimit), 0) << FileContent(log);
        checkArrived("pty");
    }
    {
        dir.MakeDirectory("stdio");
        std::string send = kRqxfer + " send --protocol ymodem-g";
        for (const auto& source : sources) {
            send += " " + source;
        }
        Process link({"socat", "EXEC:" + send, "EXEC:" + kRqxfer + " receive --protocol ymodem-g -C " + (dir / "stdio")},
                     dir.Path(), log);
        EXPECT_EQ(link.Wait(kTransferLimit), 0) << FileContent(log);
        checkArrived("stdio");
    }
}

// A batch that would go out empty (a mistyped name, a pattern that matches
// nothing) is refused before the line is opened, instead of succeeding.
TEST(RqxferYmodem, RefusesASendArgumentThatMatchesNoFile) {
    TempDirectory dir;
    const std::string present = dir.MakeFile("present.bin", "x");
    const std::string log = dir / "log.txt";
    Process send({kRqxfer, "send", "--protocol", "ymodem", "--port", dir / "no-port", present, dir / "*.none"},
                 dir.Path(), log);
    EXPECT_EQ(send.Wait(kStartLimit), 1);
    EXPECT_NE(FileContent(log).find("no file matches '" + (dir / "*.none") + "'"), std::string::npos)
        << FileContent(log);
}

}  // namespace
