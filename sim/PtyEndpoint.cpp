#include "sim/PtyEndpoint.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct SpeedEntry {
    speed_t code;
    uint32_t baud;
};

constexpr SpeedEntry kSpeeds[] = {
    {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

}  // namespace

platform::DeviceError PtyEndpoint::Create(std::unique_ptr<PtyEndpoint>& endpoint) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0) {
        return errno;
    }
    char name[PATH_MAX];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        const int error = errno;
        close(master);
        return error;
    }
    const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) {
        const int error = errno;
        close(master);
        return error;
    }
    termios settings{};
    tcgetattr(slave, &settings);
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    tcsetattr(slave, TCSANOW, &settings);
    endpoint.reset(new PtyEndpoint(master, slave, name));
    return platform::kDeviceOk;
}

PtyEndpoint::PtyEndpoint(int master, int slave, std::string slavePath)
    : master_(master), slave_(slave), slavePath_(std::move(slavePath)) {}

PtyEndpoint::~PtyEndpoint() {
    close(slave_);
    close(master_);
}

uint32_t PtyEndpoint::FarBaud() const {
    termios settings{};
    if (tcgetattr(master_, &settings) != 0) {
        return 0;
    }
    const speed_t code = cfgetospeed(&settings);
    for (const auto& entry : kSpeeds) {
        if (entry.code == code) {
            return entry.baud;
        }
    }
    return 0;
}

std::string PtyEndpoint::Describe() const { return "pty " + slavePath_; }

platform::DeviceError PtyEndpoint::SetQueueSizes(uint32_t, uint32_t transmitSize) {
    std::lock_guard lock(mutex_);
    transmitSize_ = std::max<uint32_t>(transmitSize, 1);
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::GetControlBlock(platform::ControlBlock& block) {
    std::lock_guard lock(mutex_);
    block = block_;
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::SetControlBlock(const platform::ControlBlock& block) {
    if (block.baudRate == 0) {
        return platform::kErrorBaudRate;
    }
    std::lock_guard lock(mutex_);
    block_ = block;
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::ClearErrors(platform::DeviceStatus& status) {
    std::lock_guard lock(mutex_);
    Drain();
    int waiting = 0;
    if (ioctl(master_, FIONREAD, &waiting) != 0) {
        return errno;
    }
    status = platform::DeviceStatus{};
    status.errors = errors_;
    status.rxCount = static_cast<uint32_t>(std::max(waiting, 0));
    status.txCount = static_cast<uint32_t>(pending_.size());
    errors_ = 0;
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::GetModemStatus(uint32_t&) { return ENOTTY; }
platform::DeviceError PtyEndpoint::SetDtr(bool) { return ENOTTY; }
platform::DeviceError PtyEndpoint::SetRts(bool) { return ENOTTY; }
platform::DeviceError PtyEndpoint::SetBreak(bool) { return ENOTTY; }

platform::DeviceError PtyEndpoint::Purge(bool receive, bool transmit) {
    std::lock_guard lock(mutex_);
    if (transmit) {
        pending_.clear();
    }
    if (receive) {
        char discard[4096];
        while (read(master_, discard, sizeof discard) > 0) {
        }
    }
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::Read(void* buffer, size_t capacity, size_t& got) {
    got = 0;
    std::lock_guard lock(mutex_);
    Drain();
    const uint32_t far = FarBaud();
    // A receiver at a higher rate than the sender sees each byte as several,
    // so read less than fits when the bytes are going to be garbled.
    size_t want = capacity;
    if (far != 0 && far < block_.baudRate) {
        want = std::max<size_t>(1, capacity / ((block_.baudRate + far - 1) / far));
    }
    std::string raw(want, '\0');
    const ssize_t n = read(master_, raw.data(), want);
    if (n < 0) {
        return errno == EAGAIN || errno == EINTR ? platform::kDeviceOk : errno;
    }
    raw.resize(static_cast<size_t>(n));
    if (far != 0 && far != block_.baudRate && !raw.empty()) {
        raw = Garble(raw, far, block_.baudRate);
        errors_ |= platform::kErrorFraming;
        events_ |= platform::kEventError & eventMask_;
    }
    got = std::min(raw.size(), capacity);
    std::copy_n(raw.begin(), got, static_cast<char*>(buffer));
    if (got > 0) {
        events_ |= platform::kEventRxChar & eventMask_;
    }
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::Write(const void* data, size_t length, size_t& taken) {
    std::lock_guard lock(mutex_);
    const size_t room = transmitSize_ > pending_.size() ? transmitSize_ - pending_.size() : 0;
    taken = std::min(length, room);
    std::string bytes(static_cast<const char*>(data), taken);
    const uint32_t far = FarBaud();
    if (far != 0 && far != block_.baudRate) {
        bytes = Garble(bytes, block_.baudRate, far);
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    Drain();
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::TransmitImmediate(uint8_t byte) {
    std::lock_guard lock(mutex_);
    pending_.push_front(byte);
    Drain();
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::GetEventMask(uint32_t& mask) {
    std::lock_guard lock(mutex_);
    mask = eventMask_;
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::SetEventMask(uint32_t mask) {
    std::lock_guard lock(mutex_);
    eventMask_ = mask;
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::TakeEvents(uint32_t& events) {
    std::lock_guard lock(mutex_);
    events = events_;
    events_ = 0;
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::WaitForActivity(uint32_t maxMs) {
    pollfd watch{master_, POLLIN, 0};
    {
        std::lock_guard lock(mutex_);
        Drain();
        if (!pending_.empty()) {
            watch.events |= POLLOUT;
        }
    }
    poll(&watch, 1, static_cast<int>(std::min<uint32_t>(maxMs, INT_MAX)));
    std::lock_guard lock(mutex_);
    Drain();
    return (watch.revents & POLLIN) != 0 ? platform::kDeviceOk : ETIMEDOUT;
}

void PtyEndpoint::Drain() {
    while (!pending_.empty()) {
        char chunk[4096];
        const size_t count = std::min(pending_.size(), sizeof chunk);
        std::copy_n(pending_.begin(), count, chunk);
        const ssize_t written = write(master_, chunk, count);
        if (written <= 0) {
            return;
        }
        pending_.erase(pending_.begin(), pending_.begin() + written);
    }
}

std::string PtyEndpoint::Garble(const std::string& bytes, uint32_t fromBaud, uint32_t toBaud) {
    // A receiver sampling at the wrong rate turns every byte into garbage:
    // several bytes into one when the sender is faster, one into several when
    // it is slower. The values have the top bit set, so they never read as
    // text or as the control characters of the dialogue.
    std::string garbage;
    const uint32_t mix = fromBaud / 100 + toBaud / 300;
    if (fromBaud > toBaud) {
        const size_t merge = (fromBaud + toBaud - 1) / toBaud;
        for (size_t i = 0; i < bytes.size(); i += merge) {
            garbage += static_cast<char>(0x80 | ((static_cast<uint8_t>(bytes[i]) * 167u + mix) & 0x7F));
        }
    } else {
        const size_t split = (toBaud + fromBaud - 1) / fromBaud;
        for (unsigned char byte : bytes) {
            for (size_t k = 0; k < split; ++k) {
                garbage += static_cast<char>(0x80 | ((byte * 167u + mix + k * 29u) & 0x7F));
            }
        }
    }
    return garbage;
}
