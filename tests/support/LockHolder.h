// Another process that holds a device: a forked child opens the path and
// keeps an exclusive flock on it until the object is destroyed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class LockHolder {
public:
    explicit LockHolder(const std::string& path) {
        int ready[2];
        if (pipe(ready) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
            flock(fd, LOCK_EX);
            [[maybe_unused]] ssize_t n = write(ready[1], "x", 1);
            pause();
            _exit(0);
        }
        char signal = 0;
        locked_ = read(ready[0], &signal, 1) == 1;
        close(ready[0]);
        close(ready[1]);
    }
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Locked() const { return locked_; }
    void Release() {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        child_ = -1;
        locked_ = false;
    }

private:
    pid_t child_ = -1;
    bool locked_ = false;
};

}  // namespace testsupport
