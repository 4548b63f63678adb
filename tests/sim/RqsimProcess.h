// The rqsim program run by a test: started with its arguments, the pty it
// serves read from the first line it prints, stopped with SIGTERM (or the
// signal a test gives).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

class RqsimProcess {
public:
    explicit RqsimProcess(const std::vector<std::string>& arguments) {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        static const char* const kProgram = RQ_BINARY_DIR "/sim/rqsim/rqsim";
        std::vector<char*> argv{const_cast<char*>(kProgram)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        child_ = fork();
        if (child_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            execv(kProgram, argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
        char c;
        while (read(out_, &c, 1) == 1 && c != '\n') {
            path_ += c;
        }
    }
    ~RqsimProcess() { Stop(); }
    RqsimProcess(const RqsimProcess&) = delete;
    RqsimProcess& operator=(const RqsimProcess&) = delete;

    // The pty's path ("/dev/pts/N"), or what came instead.
    const std::string& PtyPath() const { return path_; }

    pid_t Pid() const { return child_; }

    // The next line rqsim prints on its standard output, without its line
    // end ("" once it has ended).
    std::string NextLine() const {
        std::string line;
        char c;
        while (read(out_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    // Sends `signal` and waits; the exit status, -1 when it did not exit
    // normally (or was stopped before).
    int Stop(int signal = SIGTERM) {
        if (child_ <= 0) {
            return -1;
        }
        kill(child_, signal);
        int status = 0;
        waitpid(child_, &status, 0);
        child_ = -1;
        close(out_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t child_ = -1;
    int out_ = -1;
    std::string path_;
};
