// B+ between two programs on a pseudo-terminal: rqsim serving the simulated
// B+ host on a pty, and rqxfer as the terminal, in both directions; and the
// refusals rqxfer makes on the host's requests.
#include <gtest/gtest.h>

#include <thread>

#include "../xfer/TempDirectory.h"
#include "../xfer/XmodemWire.h"
#include "Process.h"

using namespace std::chrono_literals;

namespace {

const std::string kRqxfer = RQ_BINARY_DIR "/xfer/rqxfer/rqxfer";
const std::string kRqsim = RQ_BINARY_DIR "/sim/rqsim/rqsim";

constexpr auto kStartLimit = 5s;
// The host enquires every 3 s until the terminal answers.
constexpr auto kTransferLimit = 20s;

// Polls `path` until it holds `expected` or `limit` passes; what it holds.
std::string WaitForContent(const std::string& path, const std::string& expected, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string content = FileContent(path);
    while (content != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        content = FileContent(path);
    }
    return content;
}

class BPlusOnPty : public testing::Test {
protected:
    BPlusOnPty() {
        dir.MakeDirectory("host");
        dir.MakeDirectory("ours");
    }

    // rqsim serving the host on a pty linked at `port`, starting the
    // transfers `requests` (rqsim options) one after the other.
    std::unique_ptr<Process> StartHost(const std::vector<std::string>& requests) {
        std::vector<std::string> args = {kRqsim, "--bplus-host", dir / "host", "--link", port};
        args.insert(args.end(), requests.begin(), requests.end());
        auto host = std::make_unique<Process>(args, dir.Path(), log);
        EXPECT_TRUE(WaitForPath(port, kStartLimit)) << FileContent(log);
        return host;
    }

    std::optional<int> Rqxfer(const std::vector<std::string>& arguments) {
        std::vector<std::string> args = {kRqxfer};
        args.insert(args.end(), arguments.begin(), arguments.end());
        args.insert(args.end(), {"--port", port, "-v"});
        Process rqxfer(args, dir / "ours", log);
        return rqxfer.Wait(kTransferLimit);
    }

    TempDirectory dir;
    const std::string log = dir / "log.txt";
    const std::string port = dir / "port";
};

TEST_F(BPlusOnPty, DownloadThenUpload) {
    const std::string down = xmodem_wire::Pattern(150 * 1024 + 9, 41);
    const std::string up = xmodem_wire::Pattern(90 * 1024 + 2, 42);
    dir.MakeFile("host/down.bin", down);
    dir.MakeFile("ours/up.bin", up);
    auto host = StartHost({"--bplus-download", "down.bin", "--bplus-upload", "up.bin"});

    dir.MakeDirectory("ours/in");
    EXPECT_EQ(Rqxfer({"receive", "--protocol", "bplus", "-C", "in"}), 0) << FileContent(log);
    EXPECT_EQ(dir.Content("ours/in/down.bin"), down);
    EXPECT_EQ(Rqxfer({"send", "--protocol", "bplus", "up.bin"}), 0) << FileContent(log);
    EXPECT_EQ(WaitForContent(dir / "host/up.bin", up, kStartLimit), up);
    // rqxfer asks for CRC-32, the host offers CRC-16: the weaker holds.
    EXPECT_NE(FileContent(log).find("rqsim: B+ host: agreed: method 1, packets of 1025"), std::string::npos)
        << FileContent(log);
}

TEST_F(BPlusOnPty, RqxferRefusesWhatItWasNotAskedFor) {
    dir.MakeFile("host/down.bin", "from the host");
    dir.MakeFile("ours/secret.txt", "not offered");
    dir.MakeFile("ours/offered.txt", "offered");
    auto host = StartHost({"--bplus-upload", "secret.txt", "--bplus-download", "down.bin"});

    // A send offers only the files it names, and takes no download.
    EXPECT_EQ(Rqxfer({"send", "--protocol", "bplus", "offered.txt"}), 1) << FileContent(log);
    EXPECT_NE(FileContent(log).find("failed: the host asked for 'secret.txt', which is not among the files offered"),
              std::string::npos)
        << FileContent(log);
    EXPECT_FALSE(std::filesystem::exists(dir / "host/secret.txt"));
    EXPECT_EQ(Rqxfer({"send", "--protocol", "bplus", "offered.txt"}), 1) << FileContent(log);
    EXPECT_NE(FileContent(log).find("failed: the host wanted to send 'down.bin', but a send takes no file"),
              std::string::npos)
        << FileContent(log);
    EXPECT_FALSE(std::filesystem::exists(dir / "ours/down.bin"));
}

}  // namespace
