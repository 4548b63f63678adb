// rqxfer's Zmodem against lrzsz's sz and rz as black boxes, both ways, on a
// pseudo-terminal served by socat and on standard input and output, with
// lrzsz's CRC, window, frame and buffer options. Each batch must arrive
// byte-exact with its names and modification times; a receive cut off in
// the middle of a file is continued from the partial file, not restarted.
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

constexpr auto kTransferLimit = 30s;

// 2021-06-15 10:20:31 UTC; each file of a batch a day and a second later,
// so that odd and even seconds both travel.
constexpr int64_t kFileTime = 1623752431;
constexpr int64_t kTimeStep = 86401;

constexpr size_t kLarge = 1024 * 1024 + 3;
constexpr size_t kMedium = 200 * 1024 + 7;

// A file's bytes: every byte value in turn, the runs that look like line
// control (five CANs, a header start, CR LF XON XOFF), then a pattern.
std::string Content(size_t size, unsigned seed) {
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes += static_cast<char>(value);
    }
    bytes += std::string(6, '\x18') + "*\x18" "C" "\r\n\x11\x13\x8d\x90\x91\x93" "**\x18" "B00";
    bytes += xmodem_wire::Pattern(size, seed);
    bytes.resize(size);
    return bytes;
}

struct BatchCase {
    const char* name;
    bool weSend;
    Line line;
    std::string lrzsz;  // the lrzsz program with its options
    std::vector<size_t> sizes;
};

// Names the case in test listings.
void PrintTo(const BatchCase& tested, std::ostream* out) { *out << tested.name; }

class LrzszZmodem : public testing::TestWithParam<BatchCase> {
protected:
    LrzszZmodem() {
        dir.MakeDirectory("peer");
        dir.MakeDirectory("ours");
    }

    std::string Log() const { return dir / "log.txt"; }

    TempDirectory dir;
};

TEST_P(LrzszZmodem, BatchArrivesByteExactWithNamesAndTimes) {
    const BatchCase& c = GetParam();
    const std::string from = c.weSend ? "ours" : "peer";
    const std::string to = c.weSend ? "peer" : "ours";
    std::vector<std::string> names;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
        names.push_back("file" + std::to_string(i) + "-" + std::to_string(c.sizes[i]) + ".bin");
        const std::string path = dir.MakeFile(from + "/" + names[i], Content(c.sizes[i], i + 1));
        SetModified(path, kFileTime + static_cast<int64_t>(i) * kTimeStep);
    }

    // rqxfer sends the files by their full paths, lrzsz by their names in
    // its working directory; rqxfer receives into "ours" with -C.
    std::vector<std::string> rqxfer = {kRqxfer, c.weSend ? "send" : "receive", "-v", "--protocol", "zmodem"};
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
    EXPECT_EQ(arrived, expected) << FileContent(Log());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string path = dir / (to + "/" + names[i]);
        EXPECT_TRUE(dir.Content(to + "/" + names[i]) == Content(c.sizes[i], i + 1)) << "content differs";
        // Our receiver stamps the time as an MS-DOS time stamp holds it: to
        // the even second below.
        const int64_t sent = kFileTime + static_cast<int64_t>(i) * kTimeStep;
        EXPECT_EQ(Modified(path), c.weSend ? sent : sent & ~1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Batches, LrzszZmodem,
    testing::Values(
        BatchCase{"RqxferToRz_Pty_Batch", true, Line::kPty, "rz", {0, 1, 1025, kLarge}},
        BatchCase{"RqxferToRz_Stdio_Batch", true, Line::kStdio, "rz", {0, 4096, kMedium}},
        BatchCase{"RqxferToRzWindow_Pty", true, Line::kPty, "rz -w 2048", {kMedium}},
        BatchCase{"RqxferToRzBuffer_Stdio", true, Line::kStdio, "rz -B 4096", {kMedium}},
        BatchCase{"SzToRqxfer_Pty_Batch", false, Line::kPty, "sz", {0, 1, 1025, kLarge}},
        BatchCase{"SzToRqxfer_Stdio_Batch", false, Line::kStdio, "sz", {0, 4096, kMedium}},
        BatchCase{"Sz16BitToRqxfer_Pty", false, Line::kPty, "sz --16-bit", {1025, kMedium}},
        BatchCase{"Sz16BitToRqxfer_Stdio", false, Line::kStdio, "sz --16-bit", {kMedium}},
        BatchCase{"SzWindowToRqxfer_Pty", false, Line::kPty, "sz -w 4096", {kMedium}},
        BatchCase{"SzFramesToRqxfer_Pty", false, Line::kPty, "sz -l 1024 -L 512", {kMedium}},
        BatchCase{"SzBufferToRqxfer_Stdio", false, Line::kStdio, "sz -B 8192 -w 8192", {kMedium}},
        BatchCase{"SzEscapeAllToRqxfer_Pty", false, Line::kPty, "sz -e", {kMedium}}),
    [](const testing::TestParamInfo<BatchCase>& tested) { return tested.param.name; });

