// Test helper: a pseudo-terminal pair.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testsupport {

// A pty pair; the test plays the far side on the master and the code under
// test opens the slave by its path.
class Pty {
public:
    Pty() {
        // posix_openpt rather than openpty: no <termios.h>, so that a test
        // may use the kernel's termios2.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            std::abort();
        }
        path_ = ptsname(master_);
        // The test keeps a slave descriptor of its own (without a lock), so
        // that the master never reads as hung up between opens.
        slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        CloseSlave();
        CloseMaster();
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& SlavePath() const { return path_; }
    int Master() const { return master_; }
    void CloseSlave() {
        if (slave_ >= 0) close(slave_);
        slave_ = -1;
    }
    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

    void Send(const std::string& bytes) const {
        [[maybe_unused]] ssize_t n = write(master_, bytes.data(), bytes.size());
    }

    // Reads what arrives on the master within `ms` real milliseconds of
    // silence, up to `limit` bytes.
    std::string Receive(size_t limit = 1 << 20, int ms = 200) const {
        std::string got;
        char buffer[4096];
        while (got.size() < limit) {
            pollfd watch{master_, POLLIN, 0};
            if (poll(&watch, 1, ms) <= 0) break;
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

}  // namespace testsupport
