// rqxfer's Kermit against C-Kermit as a black box, both ways, over a pair of
// pseudo-terminals (socat): C-Kermit in its basic settings, in its protocol
// defaults (long packets, sliding windows, block check 3 and the rest on
// offer: the S exchange settles on what both speak), and with even parity
// against our seven-bit mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "../xfer/TempDirectory.h"
#include "Process.h"

using namespace std::chrono_literals;

namespace {

const std::string kRqxfer = RQ_BINARY_DIR "/xfer/rqxfer/rqxfer";
const std::string kScripts = RQ_SOURCE_DIR "/tests/interop/";

// C-Kermit in its basic settings needs about 4 s a MiB on a pty; a peer that
// broke off gives up within seconds (ckermit-line.ksc).
constexpr auto kTransferLimit = 30s;
constexpr auto kStartLimit = 5s;

enum class Settings { kBasic, kDefaults, kEvenParity };

std::string EveryByte() {
    std::string bytes;
    for (int i = 0; i < 256 * 4; ++i) {
        bytes += static_cast<char>(i);
    }
    return bytes;
}

std::string Runs() {
    std::string bytes;
    for (int run = 1; run <= 300; ++run) {
        bytes += std::string(static_cast<size_t>(run), static_cast<char>(run % 5 == 0 ? '~' : run));
    }
    return bytes + std::string(20000, '\0');
}

std::string Random(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

const std::string kText = "A text file\nwith lines,\r\ntabs\tand # ~ & signs.\n";

// The files of a batch: a text file, every byte value, long runs, an empty
// file and 200 KiB of random bytes.
std::map<std::string, std::string> Batch() {
    return {{"text.txt", kText},
            {"every-byte.bin", EveryByte()},
            {"runs.bin", Runs()},
            {"empty.bin", ""},
            {"random.bin", Random(200 * 1024)}};
}

// C-Kermit's command file: the line, what every test run takes, the settings
// of the case, then `action`; the exit status tells whether it succeeded.
std::string Script(const TempDirectory& dir, const std::string& line, Settings settings, const std::string& action) {
    const std::string path = dir / "peer.ksc";
    std::ofstream script(path);
    script << "set line " << line << "\ntake " << kScripts << "ckermit-line.ksc\n";
    switch (settings) {
        case Settings::kBasic:
            script << "take " << kScripts << "ckermit-basic.ksc\n";
            break;
        case Settings::kDefaults:
            // Its protocol defaults; files still move as they are (no text
            // conversion), which is how our side moves them.
            script << "set file type binary\nset transfer mode manual\n";
            break;
        case Settings::kEvenParity:
            script << "take " << kScripts << "ckermit-basic.ksc\nset parity even\n";
            break;
    }
    script << action << "\nif fail exit 1\nexit 0\n";
    return path;
}

// The regular files in `folder`, by name in lower case (C-Kermit in its
// defaults sends names in capitals).
std::map<std::string, std::string> FilesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        files[name] = FileContent(entry.path().string());
    }
    return files;
}

std::string SevenBits(std::string bytes) {
    for (char& c : bytes) {
        c = static_cast<char>(c & 0x7F);
    }
    return bytes;
}

class Arena {
public:
    Arena() {
        dir.MakeDirectory("peer");
        dir.MakeDirectory("ours");
        pair = std::make_unique<Process>(
            std::vector<std::string>{"socat", "pty,raw,echo=0,link=" + PeerLine(), "pty,raw,echo=0,link=" + OurLine()},
            dir.Path(), Log());
        EXPECT_TRUE(WaitForPath(PeerLine(), kStartLimit));
        EXPECT_TRUE(WaitForPath(OurLine(), kStartLimit));
    }

    std::string PeerLine() const { return dir / "A"; }
    std::string OurLine() const { return dir / "B"; }
    std::string Log() const { return dir / "log.txt"; }
    std::string LogText() const { return FileContent(Log()); }

    TempDirectory dir;
    std::unique_ptr<Process> pair;
};

struct InteropCase {
    const char* name;
    bool weSend;
    Settings settings;
};

class CKermit : public testing::TestWithParam<InteropCase> {};

