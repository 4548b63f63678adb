// rqxfer against lrzsz's XMODEM programs as black boxes, and rqxfer against
// itself for XMODEM-G (which lrzsz does not speak): on a pseudo-terminal
// served by socat, and on standard input and output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../xfer/TempDirectory.h"
#include "../xfer/XmodemWire.h"
#include "Process.h"

using namespace std::chrono_literals;

namespace {

const std::string kRqxfer = RQ_BINARY_DIR "/xfer/rqxfer/rqxfer";

// Long enough for a ~300 KiB transfer on a pty, short enough that a peer
// that broke off cannot hold the run.
constexpr auto kTransferLimit = 20s;
// lrzsz's receiver waits about a second at the end of a file; socat goes
// about half a second after its program.
constexpr auto kPeerExitLimit = 5s;
constexpr auto kStartLimit = 5s;

class Arena {
public:
    Arena() {
        dir.MakeDirectory("peer");
        dir.MakeDirectory("ours");
    }

    std::string Log() const { return dir / "log.txt"; }
    std::string Port(const std::string& name = "port") const { return dir / name; }

    // The log of the peers and our programs, for a failure message.
    std::string LogText() const { return FileContent(Log()); }

    TempDirectory dir;
};

struct LrzszCase {
    bool weSend;
    bool longBlocks;
    size_t size;
};

// Names the case in test listings.
void PrintTo(const LrzszCase& tested, std::ostream* out) { *out << (tested.weSend ? "send " : "receive ") << (tested.longBlocks ? "1K " : "") << tested.size; }

std::string CaseName(const testing::TestParamInfo<LrzszCase>& tested) {
    return std::string(tested.param.weSend ? "RqxferToRx" : "SxToRqxfer") +
           (tested.param.longBlocks ? "_Xmodem1K_" : "_Xmodem_") + std::to_string(tested.param.size);
}

class LrzszXmodem : public testing::TestWithParam<LrzszCase> {};

TEST_P(LrzszXmodem, FileArrivesWithTheSendersPadding) {
    const LrzszCase& c = GetParam();
    Arena arena;
    const std::string content = xmodem_wire::Pattern(c.size, static_cast<unsigned>(c.size));
    const char* protocol = c.longBlocks ? "xmodem-1k" : "xmodem";
    // Without -c, rx asks for checksums: our sender then falls back to them.
    const std::string peerCommand = c.weSend ? std::string(c.longBlocks ? "rx -c" : "rx") + " file.bin"
                                             : std::string(c.longBlocks ? "sx -k" : "sx") + " file.bin";
    if (!c.weSend) {
        arena.dir.MakeFile("peer/file.bin", content);
    }
    Process peer({"socat", "-t", "0.1", "pty,raw,echo=0,wait-slave,link=" + arena.Port(), "EXEC:" + peerCommand},
                 arena.dir / "peer", arena.Log());
    ASSERT_TRUE(WaitForPath(arena.Port(), kStartLimit));

    const std::string ours = c.weSend ? arena.dir.MakeFile("ours/file.bin", content) : arena.dir / "ours/file.bin";
    Process rqxfer({kRqxfer, c.weSend ? "send" : "receive", "-v", "--protocol", protocol, "--port", arena.Port(), ours},
                   arena.dir.Path(), arena.Log());
    EXPECT_EQ(rqxfer.Wait(kTransferLimit), 0) << arena.LogText();
    EXPECT_TRUE(peer.Wait(kPeerExitLimit)) << arena.LogText();

    if (c.weSend) {
        EXPECT_EQ(arena.dir.Content("peer/file.bin"), xmodem_wire::Padded(content, c.longBlocks));
        return;
    }
    // The receiver believes an EOT only once the sender repeats it.
    const std::string log = arena.LogText();
    const size_t asked = log.find("End of file? Asking again");
    EXPECT_NE(asked, std::string::npos) << log;
    EXPECT_NE(log.find("End of file, cleaning up", asked), std::string::npos) << log;
    // lrzsz pads its last block with SUB (0x1A).
    const std::string received = arena.dir.Content("ours/file.bin");
    ASSERT_GE(received.size(), content.size());
    EXPECT_EQ(received.substr(0, content.size()), content);
    const std::string padding = received.substr(content.size());
    EXPECT_EQ(padding, std::string(padding.size(), '\x1A'));
    EXPECT_EQ(received.size() % 128, 0u);
    EXPECT_LT(padding.size(), c.longBlocks ? 1024u : 128u);
}

std::vector<LrzszCase> LrzszCases() {
    std::vector<LrzszCase> cases;
    for (bool weSend : {true, false}) {
        for (bool longBlocks : {false, true}) {
            for (size_t size : {1, 127, 128, 896, 897, 1000, 1024, 1025, 300 * 1024 + 5}) {
                cases.push_back({weSend, longBlocks, size});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, LrzszXmodem, testing::ValuesIn(LrzszCases()), CaseName);

TEST(RqxferInterop, StreamsXmodemGBetweenTwoPtys) {
    Arena arena;
    const std::string content = xmodem_wire::Pattern(300 * 1024 + 3);
    const std::string source = arena.dir.MakeFile("ours/source.bin", content);
    Process pair({"socat", "pty,raw,echo=0,link=" + arena.Port("a"), "pty,raw,echo=0,link=" + arena.Port("b")},
                 arena.dir.Path(), arena.Log());
    ASSERT_TRUE(WaitForPath(arena.Port("a"), kStartLimit));
    ASSERT_TRUE(WaitForPath(arena.Port("b"), kStartLimit));

    // The sender first: a start character that arrives before it listens
    // is swept away, and the receiver repeats it only after 5 s.
    Process sender({kRqxfer, "send", "-v", "--protocol", "xmodem-g", "--port", arena.Port("a"), source},
                   arena.dir.Path(), arena.Log());
    ASSERT_TRUE(WaitForOpen(sender.Pid(), arena.Port("a"), kStartLimit));
    Process receiver({kRqxfer, "receive", "-v", "--protocol", "xmodem-g", "--port", arena.Port("b"), "target.bin"},
                     arena.dir / "ours", arena.Log());
    EXPECT_EQ(sender.Wait(kTransferLimit), 0) << arena.LogText();
    EXPECT_EQ(receiver.Wait(kTransferLimit), 0) << arena.LogText();
    EXPECT_EQ(arena.dir.Content("ours/target.bin"), xmodem_wire::Padded(content, true));
}

TEST(RqxferInterop, UsesStandardInputAndOutputAsTheLine) {
    // socat runs the programs: rqxfer sends on a socket pair to a receiving
    // rqxfer on a terminal (a pty), then lrzsz's sender sends on a socket pair
    // to rqxfer on another.
    Arena arena;
    const std::string content = xmodem_wire::Pattern(5000);
    arena.dir.MakeFile("ours/source.bin", content);
    arena.dir.MakeFile("peer/file.bin", content);
    {
        Process link({"socat", "EXEC:" + kRqxfer + " send --protocol xmodem-g source.bin",
                      "EXEC:" + kRqxfer + " receive --protocol xmodem-g target.bin,pty,echo=0"},
                     arena.dir / "ours", arena.Log());
        EXPECT_EQ(link.Wait(kTransferLimit), 0) << arena.LogText();
    }
    EXPECT_EQ(arena.dir.Content("ours/target.bin"), xmodem_wire::Padded(content, true));
    {
        Process link({"socat", "EXEC:sx -k file.bin",
                      "EXEC:" + kRqxfer + " receive --protocol xmodem-1k " + (arena.dir / "ours/from-sx.bin")},
                     arena.dir / "peer", arena.Log());
        EXPECT_EQ(link.Wait(kTransferLimit), 0) << arena.LogText();
    }
    EXPECT_EQ(arena.dir.Content("ours/from-sx.bin").substr(0, content.size()), content);
}

TEST(RqxferInterop, FailsWithoutAPeerAndSaysWhy) {
    Arena arena;
    const std::string source = arena.dir.MakeFile("ours/source.bin", "x");
    Process missing({kRqxfer, "send", "--protocol", "xmodem", "--port", arena.Port("nothing"), source},
                    arena.dir.Path(), arena.Log());
    EXPECT_EQ(missing.Wait(kStartLimit), 1);
    EXPECT_NE(arena.LogText().find("cannot open"), std::string::npos) << arena.LogText();

    Process usage({kRqxfer, "send", "--protocol", "zmodem-x", source}, arena.dir.Path(), arena.Log());
    EXPECT_EQ(usage.Wait(kStartLimit), 2);
    EXPECT_NE(arena.LogText().find("unknown protocol"), std::string::npos) << arena.LogText();
}

}  // namespace
