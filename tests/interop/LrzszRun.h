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
};

// Runs both programs to their end and records a test failure when rqxfer
// (on the pty) does not exit 0 in time or the peer does not follow, or
// (on standard input and output) socat does not end in time or a program
// reports a failure.
void RunAgainstLrzsz(const LrzszRun& run, Line line);
