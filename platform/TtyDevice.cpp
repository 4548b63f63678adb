#include "platform/TtyDevice.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/ActivityGate.h"
#include "platform/RawTerminal.h"
#include "platform/TermiosSettings.h"
#include "platform/TransmitQueue.h"

namespace platform {
namespace {

// The most a tty driver holds of its own below our queue (a UART's transmit
// buffer is one page).
constexpr size_t kDriverBufferSize = 4096;
// The transmit queue until the queue sizes are set.
constexpr size_t kDefaultTransmitSize = 4096;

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

class TtyDevice final : public SerialDevice, private TransmitQueue::Line {
public:
    TtyDevice(std::string path, int fd) : path_(std::move(path)), fd_(fd) {
        ioctl(fd_, TIOCEXCL);  // refused by some drivers; the flock is what counts
        raw_.Enter(fd_, true);
        block_ = BlockFromDevice();
        GetIcount(errorCounts_);
        eventCounts_ = errorCounts_;
        queue_.emplace(static_cast<TransmitQueue::Line&>(*this), kDefaultTransmitSize);
    }

    ~TtyDevice() override {
        queue_.reset();
        raw_.Leave();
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
        if (Vanished()) {
            return EIO;
        }
        transmitSize_ = transmitSize;
        queue_->SetCapacity(transmitSize);
        return kDeviceOk;
    }

