/*
 * Process and data helpers shared by the whole-program benchmarks. Start forks a program into its
 * own process group with its standard streams redirected. Finish then polls for that program's
 * end, reports its processor time and kills the whole group at a deadline. The rest give file
 * contents, repeatable random data, a temporary directory and a median.
 */
#include "BenchProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

namespace bench {

using SteadyClock = std::chrono::steady_clock;

pid_t Start(const std::vector<std::string>& argv, const std::string& directory, const std::string& line,
            const std::string& log) {
    // In the parent this returns the child's pid, or -1 when fork fails. Everything after this
    // point runs only in the child.
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    // A new process group led by the child lets Finish kill the program together with anything it
    // spawned, using kill(-pid).
    setpgid(0, 0);
    // With O_NOCTTY, opening a terminal line does not make it the child's controlling terminal.
    // The same descriptor then serves as both standard input and standard output.
    const int in = open(line.empty() ? "/dev/null" : line.c_str(), O_RDWR | O_NOCTTY);
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Exit status 127 from a failed open, chdir or exec reaches Finish as a non-zero exit. Finish
    // counts that as a failed run.
    if (in < 0 || err < 0 || chdir(directory.c_str()) != 0) {
        _exit(127);
    }
    dup2(in, 0);
    dup2(in, 1);
    dup2(err, 2);
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // execvp searches PATH for argv[0]. The strings stay valid because the child's copy of argv
    // lives until exec replaces the process.
    execvp(args[0], args.data());
    _exit(127);
}

bool Finish(pid_t pid, std::chrono::seconds limit, double* cpu) {
    const auto deadline = SteadyClock::now() + limit;
    for (;;) {
        int status = 0;
        rusage usage{};
        // Polls without blocking so the deadline can be checked between tries. wait4 also returns
        // the child's resource usage, summed here as user plus system seconds.
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
            if (cpu != nullptr) {
                *cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            }
            // Only a normal exit with status 0 counts as success. A death by signal returns false,
            // but *cpu is still filled.
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (SteadyClock::now() >= deadline) {
            // At the deadline the whole process group is killed. The child is then reaped so it
            // does not stay a zombie.
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string Content(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RandomBytes(size_t size) {
    std::string content(size, '\0');
    // The fixed seed gives the same bytes on every run for a given size, so a received file can be
    // compared with the content generated in the same process.
    std::mt19937 random(42);
    for (char& byte : content) {
        byte = static_cast<char>(random());
    }
    return content;
}

std::filesystem::path MakeTempDirectory(const std::string& stem) {
    std::string templ = "/tmp/" + stem + "-XXXXXX";
    // mkdtemp replaces the XXXXXX in templ in place, so templ then holds the directory actually
    // made.
    return mkdtemp(templ.data()) != nullptr ? std::filesystem::path(templ) : std::filesystem::path();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Needs at least one value. For an even count this takes the upper of the two middle values;
    // for example, {1, 2, 3, 4} gives 3.
    return values[values.size() / 2];
}

}  // namespace bench
