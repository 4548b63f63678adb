#include "platform/TtyDevice.h"

// The kernel's termios2 (any baud rate through BOTHER) instead of the C
// library's termios; the two cannot be included together.
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

struct StandardSpeed {
    uint32_t baud;
    tcflag_t code;
};

// Rates with a classic speed code: set through the code, so that programs
// using the C library's termios (a simulator on the master side of a pty)
// read them back as usual. Other rates go through BOTHER.
constexpr StandardSpeed kStandardSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// The most a tty driver holds of its own below our queue (a UART's transmit
// buffer is one page).
constexpr size_t kDriverBufferSize = 4096;

bool IsVanishedErrno(int error) { return error == EIO || error == ENXIO || error == ENODEV || error == EBADF; }

// An errno from open/flock as the caller's categories want it.
DeviceError OpenError(int error) {
    switch (error) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTDIR: return ENOENT;
        case EPERM:
        case EACCES: return EACCES;
        case EWOULDBLOCK: return EBUSY;
        default: return error;
    }
}

// Opens and locks `path`; returns the descriptor or -1 with `error` set.
int OpenLocked(const std::string& path, DeviceError& error) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = OpenError(errno);
        return -1;
    }
    termios2 probe{};
    if (ioctl(fd, TCGETS2, &probe) != 0) {
        error = errno == ENOTTY || errno == EINVAL ? ENOTTY : OpenError(errno);
        close(fd);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = OpenError(errno);
        close(fd);
        return -1;
    }
    error = kDeviceOk;
    return fd;
}

uint32_t ModemBitsOf(int lines) {
    uint32_t bits = 0;
    if (lines & TIOCM_CTS) bits |= kModemCts;
    if (lines & TIOCM_DSR) bits |= kModemDsr;
    if (lines & TIOCM_RNG) bits |= kModemRi;
    if (lines & TIOCM_CAR) bits |= kModemDcd;
    return bits;
}