    DeviceError GetControlBlock(ControlBlock& block) override {
        std::lock_guard lock(mutex_);
        if (Vanished()) {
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
        if (Vanished()) {
            return EIO;
        }
        termios2 previous{};
        if (ioctl(fd_, TCGETS2, &previous) != 0) {
            return NoteFailure(errno);
        }
        termios2 wanted = previous;
        WriteTermios(block, wanted);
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
        queue_->Nudge();  // DSR flow control may have changed
        return kDeviceOk;
    }

    // Called for every queue count, so it asks the driver only what it must:
    // a hung-up tty fails FIONREAD with EIO, which spares a poll for the
    // hang-up, and the modem lines matter only under CTS or DSR flow control.
    DeviceError ClearErrors(DeviceStatus& status) override {
        std::lock_guard lock(mutex_);
        if (Vanished()) {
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
        status.txCount = static_cast<uint32_t>(queue_->Count() + static_cast<size_t>(kernelOut));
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
        if (!on) queue_->Nudge();
        return kDeviceOk;
    }

    DeviceError Purge(bool receive, bool transmit) override {
        std::lock_guard lock(mutex_);
        if (CheckVanished()) {
            return EIO;
        }
        if (transmit) {
            queue_->Purge();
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
        if (Vanished()) {
            return EIO;
        }
        queue_->Paused();
        if (capacity == 0) {
            return kDeviceOk;
        }
        if (Buffered() == 0) {
            // Right after a wait or a count that found the line silent, spare
            // the system call once; a byte that came meanwhile shows in the
            // next wait.
            if (std::exchange(knownEmpty_, false)) {
                gate_.NoteRead(0);
                return kDeviceOk;
            }
            const DeviceError error = Fill();
            if (error != kDeviceOk || Buffered() == 0) {
                if (error == kDeviceOk) gate_.NoteRead(0);
                return error;
            }
        }
        got = std::min(capacity, static_cast<size_t>(Buffered()));
        std::copy_n(readAhead_.begin() + readPos_, got, static_cast<uint8_t*>(buffer));
        readPos_ += got;
        gate_.NoteRead(got);
        return kDeviceOk;
    }

    // A device that hangs up is noticed by the write, by the drain thread's
    // next write, or by any read or wait.
    DeviceError Write(const void* data, size_t length, size_t& taken) override {
        taken = 0;
        std::lock_guard lock(mutex_);
        if (Vanished()) {
            return EIO;
        }
        // What the driver still holds counts as queued too; it holds at most
        // a few KiB, so it need only be asked when the queue nears full.
        int kernelOut = 0;
        if (queue_->Count() + length + kDriverBufferSize > transmitSize_ &&
            ioctl(fd_, TIOCOUTQ, &kernelOut) != 0) {
            kernelOut = 0;
        }
        taken = queue_->Add(static_cast<const uint8_t*>(data), length, static_cast<size_t>(kernelOut),
                            !breakOn_ && !block_.outDsrFlow);
        if (const int failure = queue_->Failure(); failure != 0) {
            return NoteFailure(failure);
        }
        return kDeviceOk;
    }

    DeviceError TransmitImmediate(uint8_t byte) override {
        std::lock_guard lock(mutex_);
        if (CheckVanished()) {
            return EIO;
        }
        queue_->AddUrgent(byte, true);
        if (const int failure = queue_->Failure(); failure != 0) {
            return NoteFailure(failure);
        }
        return kDeviceOk;
    }

    DeviceError GetEventMask(uint32_t& mask) override {
        std::lock_guard lock(mutex_);
        mask = eventMask_;
        return Vanished() ? EIO : kDeviceOk;
    }

    DeviceError SetEventMask(uint32_t mask) override {
        std::lock_guard lock(mutex_);
        if (Vanished()) {
            return EIO;
        }
        eventMask_ = mask;
        pendingEvents_ = 0;
        queue_->TakeEmptied();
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
        if (queue_->TakeEmptied()) found |= kEventTxEmpty;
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
        ActivityGate::Wait wait = ActivityGate::Wait::kNone;
        {
            std::lock_guard lock(mutex_);
            if (Vanished()) {
                return EIO;
            }
            queue_->Paused();
            knownEmpty_ = false;  // what the wait finds replaces it
            int error = 0;
            wait = gate_.Before(Buffered(), [&] {
                int kernel = 0;
                if (ioctl(fd_, FIONREAD, &kernel) != 0) {
                    error = errno;
                }
                return static_cast<uint32_t>(kernel);
            });
            if (error != 0) {
                return NoteFailure(error);
            }
            if (wait == ActivityGate::Wait::kNone) {
                return kDeviceOk;
            }
        }
        // A hang-up shows in the same poll.
        pollfd watch{fd_, static_cast<short>(wait == ActivityGate::Wait::kForInput ? POLLIN : 0), 0};
        const int ready = poll(&watch, 1, static_cast<int>(std::min<uint32_t>(maxMs, INT_MAX)));
        std::lock_guard lock(mutex_);
        if (ready <= 0) {
            knownEmpty_ = wait == ActivityGate::Wait::kForInput;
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
            gate_.After(Buffered());
            return error;
        }
        int kernel = 0;
        if (ioctl(fd_, FIONREAD, &kernel) != 0) {
            return NoteFailure(errno);
        }
        gate_.After(static_cast<uint32_t>(kernel) + Buffered());
        return kDeviceOk;
    }

private:
    // TransmitQueue::Line: the drain thread's side.
    ssize_t Put(const uint8_t* data, size_t length) override {
        const ssize_t n = write(fd_, data, length);
        if (n >= 0) {
            return n;
        }
        return errno == EAGAIN || errno == EINTR ? 0 : -errno;
    }
    int Fd() const override { return fd_; }
    TransmitQueue::Hold Holding() override {
        std::lock_guard lock(mutex_);
        if (breakOn_) {
            return TransmitQueue::Hold::kAll;
        }
        uint32_t modem = 0;
        return block_.outDsrFlow && ReadModem(modem) && !(modem & kModemDsr) ? TransmitQueue::Hold::kQueue
                                                                              : TransmitQueue::Hold::kNone;
    }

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

    ControlBlock BlockFromDevice() {
        termios2 t{};
        ioctl(fd_, TCGETS2, &t);
        int lines = 0;
        if (ioctl(fd_, TIOCMGET, &lines) != 0) {
            ModemRefusal(errno);
            lines = -1;
        }
        return ReadTermios(t, lines);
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

    // With the lock held: true once the device has hung up, as far as is
    // known (a write of the drain thread that failed counts).
    bool Vanished() {
        if (!vanished_ && IsVanishedErrno(queue_->Failure())) {
            vanished_ = true;
        }
        return vanished_;
    }

    // With the lock held: true when the device has hung up, asking it.
    bool CheckVanished() {
        if (Vanished()) {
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
            queue_->Purge();
        }
        return error;
    }

    const std::string path_;
    const int fd_;
    RawTerminal raw_;

    std::mutex mutex_;
    bool vanished_ = false;
    bool breakOn_ = false;
    ControlBlock block_;
    size_t transmitSize_ = kDefaultTransmitSize;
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
    bool knownEmpty_ = false;  // the last wait or count found nothing waiting
    ActivityGate gate_;
    int modemUnsupported_ = 0;      // ENOTTY or EINVAL: the driver has no modem lines
    bool countsUnsupported_ = false;  // the driver keeps no error counters
    // Last: it is made once the device can answer its drain thread, and its
    // thread is stopped first.
    std::optional<TransmitQueue> queue_;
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
