// A child process for interop tests: started with an argument vector in a
// working directory, killed by its own PID when the object goes, so that a
// broken peer cannot outlive or hang the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class Process {
public:
    // Starts `argv[0]` (looked up in PATH) in `directory`; standard input
    // comes from /dev/null, standard output and error go to `logFile`.
    Process(const std::vector<std::string>& argv, const std::string& directory, const std::string& logFile);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits up to `limit` for the process to end. Its exit code, 128 + the
    // signal that ended it, or nothing when it still runs.
    std::optional<int> Wait(std::chrono::milliseconds limit);

    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::optional<int> exit_;
};

// Waits up to `limit` for `path` to exist.
bool WaitForPath(const std::string& path, std::chrono::milliseconds limit);

// Waits up to `limit` for process `pid` to hold `path` open (`path` may be a
// symbolic link, such as socat's link to a pty).
bool WaitForOpen(pid_t pid, const std::string& path, std::chrono::milliseconds limit);

// The whole content of `path` ("" when it cannot be read).
std::string FileContent(const std::string& path);
