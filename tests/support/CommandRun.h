// Test helper: a shell command run to its end, as a script runs a program,
// with what it printed and its exit status.
#pragma once

#include <cstdio>
#include <string>

namespace testsupport {

struct CommandRun {
    std::string output;  // standard output (and standard error where the command sends it there)
    int status = -1;     // exit status, -1 when the command could not be run
};

// Runs `command` (a shell command line) and waits for it to end.
inline CommandRun RunCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = popen((command + "; echo \"exit=$?\"").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    pclose(pipe);
    const std::string::size_type at = run.output.rfind("exit=");
    if (at != std::string::npos) {
        run.status = std::stoi(run.output.substr(at + 5));
        run.output.erase(at);
    }
    return run;
}

}  // namespace testsupport