// A receive cut off in the middle of a file (the line ends after so many
// bytes) leaves the part that arrived; the next receive with --resume asks
// sz to go on from there. A byte changed in the partial file between the two runs
// shows that it was continued: a restart would have written it again.
TEST(LrzszZmodemResume, InterruptedReceiveIsContinuedFromThePartialFile) {
    TempDirectory dir;
    dir.MakeDirectory("peer");
    dir.MakeDirectory("ours");
    const std::string source = Content(kLarge, 9);
    SetModified(dir.MakeFile("peer/big.bin", source), kFileTime);
    const std::string log = dir / "log.txt";
    const std::string receive = kRqxfer + " receive -v --protocol zmodem -C " + (dir / "ours");

    {
        // rqxfer's input ends after 300000 bytes of sz's output: the line is
        // lost in the middle of the file.
        Process cut({"socat", "SYSTEM:stdbuf -o0 head -c 300000 | " + receive, "EXEC:sz big.bin"}, dir / "peer", log);
        EXPECT_TRUE(cut.Wait(kTransferLimit)) << FileContent(log);
    }
    std::string partial = dir.Content("ours/big.bin");
    ASSERT_GT(partial.size(), 100000u) << FileContent(log);
    ASSERT_LT(partial.size(), source.size());
    ASSERT_TRUE(source.compare(0, partial.size(), partial) == 0) << "the partial file is no prefix of the source";
    partial[0] = static_cast<char>(partial[0] ^ 0x5A);
    dir.MakeFile("ours/big.bin", partial);

    RunAgainstLrzsz({{kRqxfer, "receive", "-v", "--protocol", "zmodem", "--resume", "-C", dir / "ours"}, "sz big.bin",
                     dir / "peer", dir.Path(), log, kTransferLimit},
                    Line::kPty);
    std::string expected = source;
    expected[0] = partial[0];
    EXPECT_TRUE(dir.Content("ours/big.bin") == expected) << "not continued from " << partial.size();
    EXPECT_NE(FileContent(log).find("Resuming at offset " + std::to_string(partial.size())), std::string::npos)
        << FileContent(log);
    EXPECT_EQ(Modified(dir / "ours/big.bin"), kFileTime & ~1);
}

// rqxfer's send options reach rz: --resume asks it to continue its partial
// copy (a byte changed in that copy stays), --manage overwrite makes it
// replace a file it would otherwise keep. Without them rz keeps what it has.
struct SendOptionCase {
    const char* name;
    std::vector<std::string> options;
    bool continued;  // the partial copy is continued, not kept or replaced
    bool replaced;
};

void PrintTo(const SendOptionCase& tested, std::ostream* out) { *out << tested.name; }

class RqxferZmodemSendOptions : public testing::TestWithParam<SendOptionCase> {};

TEST_P(RqxferZmodemSendOptions, ReachRz) {
    const SendOptionCase& c = GetParam();
    TempDirectory dir;
    dir.MakeDirectory("peer");
    const std::string source = Content(kMedium, 5);
    const std::string path = dir.MakeFile("ours/part.bin", source);
    std::string partial = source.substr(0, 70000);
    partial[0] = static_cast<char>(partial[0] ^ 0x5A);
    dir.MakeFile("peer/part.bin", partial);
    std::vector<std::string> rqxfer = {kRqxfer, "send", "-v", "--protocol", "zmodem"};
    rqxfer.insert(rqxfer.end(), c.options.begin(), c.options.end());
    rqxfer.push_back(path);
    const std::string log = dir / "log.txt";
    // A file the receiver keeps is not sent: rqxfer reports that it sent
    // none.
    const bool kept = !c.continued && !c.replaced;
    RunAgainstLrzsz({rqxfer, "rz", dir / "peer", dir.Path(), log, kTransferLimit, !kept}, Line::kStdio);
    std::string continued = source;
    continued[0] = partial[0];
    const std::string expected = c.continued ? continued : c.replaced ? source : partial;
    EXPECT_TRUE(dir.Content("peer/part.bin") == expected) << FileContent(log);
}

INSTANTIATE_TEST_SUITE_P(Options, RqxferZmodemSendOptions,
                         testing::Values(SendOptionCase{"Plain", {}, false, false},
                                         SendOptionCase{"Resume", {"--resume"}, true, false},
                                         SendOptionCase{"ManageOverwrite", {"--manage", "overwrite"}, false, true}),
                         [](const testing::TestParamInfo<SendOptionCase>& tested) { return tested.param.name; });

}  // namespace
