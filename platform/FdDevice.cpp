#include "platform/FdDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {
namespace {

// Bytes the drain thread hands to the system per write.
constexpr size_t kChunkSize = 4096;
// A blocking descriptor gets smaller writes: a terminal that reports room
// for output takes at least this much without blocking.
constexpr size_t kBlockingChunkSize = 256;
// How often the drain thread looks whether it should stop while the line
// does not take its bytes.
constexpr int kDrainPollMs = 100;
// How long destruction waits for queued bytes to reach the line.
constexpr auto kCloseDrainLimit = std::chrono::seconds(2);

// One direction of the device, on a descriptor the device owns.
struct Endpoint {
    enum class Kind {
        kNonBlocking,  // reopened with O_NONBLOCK: plain read/write never wait
        kSocket,       // a duplicate used with MSG_DONTWAIT
        kBlocking,     // a duplicate that may block: poll before each call
    };
    int fd = -1;
    Kind kind = Kind::kBlocking;
};

bool IsSocket(int fd) {
    struct stat info{};
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// A descriptor of the device's own for `fd` in direction `accessMode`
// (O_RDONLY or O_WRONLY), never changing the flags of the caller's.
DeviceError OpenEndpoint(int fd, int accessMode, Endpoint& endpoint) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return EBADF;
    }
    const int mode = flags & O_ACCMODE;
    if (mode != O_RDWR && mode != accessMode) {
        return EBADF;
    }
    if (IsSocket(fd)) {
        endpoint.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        endpoint.kind = Endpoint::Kind::kSocket;
        return endpoint.fd < 0 ? errno : kDeviceOk;
    }
    // A new open file description carries its own O_NONBLOCK. A terminal
    // held exclusively by the program that handed it over refuses a second
    // open: then the duplicate is used with care.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    endpoint.fd = open(path, accessMode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    endpoint.kind = Endpoint::Kind::kNonBlocking;
    if (endpoint.fd < 0) {
        endpoint.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        endpoint.kind = Endpoint::Kind::kBlocking;
    }
    return endpoint.fd < 0 ? errno : kDeviceOk;
}

bool Readable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, timeoutMs) > 0;
}

bool Writable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLOUT, 0};
    return poll(&entry, 1, timeoutMs) > 0 && (entry.revents & POLLOUT) != 0;
}

