// One run of rqxfer against an lrzsz program, on either of the two lines
// the interop tests use.
#pragma once

#include <chrono>
#include <string>
#include <vector>

enum class Line {
    kPty,    // rqxfer on a pty, the lrzsz program behind socat EXEC
    kStdio,  // both programs behind socat EXEC, rqxfer on standard input and output
};

struct LrzszRun {
    // rqxfer's arguments, its path first and the action second; on the pty
    // "--port" follows the action.
    std::vector<std::string> rqxfer;
    // The lrzsz program with its options and arguments, run in `peerFolder`.
    std::string lrzsz;
    std::string peerFolder;
    // rqxfer's working folder.
    std::string folder;
    // Where both programs' output goes.
    std::string log;
    std::chrono::milliseconds limit;
    // rqxfer reports success (exit 0), or a failure (exit 1).
    bool succeeds = true;
};

// Runs both programs to their end and records a test failure when rqxfer
// (on the pty) does not end in time as expected or the peer does not
// follow, or (on standard input and output) socat does not end in time or
// rqxfer's report of failure is not as expected.
void RunAgainstLrzsz(const LrzszRun& run, Line line);