class TtyDevice final : public SerialDevice {
public:
    TtyDevice(std::string path, int fd) : path_(std::move(path)), fd_(fd) {
        ioctl(fd_, TIOCEXCL);  // refused by some drivers; the flock is what counts
        ioctl(fd_, TCGETS2, &saved_);
        termios2 raw = saved_;
        raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                         INPCK | IGNPAR);
        raw.c_oflag &= ~OPOST;
        raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag |= CREAD | CLOCAL;
        // VMIN 1: reads stay non-blocking (O_NONBLOCK), and poll reports
        // input only when a byte is there (with VMIN 0 it always would).
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ioctl(fd_, TCSETS2, &raw);
        block_ = BlockFromDevice();
        GetIcount(errorCounts_);
        eventCounts_ = errorCounts_;
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        drainer_ = std::thread([this] { Drain(); });
    }

    ~TtyDevice() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        Wake();
        drainer_.join();
        close(wake_);
        ioctl(fd_, TCSETS2, &saved_);
        ioctl(fd_, TIOCNXCL);
        close(fd_);
    }

    std::string Describe() const override { return path_; }

    // The kernel's input buffer serves as the receive queue; its size is the
    // driver's.
    DeviceError SetQueueSizes(uint32_t receiveSize, uint32_t transmitSize) override {
        if (receiveSize == 0 || transmitSize == 0) {
            return EINVAL;
        }
        std::lock_guard lock(mutex_);
        if (vanished_) {
            return EIO;
        }
        transmitSize_ = transmitSize;
        while (queue_.size() > transmitSize_) {
            queue_.pop_back();
        }
        return kDeviceOk;
    }

    DeviceError GetControlBlock(ControlBlock& block) override {
        std::lock_guard lock(mutex_);
        if (vanished_) {
            return EIO;
        }
        block = block_;
        return kDeviceOk;
    }

    DeviceError SetControlBlock(const ControlBlock& block) override {
        const DeviceError refused = CheckControlBlock(block);
        if (refused != kDeviceOk) return refused;
        // Linux has no DTR/DSR flow control on the input side.
        if (block.dtrControl == kControlHandshake) return EOPNOTSUPP;

        std::lock_guard lock(mutex_);
        if (vanished_) {
            return EIO;
        }
        termios2 previous{};
        if (ioctl(fd_, TCGETS2, &previous) != 0) {
            return NoteFailure(errno);
        }
        termios2 wanted = previous;
        SetSpeed(wanted, block.baudRate);
        static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
        wanted.c_cflag = (wanted.c_cflag & ~CSIZE) | kSizes[block.byteSize - 5];
        wanted.c_cflag &= ~(PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        switch (block.parity) {
            case kParityOdd: wanted.c_cflag |= PARENB | PARODD; break;
            case kParityEven: wanted.c_cflag |= PARENB; break;
            case kParityMark: wanted.c_cflag |= PARENB | CMSPAR | PARODD; break;
            case kParitySpace: wanted.c_cflag |= PARENB | CMSPAR; break;
            default: break;
        }
        // A UART sends one and a half stop bits when asked for two at 5 data bits.
        if (block.stopBits != kOneStopBit) wanted.c_cflag |= CSTOPB;
        if (block.outCtsFlow || block.rtsControl == kControlHandshake) wanted.c_cflag |= CRTSCTS;
        wanted.c_iflag &= ~(IXON | IXOFF | INPCK);
        if (block.outX) wanted.c_iflag |= IXON;
        if (block.inX) wanted.c_iflag |= IXOFF;
        if (block.parityCheck) wanted.c_iflag |= INPCK;
        wanted.c_cc[VSTART] = block.xonChar;
        wanted.c_cc[VSTOP] = block.xoffChar;
        if (ioctl(fd_, TCSETS2, &wanted) != 0) {
            return errno == EINVAL ? kErrorBaudRate : NoteFailure(errno);
        }
        termios2 applied{};
        if (ioctl(fd_, TCGETS2, &applied) == 0 && !SpeedClose(applied.c_ospeed, block.baudRate)) {
            ioctl(fd_, TCSETS2, &previous);  // the driver cannot come near this rate
            return kErrorBaudRate;
        }
        // Devices without modem lines (ptys) refuse these; the settings stand.
        if (block.dtrControl != kControlHandshake) SetLine(TIOCM_DTR, block.dtrControl == kControlOn);
        if (block.rtsControl != kControlHandshake) SetLine(TIOCM_RTS, block.rtsControl == kControlOn);
        block_ = block;
        WakeIfQueued();  // DSR flow control may have changed
        return kDeviceOk;
    }

    // Called for every queue count, so it asks the driver only what it must:
    // a hung-up tty fails FIONREAD with EIO, which spares a poll for the
    // hang-up, and the modem lines matter only under CTS or DSR flow control.
    DeviceError ClearErrors(DeviceStatus& status) override {
        std::lock_guard lock(mutex_);
        if (vanished_) {
            return EIO;
        }
        int waiting = 0;
        if (ioctl(fd_, FIONREAD, &waiting) != 0) {
            return NoteFailure(errno);
        }
        int kernelOut = 0;
        if (ioctl(fd_, TIOCOUTQ, &kernelOut) != 0) {
            kernelOut = 0;
        }
        status = DeviceStatus{};
        status.rxCount = static_cast<uint32_t>(waiting) + Buffered();
        // A read right after this count need not ask the driver again when
        // it found nothing; a byte that came meanwhile shows in the next wait.
        knownEmpty_ = status.rxCount == 0;
        status.txCount = static_cast<uint32_t>(queue_.size() + urgent_.size() + static_cast<size_t>(kernelOut));
        status.errors = TakeErrorCounts(errorCounts_);
        uint32_t modem = 0;
        if ((block_.outCtsFlow || block_.outDsrFlow) && ReadModem(modem)) {
            status.ctsHold = block_.outCtsFlow && !(modem & kModemCts);
            status.dsrHold = block_.outDsrFlow && !(modem & kModemDsr);
        }
        return kDeviceOk;
    }

    DeviceError GetModemStatus(uint32_t& lines) override {
        std::lock_guard lock(mutex_);
        if (CheckVanished()) {
            return EIO;
        }
        if (modemUnsupported_ != 0) {
            return modemUnsupported_;
        }
        int raw = 0;
        if (ioctl(fd_, TIOCMGET, &raw) != 0) {
            return NoteFailure(ModemRefusal(errno));
        }
        lines = ModemBitsOf(raw);
        return kDeviceOk;
    }

    DeviceError SetDtr(bool on) override { return ChangeLine(TIOCM_DTR, on); }
    DeviceError SetRts(bool on) override { return ChangeLine(TIOCM_RTS, on); }

    DeviceError SetBreak(bool on) override {
        std::lock_guard lock(mutex_);
        if (CheckVanished()) {
            return EIO;
        }
        if (ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0) {
            return NoteFailure(errno);
        }
        breakOn_ = on;
        if (!on) WakeIfQueued();
        return kDeviceOk;
    }

    DeviceError Purge(bool receive, bool transmit) override {
        std::lock_guard lock(mutex_);
        if (CheckVanished()) {
            return EIO;
        }
        if (transmit) {
            queue_.clear();
            urgent_.clear();
            ++purges_;
            ioctl(fd_, TCFLSH, TCOFLUSH);
        }
        if (receive) {
            readPos_ = readEnd_ = 0;
            if (ioctl(fd_, TCFLSH, TCIFLUSH) != 0) {
                return NoteFailure(errno);
            }
        }
        return kDeviceOk;
    }

    DeviceError Read(void* buffer, size_t capacity, size_t& got) override {
        got = 0;
        std::lock_guard lock(mutex_);
        if (vanished_) {
            return EIO;
        }
        wroteSinceWait_ = false;
        if (capacity == 0) {
            return kDeviceOk;
        }
        if (Buffered() == 0) {
            // Right after a wait or a count that found the line silent, spare
            // the system call once; a byte that came meanwhile shows in the
            // next wait.
            if (std::exchange(knownEmpty_, false)) {
                foundDry_ = true;
                return kDeviceOk;
            }
            const DeviceError error = Fill();
            if (error != kDeviceOk || Buffered() == 0) {
                foundDry_ = error == kDeviceOk;
                return error;
            }
        }
        got = std::min(capacity, static_cast<size_t>(Buffered()));
        std::copy_n(readAhead_.begin() + readPos_, got, static_cast<uint8_t*>(buffer));
        readPos_ += got;
        handedOut_ += got;
        foundDry_ = false;
        return kDeviceOk;
    }

    // With nothing queued, the bytes go straight to the driver and only what
    // it refuses is queued: the drain thread is needed only for that rest.
    // Single bytes written one after another (with no read or wait between)
    // are queued instead, so that the drain thread sends them in batches
    // rather than one system call each. A device that hangs up is noticed by
    // the write, by the drain thread's next write, or by any read or wait.
    DeviceError Write(const void* data, size_t length, size_t& taken) override {
        taken = 0;
        std::lock_guard lock(mutex_);
        if (vanished_) {
            return EIO;
        }
        // What the driver still holds counts as queued too; it holds at most
        // a few KiB, so it need only be asked when the queue nears full.
        int kernelOut = 0;
        const size_t queued = queue_.size() + urgent_.size();
        if (queued + length + kDriverBufferSize > transmitSize_ && ioctl(fd_, TIOCOUTQ, &kernelOut) != 0) {
            kernelOut = 0;
        }
        const size_t used = queued + static_cast<size_t>(kernelOut);
        const size_t room = used >= transmitSize_ ? 0 : transmitSize_ - used;
        const size_t accepted = std::min(length, room);
        const auto* bytes = static_cast<const uint8_t*>(data);
        size_t written = 0;
        const bool stream = length == 1 && wroteSinceWait_;
        wroteSinceWait_ = true;
        if (accepted != 0 && queued == 0 && !stream && !breakOn_ && !block_.outDsrFlow) {
            const ssize_t n = write(fd_, bytes, accepted);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return NoteFailure(errno);
            }
            written = n > 0 ? static_cast<size_t>(n) : 0;
        }
        queue_.insert(queue_.end(), bytes + written, bytes + accepted);
        taken = accepted;
        if (written != 0 && queue_.empty()) {
            pendingEvents_ |= kEventTxEmpty;
        }
        // A drain thread that is busy finds the bytes on its next turn; one
        // that sleeps is woken. Bytes written one at a time while the driver
        // is full thus go out in batches.
        if (!queue_.empty() && drainerSleeping_) {
            Wake();
        }
        return kDeviceOk;
    }

    DeviceError TransmitImmediate(uint8_t byte) override {
        std::lock_guard lock(mutex_);
        if (CheckVanished()) {
            return EIO;
        }
        const ssize_t n = write(fd_, &byte, 1);
        if (n == 1) {
            return kDeviceOk;
        }
        if (n < 0 && errno != EAGAIN) {
            return NoteFailure(errno);
        }
        urgent_.push_back(static_cast<char>(byte));  // the device is full: first in line
        Wake();
        return kDeviceOk;
    }

    DeviceError GetEventMask(uint32_t& mask) override {
        std::lock_guard lock(mutex_);
        mask = eventMask_;
        return vanished_ ? EIO : kDeviceOk;
    }

    DeviceError SetEventMask(uint32_t mask) override {
        std::lock_guard lock(mutex_);
        if (vanished_) {
            return EIO;
        }
        eventMask_ = mask;
        pendingEvents_ = 0;
        ReadModem(lastModem_);
        GetIcount(eventCounts_);
        lastEventArrivals_ = Arrivals();
        return kDeviceOk;
    }

    DeviceError TakeEvents(uint32_t& events) override {
        std::lock_guard lock(mutex_);
        events = 0;
        if (CheckVanished()) {
            return EIO;
        }
        uint32_t found = pendingEvents_;
        const uint64_t arrivals = Arrivals();
        if (arrivals > lastEventArrivals_) found |= kEventRxChar;
        lastEventArrivals_ = arrivals;
        uint32_t modem = 0;
        if (ReadModem(modem)) {
            const uint32_t changed = modem ^ lastModem_;
            if (changed & kModemCts) found |= kEventCts;
            if (changed & kModemDsr) found |= kEventDsr;
            if (changed & kModemDcd) found |= kEventDcd;
            if ((lastModem_ & kModemRi) && !(modem & kModemRi)) found |= kEventRing;
            lastModem_ = modem;
        }
        const uint32_t errors = TakeErrorCounts(eventCounts_);
        if (errors & kErrorBreak) found |= kEventBreak;
        if (errors & (kErrorParity | kErrorFraming | kErrorOverrun | kErrorRxOverflow)) found |= kEventError;
        pendingEvents_ = 0;
        events = found & eventMask_;
        return kDeviceOk;
    }

    DeviceError WaitForActivity(uint32_t maxMs) override {
        int waiting = 0;
        {
            std::lock_guard lock(mutex_);
            if (vanished_) {
                return EIO;
            }
            knownEmpty_ = false;  // what the wait finds replaces it
            wroteSinceWait_ = false;
            // Input handed out since the last wait: the caller is consuming
            // and goes on at once, unless a read has since found the line
            // empty; then the poll below returns at once for any new byte.
            if (handedOut_ != handedOutAtWait_) {
                handedOutAtWait_ = handedOut_;
                lastWaitRx_ = static_cast<int>(Buffered());
                if (!foundDry_) {
                    return kDeviceOk;
                }
            }
            // With input left unread last time, see whether it was taken or
            // more came: either way the caller has work to do. (With none,
            // the poll below tells at once.)
            waiting = static_cast<int>(Buffered());
            if (lastWaitRx_ != 0 || waiting != 0) {
                int kernel = 0;
                if (ioctl(fd_, FIONREAD, &kernel) != 0) {
                    return NoteFailure(errno);
                }
                waiting += kernel;
                if (waiting != lastWaitRx_) {
                    lastWaitRx_ = waiting;
                    return kDeviceOk;
                }
            }
        }
        // With nothing waiting, wake for the next byte; with unread input,
        // only for a hang-up, so that a caller busy with other things does
        // not spin. A hang-up shows in the same poll.
        pollfd watch{fd_, static_cast<short>(waiting == 0 ? POLLIN : 0), 0};
        const int ready = poll(&watch, 1, static_cast<int>(std::min<uint32_t>(maxMs, INT_MAX)));
        std::lock_guard lock(mutex_);
        if (ready <= 0) {
            knownEmpty_ = waiting == 0;
            return ETIMEDOUT;
        }
        if (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            vanished_ = true;
            return EIO;
        }
        if (Buffered() == 0) {
            // Input came: take it now, which the caller's read would do next
            // anyway, rather than count it first.
            const DeviceError error = Fill();
            lastWaitRx_ = static_cast<int>(Buffered());
            return error;
        }
        int kernel = 0;
        if (ioctl(fd_, FIONREAD, &kernel) != 0) {
            return NoteFailure(errno);
        }
        lastWaitRx_ = kernel + static_cast<int>(Buffered());
        return kDeviceOk;
    }

