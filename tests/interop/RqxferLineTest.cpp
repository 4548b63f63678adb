// rqxfer as a person meets it: started at a terminal with nobody on the
// other side, and on a line whose other side goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "../xfer/TempDirectory.h"
#include "Process.h"
#include "support/Pty.h"
#include "support/TerminalRun.h"

namespace {

using namespace std::chrono_literals;

const std::string kRqxfer = RQ_BINARY_DIR "/xfer/rqxfer/rqxfer";

TEST(RqxferLine, CtrlCAtTheTerminalThatIsTheLineCancels) {
    TempDirectory dir;
    std::ofstream(dir / "file.bin") << "some data";
    const struct {
        const char* arguments;
        const char* shown;  // what rqxfer sends first, once its line is set up
        const char* what;
    } cases[] = {
        {"receive --protocol xmodem out.bin", "C", "receiving out.bin failed: "},
        {"receive --protocol ymodem", "C", "receiving files into . failed: "},
        {"send --protocol zmodem file.bin", "**", "sending file.bin failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto started = std::chrono::steady_clock::now();
        const testsupport::TerminalRun run =
            testsupport::RunOnTerminal("cd '" + dir.Path() + "' && exec '" + kRqxfer + "' " + c.arguments,
                                       {{c.shown, "\x03"}}, 20s);
        EXPECT_EQ(run.status, 1) << run.output;
        // Cancelled at once, not after the protocol's own minute of waiting.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        // The last line comes once the terminal has its own settings back,
        // which turn a line end into CR LF again.
        const std::string last = "rqxfer: " + std::string(c.what);
        const std::size_t at = run.output.find(last);
        ASSERT_NE(at, std::string::npos) << run.output;
        EXPECT_NE(run.output.find("\r\n", at), std::string::npos) << run.output;
    }
    EXPECT_EQ(FileContent(dir / "file.bin"), "some data");
}

TEST(RqxferLine, ALineClosedByTheOtherSideIsSaidSo) {
    TempDirectory dir;
    std::string log = dir / "log.txt";
    testsupport::Pty pty;
    // The test's descriptors of the pty must not pass on to rqxfer, or the
    // line would stay open after the test closes its ends.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int descriptor = std::stoi(entry.path().filename().string());
        if (descriptor > STDERR_FILENO) fcntl(descriptor, F_SETFD, fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
    }
    Process receiver({kRqxfer, "receive", "--protocol", "xmodem", "--port", pty.SlavePath(), "out.bin"}, dir.Path(),
                     log);
    // Once the receiver asks for the first block, the far end goes.
    for (int attempt = 0; attempt < 50 && pty.Receive(1, 100).empty(); ++attempt) {
    }
    pty.CloseSlave();
    pty.CloseMaster();
    EXPECT_EQ(receiver.Wait(10s), 1);
    EXPECT_NE(FileContent(log).find("rqxfer: receiving out.bin failed: the line was closed by the other side ("),
              std::string::npos)
        << FileContent(log);
}

}  // namespace
