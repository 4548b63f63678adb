#include "platform/FdDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/ActivityGate.h"
#include "platform/RawTerminal.h"
#include "platform/TransmitQueue.h"

namespace platform {
namespace {

// The transmit queue until the queue sizes are set, and the scratch space of
// a purge.
constexpr size_t kChunkSize = 4096;
// A blocking descriptor gets smaller writes: a terminal that reports room
// for output takes at least this much without blocking.
constexpr size_t kBlockingChunkSize = 256;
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

bool Writable(int fd) {
    pollfd entry{fd, POLLOUT, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & POLLOUT) != 0;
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
            if (!Writable(endpoint.fd)) {
                return 0;
            }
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

bool SameFile(int a, int b) {
    struct stat first{}, second{};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino && first.st_rdev == second.st_rdev;
}

class FdDevice final : public SerialDevice, private TransmitQueue::Line {
public:
    FdDevice(int callerReadFd, int callerWriteFd) : callerReadFd_(callerReadFd), callerWriteFd_(callerWriteFd) {}

    ~FdDevice() override {
        if (queue_) {
            // What was queued still reaches whoever reads the line.
            queue_->WaitUntilEmpty(kCloseDrainLimit);
            queue_.reset();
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
        readTerminal_.Enter(callerReadFd_, false);
        if (!SameFile(callerReadFd_, callerWriteFd_)) {
            writeTerminal_.Enter(callerWriteFd_, false);
        }
        queue_.emplace(static_cast<TransmitQueue::Line&>(*this), kChunkSize);
        return kDeviceOk;
    }

    std::string Describe() const override {
        return "fd:" + std::to_string(callerReadFd_) + "," + std::to_string(callerWriteFd_);
    }

    DeviceError SetQueueSizes(uint32_t receiveSize, uint32_t transmitSize) override {
        if (receiveSize == 0 || transmitSize == 0) {
            return EINVAL;
        }
        queue_->SetCapacity(transmitSize);
        return kDeviceOk;
    }

    DeviceError GetControlBlock(ControlBlock& block) override {
        std::lock_guard lock(mutex_);
        block = block_;
        return kDeviceOk;
    }

    DeviceError SetControlBlock(const ControlBlock& block) override {
        const DeviceError refused = CheckControlBlock(block);
        if (refused != kDeviceOk) {
            return refused;
        }
        std::lock_guard lock(mutex_);
        block_ = block;
        return kDeviceOk;
    }

    DeviceError ClearErrors(DeviceStatus& status) override {
        std::lock_guard lock(mutex_);
        if (Vanished()) {
            return EIO;
        }
        status = DeviceStatus{};
        status.rxCount = InputWaiting();
        status.txCount = static_cast<uint32_t>(queue_->Count());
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
            queue_->Purge();
        }
        if (receive) {
            uint8_t scratch[kChunkSize];
            while (ReadSome(read_, scratch, sizeof scratch) > 0) {
            }
        }
        return Vanished() ? EIO : kDeviceOk;
    }

    DeviceError Read(void* buffer, size_t capacity, size_t& got) override {
        got = 0;
        std::lock_guard lock(mutex_);
        if (inputEnded_) {
            return EIO;
        }
        queue_->Paused();
        const ssize_t result = ReadSome(read_, buffer, capacity);
        if (result < 0) {
            inputEnded_ = true;
            vanished_ = true;
            return static_cast<DeviceError>(-result);
        }
        got = static_cast<size_t>(result);
        gate_.NoteRead(got);
        return kDeviceOk;
    }

    DeviceError Write(const void* data, size_t length, size_t& taken) override {
        taken = 0;
        std::lock_guard lock(mutex_);
        if (Vanished()) {
            return EIO;
        }
        taken = queue_->Add(static_cast<const uint8_t*>(data), length, 0, true);
        return Vanished() ? EIO : kDeviceOk;
    }

    DeviceError TransmitImmediate(uint8_t byte) override {
        std::lock_guard lock(mutex_);
        if (Vanished()) {
            return EIO;
        }
        queue_->AddUrgent(byte, true);
        return Vanished() ? EIO : kDeviceOk;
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
        if ((eventMask_ & kEventTxEmpty) && queue_->Count() == 0) {
            events |= kEventTxEmpty;
        }
        return Vanished() ? EIO : kDeviceOk;
    }

    DeviceError WaitForActivity(uint32_t maxMs) override {
        ActivityGate::Wait wait = ActivityGate::Wait::kNone;
        {
            std::lock_guard lock(mutex_);
            if (Vanished()) {
                return EIO;
            }
            queue_->Paused();
            wait = gate_.Before(0, [this] { return InputWaiting(); });
            if (wait == ActivityGate::Wait::kNone) {
                return kDeviceOk;
            }
        }
        if (maxMs == 0) {
            return ETIMEDOUT;
        }
        // With input unread, only the end of the input wakes the wait.
        const short input = wait == ActivityGate::Wait::kForInput ? POLLIN : 0;
        pollfd watch{read_.fd, static_cast<short>(input | POLLRDHUP), 0};
        poll(&watch, 1, static_cast<int>(std::min<uint32_t>(maxMs, INT_MAX)));
        std::lock_guard lock(mutex_);
        const uint32_t unread = InputWaiting();
        gate_.After(unread);
        // The other side closed, and nothing it sent is left to read.
        if ((watch.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) && unread == 0) {
            inputEnded_ = true;
            vanished_ = true;
        }
        if (vanished_) {
            return EIO;
        }
        return (watch.revents & POLLIN) != 0 ? kDeviceOk : ETIMEDOUT;
    }

private:
    // TransmitQueue::Line: the drain thread's side.
    ssize_t Put(const uint8_t* data, size_t length) override { return WriteSome(write_, data, length); }
    int Fd() const override { return write_.fd; }
    TransmitQueue::Hold Holding() override { return TransmitQueue::Hold::kNone; }

    // With the lock held: true once the input ended or a write failed.
    bool Vanished() {
        if (!vanished_ && queue_->Failure() != 0) {
            vanished_ = true;
        }
        return vanished_;
    }

    uint32_t InputWaiting() const {
        int waiting = 0;
        if (ioctl(read_.fd, FIONREAD, &waiting) != 0 || waiting < 0) {
            return 0;
        }
        return static_cast<uint32_t>(waiting);
    }

    const int callerReadFd_;
    const int callerWriteFd_;
    Endpoint read_;
    Endpoint write_;
    RawTerminal readTerminal_;
    RawTerminal writeTerminal_;

    std::mutex mutex_;
    ControlBlock block_;
    uint32_t eventMask_ = 0;
    ActivityGate gate_;
    bool vanished_ = false;
    bool inputEnded_ = false;
    // Last: made once the device can answer its drain thread, stopped first.
    std::optional<TransmitQueue> queue_;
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