private:
    uint32_t Buffered() const { return static_cast<uint32_t>(readEnd_ - readPos_); }

    // With the lock held: the bytes ever taken from the device plus those
    // waiting in it, for the arrival event.
    uint64_t Arrivals() {
        int kernel = 0;
        ioctl(fd_, FIONREAD, &kernel);
        return arrived_ + static_cast<uint64_t>(kernel);
    }

    // With the lock held and the read-ahead empty: takes what the device
    // has, up to the read-ahead's size, in one system call.
    DeviceError Fill() {
        readPos_ = readEnd_ = 0;
        knownEmpty_ = false;
        const ssize_t n = read(fd_, readAhead_.data(), readAhead_.size());
        if (n < 0) {
            return errno == EAGAIN || errno == EINTR ? kDeviceOk : NoteFailure(errno);
        }
        if (n == 0) {
            return NoteFailure(EIO);  // a hung-up terminal reads as end of file
        }
        arrived_ += static_cast<uint64_t>(n);
        uint8_t* const begin = readAhead_.data();
        uint8_t* end = begin + n;
        if (block_.nullStrip) {
            end = std::remove(begin, end, uint8_t{0});
        }
        if (std::find(begin, end, block_.evtChar) != end) {
            pendingEvents_ |= kEventRxFlag;
        }
        readEnd_ = static_cast<size_t>(end - begin);
        return kDeviceOk;
    }

    static void SetSpeed(termios2& t, uint32_t baud) {
        t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
        const auto standard = std::find_if(std::begin(kStandardSpeeds), std::end(kStandardSpeeds),
                                           [baud](const StandardSpeed& s) { return s.baud == baud; });
        t.c_cflag |= standard != std::end(kStandardSpeeds) ? standard->code : BOTHER;
        t.c_ispeed = baud;
        t.c_ospeed = baud;
    }

    // Within 3 percent: what a UART at the other end still reads.
    static bool SpeedClose(uint32_t actual, uint32_t wanted) {
        const uint64_t difference = actual > wanted ? actual - wanted : wanted - actual;
        return difference * 100 <= uint64_t(wanted) * 3;
    }

    ControlBlock BlockFromDevice() {
        termios2 t{};
        ioctl(fd_, TCGETS2, &t);
        ControlBlock block;
        block.baudRate = t.c_ospeed;
        switch (t.c_cflag & CSIZE) {
            case CS5: block.byteSize = 5; break;
            case CS6: block.byteSize = 6; break;
            case CS7: block.byteSize = 7; break;
            default: block.byteSize = 8; break;
        }
        if (t.c_cflag & PARENB) {
            const bool odd = t.c_cflag & PARODD;
            block.parity = (t.c_cflag & CMSPAR) ? (odd ? kParityMark : kParitySpace) : (odd ? kParityOdd : kParityEven);
        }
        if (t.c_cflag & CSTOPB) block.stopBits = block.byteSize == 5 ? kOneAndHalfStopBits : kTwoStopBits;
        block.outCtsFlow = t.c_cflag & CRTSCTS;
        block.outX = t.c_iflag & IXON;
        block.inX = t.c_iflag & IXOFF;
        block.parityCheck = t.c_iflag & INPCK;
        block.xonChar = t.c_cc[VSTART];
        block.xoffChar = t.c_cc[VSTOP];
        int lines = 0;
        const bool readable = ioctl(fd_, TIOCMGET, &lines) == 0;
        if (!readable) ModemRefusal(errno);
        block.dtrControl = !readable || (lines & TIOCM_DTR) ? kControlOn : kControlOff;
        block.rtsControl = block.outCtsFlow ? kControlHandshake
                           : (!readable || (lines & TIOCM_RTS)) ? kControlOn : kControlOff;
        return block;
    }

    DeviceError ChangeLine(int line, bool on) {
        std::lock_guard lock(mutex_);
        if (CheckVanished()) {
            return EIO;
        }
        return SetLine(line, on);
    }

    DeviceError SetLine(int line, bool on) {
        if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) != 0) {
            return NoteFailure(errno);
        }
        return kDeviceOk;
    }

    // A driver without modem lines or error counters (a pty) refuses the
    // request with ENOTTY or EINVAL, and always will: the refusal is kept,
    // and the request not made again.
    static bool Unsupported(int error) { return error == ENOTTY || error == EINVAL; }

    // With the lock held: returns `error` of a modem-line request, kept when
    // it says the driver has no modem lines.
    int ModemRefusal(int error) {
        if (Unsupported(error)) {
            modemUnsupported_ = error;
        }
        return error;
    }

    bool ReadModem(uint32_t& modem) {
        int raw = 0;
        if (modemUnsupported_ != 0) {
            return false;
        }
        if (ioctl(fd_, TIOCMGET, &raw) != 0) {
            ModemRefusal(errno);
            return false;
        }
        modem = ModemBitsOf(raw);
        return true;
    }

    bool GetIcount(serial_icounter_struct& counts) {
        if (countsUnsupported_) {
            return false;
        }
        if (ioctl(fd_, TIOCGICOUNT, &counts) != 0) {
            countsUnsupported_ = Unsupported(errno);
            return false;
        }
        return true;
    }

    // The error kinds whose counters moved since `last`, which is updated.
    uint32_t TakeErrorCounts(serial_icounter_struct& last) {
        serial_icounter_struct now{};
        if (!GetIcount(now)) {
            return 0;  // the driver keeps no counts (a pty)
        }
        uint32_t errors = 0;
        if (now.buf_overrun != last.buf_overrun) errors |= kErrorRxOverflow;
        if (now.overrun != last.overrun) errors |= kErrorOverrun;
        if (now.parity != last.parity) errors |= kErrorParity;
        if (now.frame != last.frame) errors |= kErrorFraming;
        if (now.brk != last.brk) errors |= kErrorBreak;
        last = now;
        return errors;
    }

    // With the lock held: true when the device has hung up.
    bool CheckVanished() {
        if (vanished_) {
            return true;
        }
        pollfd watch{fd_, 0, 0};
        if (poll(&watch, 1, 0) > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            vanished_ = true;
        }
        return vanished_;
    }

    // With the lock held: records a vanished device; returns `error`.
    DeviceError NoteFailure(int error) {
        if (IsVanishedErrno(error)) {
            vanished_ = true;
            queue_.clear();
            urgent_.clear();
        }
        return error;
    }

    void Wake() {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = write(wake_, &one, sizeof one);
    }

    // With the lock held: wakes the drain thread when it has bytes to move.
    void WakeIfQueued() {
        if (!queue_.empty() || !urgent_.empty()) {
            Wake();
        }
    }

    // With the lock held: transmission waits for DSR under DSR flow control.
    bool HeldByDsr() {
        uint32_t modem = 0;
        return block_.outDsrFlow && ReadModem(modem) && !(modem & kModemDsr);
    }

    // The background drain: moves the transmit queue into the device as it
    // takes bytes, also while nobody calls into the device.
    void Drain() {
        uint8_t chunk[4096];
        std::unique_lock lock(mutex_);
        while (!stop_) {
            bool wantRoom = false;
            const bool dsrHeld = !queue_.empty() && HeldByDsr();
            const bool sendable = !urgent_.empty() || (!queue_.empty() && !dsrHeld);
            if (sendable && !breakOn_ && !vanished_) {
                // Urgent bytes first. The write runs without the lock, so that
                // writers keep queueing meanwhile; a purge in between leaves
                // the queues alone afterwards.
                const size_t urgent = std::min(urgent_.size(), sizeof chunk);
                std::copy_n(urgent_.begin(), urgent, chunk);
                const size_t queued = dsrHeld ? 0 : std::min(queue_.size(), sizeof chunk - urgent);
                std::copy_n(queue_.begin(), queued, chunk + urgent);
                const uint64_t purges = purges_;
                lock.unlock();
                const ssize_t n = write(fd_, chunk, urgent + queued);
                const int error = errno;
                lock.lock();
                if (n > 0) {
                    if (purges == purges_) {
                        const size_t fromUrgent = std::min(static_cast<size_t>(n), urgent);
                        urgent_.erase(0, fromUrgent);
                        queue_.erase(queue_.begin(), queue_.begin() + (n - static_cast<ssize_t>(fromUrgent)));
                    }
                    if (queue_.empty() && urgent_.empty()) pendingEvents_ |= kEventTxEmpty;
                    continue;
                }
                if (n < 0 && error != EAGAIN && error != EINTR) {
                    NoteFailure(error);
                    continue;
                }
                wantRoom = true;
            }
            drainerSleeping_ = true;
            lock.unlock();
            pollfd watch[2] = {{wake_, POLLIN, 0}, {fd_, static_cast<short>(wantRoom ? POLLOUT : 0), 0}};
            poll(watch, wantRoom ? 2 : 1, dsrHeld ? 10 : -1);
            if (watch[0].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] ssize_t ignored = read(wake_, &count, sizeof count);
            }
            lock.lock();
            drainerSleeping_ = false;
            if (wantRoom && (watch[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
                vanished_ = true;
                queue_.clear();
                urgent_.clear();
            }
        }
    }

    const std::string path_;
    const int fd_;
    termios2 saved_{};
    int wake_ = -1;
    std::thread drainer_;

    std::mutex mutex_;
    bool stop_ = false;
    bool vanished_ = false;
    bool breakOn_ = false;
    bool drainerSleeping_ = false;  // the drain thread waits in poll for a wake-up
    ControlBlock block_;
    std::deque<uint8_t> queue_;
    std::string urgent_;      // TransmitImmediate bytes the device could not take at once
    uint64_t purges_ = 0;     // transmit purges so far
    uint32_t transmitSize_ = 4096;
    serial_icounter_struct errorCounts_{};
    serial_icounter_struct eventCounts_{};
    uint32_t eventMask_ = 0;
    uint32_t pendingEvents_ = 0;
    uint32_t lastModem_ = 0;
    uint64_t arrived_ = 0;
    uint64_t lastEventArrivals_ = 0;
    // Bytes taken from the device in one read and not yet handed out.
    std::array<uint8_t, 4096> readAhead_{};
    size_t readPos_ = 0;
    size_t readEnd_ = 0;
    int lastWaitRx_ = 0;
    bool knownEmpty_ = false;  // the last wait or count found nothing waiting
    uint64_t handedOut_ = 0;        // bytes Read has handed out so far
    uint64_t handedOutAtWait_ = 0;  // handedOut_ at the last wait
    bool foundDry_ = false;         // the last Read found nothing to hand out
    bool wroteSinceWait_ = false;   // Write was called since the last Read or wait
    int modemUnsupported_ = 0;      // ENOTTY or EINVAL: the driver has no modem lines
    bool countsUnsupported_ = false;  // the driver keeps no error counters
};

}  // namespace

DeviceError OpenTtyDevice(const std::string& path, std::unique_ptr<SerialDevice>& device) {
    DeviceError error = kDeviceOk;
    const int fd = OpenLocked(path, error);
    if (fd < 0) {
        return error;
    }
    device = std::make_unique<TtyDevice>(path, fd);
    return kDeviceOk;
}

DeviceError ProbeTtyDevice(const std::string& path) {
    DeviceError error = kDeviceOk;
    const int fd = OpenLocked(path, error);
    if (fd >= 0) {
        close(fd);
    }
    return error;
}

}  // namespace platform
