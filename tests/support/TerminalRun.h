// Test helper: a program run as a person runs it at a terminal. It gets a
// pty of its own as its controlling terminal (so that Ctrl-C typed there
// signals it); the test waits for texts to show and types keys in answer.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace testsupport {

// What the person waits to see, then types.
struct TerminalStep {
    std::string seen;
    std::string typed;
};

struct TerminalRun {
    std::string output;  // everything the terminal showed, typed keys echoed
    int status = -1;     // exit status, 128 + signal, or -1 when it could not run
};

// Runs `command` (a shell command line) on a new terminal, typing each
// step's keys once its text has shown after the previous step's. The
// program is killed when it runs longer than `limit`.
inline TerminalRun RunOnTerminal(const std::string& command, const std::vector<TerminalStep>& steps,
                                 std::chrono::seconds limit = std::chrono::seconds(30)) {
    TerminalRun run;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
    const std::string slave = ptsname(master);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int terminal = open(slave.c_str(), O_RDWR);
        for (int descriptor : {0, 1, 2}) dup2(terminal, descriptor);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t step = 0;
    std::size_t searchFrom = 0;
    bool late = false;
    for (;;) {
        if (step < steps.size()) {
            const std::size_t at = run.output.find(steps[step].seen, searchFrom);
            if (at != std::string::npos) {
                searchFrom = at + steps[step].seen.size();
                [[maybe_unused]] ssize_t n = write(master, steps[step].typed.data(), steps[step].typed.size());
                ++step;
                continue;
            }
        }
        late = std::chrono::steady_clock::now() > deadline;
        if (late) break;
        pollfd watch{master, POLLIN, 0};
        if (poll(&watch, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // the program and its terminal are gone
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    if (late) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace testsupport