TEST_P(CKermit, BatchArrivesWhole) {
    const InteropCase& c = GetParam();
    Arena arena;
    const auto files = Batch();
    const bool sevenBit = c.settings == Settings::kEvenParity;
    std::vector<std::string> ourCommand = {kRqxfer, c.weSend ? "send" : "receive", "-v", "--protocol", "kermit",
                                           "--port", arena.OurLine()};
    if (sevenBit) {
        ourCommand.push_back("--seven-bit");
    }
    std::string names;
    for (const auto& [name, content] : files) {
        arena.dir.MakeFile((c.weSend ? "ours/" : "peer/") + name, content);
        names += " " + name;
        if (c.weSend) {
            ourCommand.push_back(name);
        }
    }
    const std::string script =
        Script(arena.dir, arena.PeerLine(), c.settings, c.weSend ? "receive" : "msend" + names);

    // The receiver first, listening before the sender's S packet comes.
    std::unique_ptr<Process> peer;
    std::unique_ptr<Process> ours;
    auto startPeer = [&] {
        peer = std::make_unique<Process>(std::vector<std::string>{"kermit", script, "-Y", "-B"}, arena.dir / "peer",
                                         arena.Log());
        ASSERT_TRUE(WaitForOpen(peer->Pid(), arena.PeerLine(), kStartLimit)) << arena.LogText();
    };
    auto startOurs = [&] {
        ours = std::make_unique<Process>(ourCommand, arena.dir / "ours", arena.Log());
        ASSERT_TRUE(WaitForOpen(ours->Pid(), arena.OurLine(), kStartLimit)) << arena.LogText();
    };
    if (c.weSend) {
        startPeer();
        std::this_thread::sleep_for(300ms);  // C-Kermit clears its input once the line is set up
        startOurs();
    } else {
        startOurs();
        startPeer();
    }
    EXPECT_EQ(ours->Wait(kTransferLimit), 0) << arena.LogText();
    EXPECT_EQ(peer->Wait(kTransferLimit), 0) << arena.LogText();

    std::map<std::string, std::string> expected;
    for (const auto& [name, content] : files) {
        // Seven bits: C-Kermit prefixes bit 7 when it sends, our side clears
        // it either way, as asked.
        expected[name] = sevenBit ? SevenBits(content) : content;
    }
    const auto arrived = FilesIn(arena.dir / (c.weSend ? "peer" : "ours"));
    for (const auto& [name, content] : expected) {
        ASSERT_EQ(arrived.count(name), 1u) << name << "\n" << arena.LogText();
        EXPECT_EQ(arrived.at(name).size(), content.size()) << name;
        EXPECT_TRUE(arrived.at(name) == content) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, CKermit,
    testing::Values(InteropCase{"RqxferToBasic", true, Settings::kBasic},
                    InteropCase{"BasicToRqxfer", false, Settings::kBasic},
                    InteropCase{"RqxferToDefaults", true, Settings::kDefaults},
                    InteropCase{"DefaultsToRqxfer", false, Settings::kDefaults},
                    InteropCase{"SevenBitRqxferToEvenParity", true, Settings::kEvenParity},
                    InteropCase{"EvenParityToSevenBitRqxfer", false, Settings::kEvenParity}),
    [](const testing::TestParamInfo<InteropCase>& tested) { return std::string(tested.param.name); });

TEST(CKermitErrors, FileWeCannotWriteEndsBothSidesAtOnce) {
    // Our side cannot create the file (a folder has its name): it tells
    // C-Kermit with an E packet, and both end with a failure, long before
    // any time-out.
    Arena arena;
    arena.dir.MakeFile("peer/file.bin", "content");
    arena.dir.MakeDirectory("ours/file.bin");
    const std::string script = Script(arena.dir, arena.PeerLine(), Settings::kBasic, "send file.bin");
    Process ours({kRqxfer, "receive", "-v", "--protocol", "kermit", "--port", arena.OurLine()}, arena.dir / "ours",
                 arena.Log());
    ASSERT_TRUE(WaitForOpen(ours.Pid(), arena.OurLine(), kStartLimit));
    Process peer({"kermit", script, "-Y", "-B"}, arena.dir / "peer", arena.Log());
    EXPECT_EQ(ours.Wait(10s), 1) << arena.LogText();
    EXPECT_EQ(peer.Wait(10s), 1) << arena.LogText();
    EXPECT_NE(arena.LogText().find("Failed to open file"), std::string::npos) << arena.LogText();
}

}  // namespace
