/*
 * Runs rqxfer against an lrzsz program and checks how both end. On the pty line, socat gives the
 * lrzsz program a pty linked into rqxfer's folder and rqxfer opens it; on standard input and
 * output, socat joins the two programs directly, so only socat's end and rqxfer's log can be
 * checked.
 */
#include "LrzszRun.h"

#include <gtest/gtest.h>

#include "Process.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kPeerExitLimit = 5s;
constexpr auto kStartLimit = 5s;

}  // namespace

void RunAgainstLrzsz(const LrzszRun& run, Line line) {
    if (line == Line::kPty) {
        const std::string port = run.folder + "/port";
        Process peer({"socat", "-t", "0.1", "pty,raw,echo=0,wait-slave,link=" + port, "EXEC:" + run.lrzsz},
                     run.peerFolder, run.log);
        ASSERT_TRUE(WaitForPath(port, kStartLimit));
        std::vector<std::string> rqxfer = run.rqxfer;
        // Index 2 is just after the path and the action, e.g. {rqxfer, send, file} becomes
        // {rqxfer, send, --port, port, file}.
        rqxfer.insert(rqxfer.begin() + 2, {"--port", port});
        Process ours(rqxfer, run.folder, run.log);
        EXPECT_EQ(ours.Wait(run.limit), run.succeeds ? 0 : 1) << FileContent(run.log);
        EXPECT_TRUE(peer.Wait(kPeerExitLimit)) << FileContent(run.log);
        return;
    }
    std::string command;
    // One command line for socat's EXEC, its arguments joined by single spaces.
    for (const auto& arg : run.rqxfer) {
        command += (command.empty() ? "" : " ") + arg;
    }
    Process link({"socat", "EXEC:" + command, "EXEC:" + run.lrzsz}, run.peerFolder, run.log);
    // socat passes on a failure of either program now and then, so only a
    // run that succeeds has its exit status checked.
    const std::optional<int> ended = link.Wait(run.limit);
    EXPECT_TRUE(ended.has_value()) << FileContent(run.log);
    if (run.succeeds) {
        EXPECT_EQ(ended, 0) << FileContent(run.log);
    }
    // The log holds "failed" exactly when a failure is expected.
    EXPECT_EQ(FileContent(run.log).find("failed") == std::string::npos, run.succeeds) << FileContent(run.log);
}