// Reads what has arrived without waiting: the count, 0 when nothing waits,
// or -errno (-EIO at the end of the input).
ssize_t ReadSome(const Endpoint& endpoint, void* buffer, size_t capacity) {
    ssize_t got;
    switch (endpoint.kind) {
        case Endpoint::Kind::kSocket:
            got = recv(endpoint.fd, buffer, capacity, MSG_DONTWAIT);
            break;
        case Endpoint::Kind::kBlocking:
            if (!Readable(endpoint.fd, 0)) {
                return 0;
            }
            got = read(endpoint.fd, buffer, capacity);
            break;
        default:
            got = read(endpoint.fd, buffer, capacity);
            break;
    }
    if (got > 0) {
        return got;
    }
    if (got == 0) {
        return capacity == 0 ? 0 : -EIO;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -errno;
}

// Writes what the line takes now: the count (possibly 0), or -errno.
ssize_t WriteSome(const Endpoint& endpoint, const uint8_t* data, size_t length) {
    ssize_t put;
    switch (endpoint.kind) {
        case Endpoint::Kind::kSocket:
            put = send(endpoint.fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
            break;
        case Endpoint::Kind::kBlocking:
            put = write(endpoint.fd, data, std::min(length, kBlockingChunkSize));
            break;
        default:
            put = write(endpoint.fd, data, length);
            break;
    }
    if (put >= 0) {
        return put;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -errno;
}

// A terminal's settings, put back when the device closes.
class RawTerminal {
public:
    // Puts the terminal at `fd` in raw mode; does nothing for other files.
    void Enter(int fd) {
        termios settings{};
        if (!isatty(fd) || tcgetattr(fd, &settings) != 0) {
            return;
        }
        fd_ = fd;
        saved_ = settings;
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
    }
    void Leave() {
        if (saved_) {
            tcsetattr(fd_, TCSANOW, &*saved_);
            saved_.reset();
        }
    }
    bool Active() const { return saved_.has_value(); }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    std::optional<termios> saved_;
};

bool SameFile(int a, int b) {
    struct stat first{}, second{};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino && first.st_rdev == second.st_rdev;
}

class FdDevice final : public SerialDevice {
public:
    FdDevice(int callerReadFd, int callerWriteFd) : callerReadFd_(callerReadFd), callerWriteFd_(callerWriteFd) {}

    ~FdDevice() override {
        {
            std::unique_lock lock(mutex_);
            drained_.wait_for(lock, kCloseDrainLimit, [this] { return vanished_ || QueuedLocked() == 0; });
            stop_ = true;
        }
        queued_.notify_all();
        if (drain_.joinable()) {
            drain_.join();
        }
        readTerminal_.Leave();
        writeTerminal_.Leave();
        for (int fd : {read_.fd, write_.fd}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    DeviceError Start() {
        DeviceError error = OpenEndpoint(callerReadFd_, O_RDONLY, read_);
        if (error == kDeviceOk) {
            error = OpenEndpoint(callerWriteFd_, O_WRONLY, write_);
        }
        if (error != kDeviceOk) {
            return error;
        }
        readTerminal_.Enter(callerReadFd_);
        if (!SameFile(callerReadFd_, callerWriteFd_)) {
            writeTerminal_.Enter(callerWriteFd_);
        }
        drain_ = std::thread([this] { DrainLoop(); });
        return kDeviceOk;
    }

    std::string Describe() const override {
        return "fd:" + std::to_string(callerReadFd_) + "," + std::to_string(callerWriteFd_);
    }

    DeviceError SetQueueSizes(uint32_t receiveSize, uint32_t transmitSize) override {
        if (receiveSize == 0 || transmitSize == 0) {
            return kErrorDefaultParams;
        }
        std::lock_guard lock(mutex_);
        capacity_ = transmitSize;
        return kDeviceOk;
    }

    DeviceError GetControlBlock(ControlBlock& block) override {
        std::lock_guard lock(mutex_);
        block = block_;
        return kDeviceOk;
    }

    DeviceError SetControlBlock(const ControlBlock& block) override {
        if (block.baudRate == 0) {
            return kErrorBaudRate;
        }
        if (block.byteSize < 5 || block.byteSize > 8) {
            return kErrorByteSize;
        }
        std::lock_guard lock(mutex_);
        block_ = block;
        return kDeviceOk;
    }

    DeviceError ClearErrors(DeviceStatus& status) override {
        std::lock_guard lock(mutex_);
        if (vanished_) {
            return EIO;
        }
        status = DeviceStatus{};
        status.rxCount = InputWaiting();
        status.txCount = static_cast<uint32_t>(QueuedLocked());
        return kDeviceOk;
    }

    DeviceError GetModemStatus(uint32_t&) override { return ENOTTY; }
    DeviceError SetDtr(bool) override { return ENOTTY; }
    DeviceError SetRts(bool) override { return ENOTTY; }

    DeviceError SetBreak(bool on) override {
        const int fd = writeTerminal_.Active() ? writeTerminal_.Fd() : readTerminal_.Fd();
        if (fd < 0) {
            return ENOTTY;
        }
        return ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0 ? kDeviceOk : errno;
    }

    DeviceError Purge(bool receive, bool transmit) override {
        std::lock_guard lock(mutex_);
        if (transmit) {
            queue_.clear();
        }
        if (receive) {
            uint8_t scratch[kChunkSize];
            while (ReadSome(read_, scratch, sizeof scratch) > 0) {
            }
        }
        return vanished_ ? EIO : kDeviceOk;
    }

    DeviceError Read(void* buffer, size_t capacity, size_t& got) override {
        got = 0;
        std::lock_guard lock(mutex_);
        if (inputEnded_) {
            return EIO;
        }
        const ssize_t result = ReadSome(read_, buffer, capacity);
        if (result < 0) {
            inputEnded_ = true;
            vanished_ = true;
            return static_cast<DeviceError>(-result);
        }
        got = static_cast<size_t>(result);
        return kDeviceOk;
    }

    DeviceError Write(const void* data, size_t length, size_t& taken) override {
        taken = 0;
        {
            std::lock_guard lock(mutex_);
            if (vanished_) {
                return EIO;
            }
            const size_t queued = QueuedLocked();
            taken = queued >= capacity_ ? 0 : std::min(length, capacity_ - queued);
            const auto* bytes = static_cast<const uint8_t*>(data);
            queue_.insert(queue_.end(), bytes, bytes + taken);
        }
        if (taken > 0) {
            queued_.notify_one();
        }
        return kDeviceOk;
    }

    DeviceError TransmitImmediate(uint8_t byte) override {
        {
            std::lock_guard lock(mutex_);
            if (vanished_) {
                return EIO;
            }
            queue_.push_front(byte);
        }
        queued_.notify_one();
        return kDeviceOk;
    }

    DeviceError GetEventMask(uint32_t& mask) override {
        std::lock_guard lock(mutex_);
        mask = eventMask_;
        return kDeviceOk;
    }

    DeviceError SetEventMask(uint32_t mask) override {
        std::lock_guard lock(mutex_);
        eventMask_ = mask;
        return kDeviceOk;
    }

    DeviceError TakeEvents(uint32_t& events) override {
        std::lock_guard lock(mutex_);
        events = 0;
        if ((eventMask_ & kEventRxChar) && InputWaiting() > 0) {
            events |= kEventRxChar;
        }
        if ((eventMask_ & kEventTxEmpty) && QueuedLocked() == 0) {
            events |= kEventTxEmpty;
        }
        return vanished_ ? EIO : kDeviceOk;
    }

    DeviceError WaitForActivity(uint32_t maxMs) override {
        uint32_t waiting = 0;
        {
            std::lock_guard lock(mutex_);
            if (vanished_) {
                return EIO;
            }
            // Input that arrived, or was taken, since the last wait: the
            // caller has work to do.
            waiting = InputWaiting();
            if (waiting != lastWaitRx_) {
                lastWaitRx_ = waiting;
                return kDeviceOk;
            }
        }
        if (maxMs == 0) {
            return ETIMEDOUT;
        }
        // With nothing waiting, wake for the next byte; with unread input only
        // for the end of the input, so that a caller busy with other things
        // does not spin.
        pollfd watch{read_.fd, static_cast<short>((waiting == 0 ? POLLIN : 0) | POLLRDHUP), 0};
        poll(&watch, 1, static_cast<int>(std::min<uint32_t>(maxMs, INT_MAX)));
        std::lock_guard lock(mutex_);
        lastWaitRx_ = InputWaiting();
        // The other side closed, and nothing it sent is left to read.
        if ((watch.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) && lastWaitRx_ == 0) {
            inputEnded_ = true;
            vanished_ = true;
        }
        if (vanished_) {
            return EIO;
        }
        return (watch.revents & POLLIN) != 0 ? kDeviceOk : ETIMEDOUT;
    }

private:
    size_t QueuedLocked() const { return queue_.size() + inFlight_; }

    uint32_t InputWaiting() const {
        int waiting = 0;
        if (ioctl(read_.fd, FIONREAD, &waiting) != 0 || waiting < 0) {
            return 0;
        }
        return static_cast<uint32_t>(waiting);
    }

    // Hands the transmit queue to the line, in the background, until the
    // device closes or the line fails.
    void DrainLoop() {
        uint8_t chunk[kChunkSize];
        std::unique_lock lock(mutex_);
        for (;;) {
            queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_ || vanished_) {
                break;
            }
            const size_t length = std::min(queue_.size(), sizeof chunk);
            std::copy_n(queue_.begin(), length, chunk);
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<ptrdiff_t>(length));
            inFlight_ = length;
            lock.unlock();
            const DeviceError error = WriteAll(chunk, length);
            lock.lock();
            inFlight_ = 0;
            if (error != kDeviceOk) {
                vanished_ = true;
                queue_.clear();
            }
            drained_.notify_all();
        }
    }

    // Writes `length` bytes, waiting for the line to take them; gives up
    // when the device is closing.
    DeviceError WriteAll(const uint8_t* data, size_t length) {
        while (length > 0) {
            if (!Writable(write_.fd, kDrainPollMs)) {
                std::lock_guard lock(mutex_);
                if (stop_) {
                    return kDeviceOk;
                }
                continue;
            }
            const ssize_t put = WriteSome(write_, data, length);
            if (put < 0) {
                return static_cast<DeviceError>(-put);
            }
            data += put;
            length -= static_cast<size_t>(put);
        }
        return kDeviceOk;
    }

    const int callerReadFd_;
    const int callerWriteFd_;
    Endpoint read_;
    Endpoint write_;
    RawTerminal readTerminal_;
    RawTerminal writeTerminal_;

    std::mutex mutex_;
    std::condition_variable queued_;   // bytes queued, or stop
    std::condition_variable drained_;  // a chunk reached the line
    std::deque<uint8_t> queue_;
    size_t inFlight_ = 0;
    size_t capacity_ = kChunkSize;
    ControlBlock block_;
    uint32_t eventMask_ = 0;
    uint32_t lastWaitRx_ = 0;  // input waiting at the last WaitForActivity
    bool stop_ = false;
    bool vanished_ = false;
    bool inputEnded_ = false;
    std::thread drain_;
};

}  // namespace

bool ParseFdTarget(const std::string& target, int& readFd, int& writeFd) {
    int consumed = 0;
    return std::sscanf(target.c_str(), "fd:%d,%d%n", &readFd, &writeFd, &consumed) == 2 &&
           static_cast<size_t>(consumed) == target.size() && readFd >= 0 && writeFd >= 0;
}

DeviceError OpenFdDevice(int readFd, int writeFd, std::unique_ptr<SerialDevice>& device) {
    auto opened = std::make_unique<FdDevice>(readFd, writeFd);
    const DeviceError error = opened->Start();
    if (error != kDeviceOk) {
        return error;
    }
    device = std::move(opened);
    return kDeviceOk;
}

}  // namespace platform
