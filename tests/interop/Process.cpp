/*
 * Starts test programs in their own process groups, with their output going to a log. It polls
 * each one until it exits or a deadline passes, and kills the whole group when the object goes
 * before an exit was seen. Free helpers poll for a path to appear, poll /proc for a process to
 * hold a path open, and read a whole file.
 */
#include "Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {
constexpr auto kPollStep = std::chrono::milliseconds(5);
}

Process::Process(const std::vector<std::string>& argv, const std::string& directory, const std::string& logFile) {
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The child leads a group whose ID is its PID, so kill(-pid_) in the destructor also
        // reaches anything it starts.
        setpgid(0, 0);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Exits with 127 when the child cannot be set up, the same code as a failed execvp.
        if (in < 0 || out < 0 || chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
}

Process::~Process() {
    // A process already reaped by Wait is not signalled.
    if (pid_ > 0 && !exit_) {
        // The whole group: socat's EXEC child goes with it.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> Process::Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // When pid_ is not positive (fork failed), nothing is waited for and the result is empty.
    while (!exit_ && pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // A process ended by SIGKILL (9) gives 137.
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return exit_;
}

bool WaitForPath(const std::string& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

bool WaitForOpen(pid_t pid, const std::string& path, std::chrono::milliseconds limit) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Resolves a link such as socat's to its pty, since the /proc fd links name the real path. If
    // the path cannot be resolved, error is set and the result is false at once.
    const fs::path target = fs::canonical(path, error);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!error) {
        // A process directory that cannot be read sets error and ends the loop with false.
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            std::error_code ignored;
            if (fs::read_symlink(entry.path(), ignored) == target) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return false;
}

std::string FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
