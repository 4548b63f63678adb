/*
 * Serves the master side of a pty as a SerialDevice. Writes queue in pending_ and go to the pty
 * through Drain. Reads come straight from the master, or through heard_ when this side's rate in
 * block_ differs from the rate the slave set. Garble runs a UartReceiver to produce what the
 * slower or faster side would hear. block_ is kept only in memory and is never applied to the pty.
 * Events accumulate in events_, filtered by eventMask_, until TakeEvents clears them. Every member
 * function except Create, the constructor, destructor, Describe, FarBaud and the ENOTTY stubs
 * works under mutex_.
 */
#include "sim/PtyEndpoint.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "platform/PseudoTerminal.h"
#include "platform/UartReceiver.h"

namespace {

// The most bytes taken from the pty at once when they are heard garbled.
constexpr size_t kBurstSize = 4096;

}  // namespace

// On failure `endpoint` is left untouched and the error from opening the pair is returned.
platform::DeviceError PtyEndpoint::Create(std::unique_ptr<PtyEndpoint>& endpoint) {
    platform::PseudoTerminalPair pair;
    if (const platform::DeviceError error = platform::OpenPseudoTerminalPair(pair); error != platform::kDeviceOk) {
        return error;
    }
    endpoint.reset(new PtyEndpoint(pair.master, pair.slave, pair.slavePath));
    return platform::kDeviceOk;
}

PtyEndpoint::PtyEndpoint(int master, int slave, std::string slavePath)
    : master_(master), slave_(slave), slavePath_(std::move(slavePath)) {}

// The endpoint owns both descriptors and closes both.
PtyEndpoint::~PtyEndpoint() {
    close(slave_);
    close(master_);
}

uint32_t PtyEndpoint::FarBaud() const {
    platform::ControlBlock far;
    // Returns 0 when the slave's settings cannot be read; Read and Write treat 0 like an equal
    // rate and pass bytes through unchanged.
    return platform::ReadSlaveSettings(master_, far) == platform::kDeviceOk ? far.baudRate : 0;
}

std::string PtyEndpoint::Describe() const { return "pty " + slavePath_; }

platform::DeviceError PtyEndpoint::SetQueueSizes(uint32_t, uint32_t transmitSize) {
    std::lock_guard lock(mutex_);
    // The receive size is ignored. The transmit limit is at least 1, so Write can always take a
    // byte when the queue is empty.
    transmitSize_ = std::max<uint32_t>(transmitSize, 1);
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::GetControlBlock(platform::ControlBlock& block) {
    std::lock_guard lock(mutex_);
    block = block_;
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::SetControlBlock(const platform::ControlBlock& block) {
    if (const platform::DeviceError refused = platform::CheckControlBlock(block); refused != platform::kDeviceOk) {
        return refused;
    }
    std::lock_guard lock(mutex_);
    block_ = block;
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::ClearErrors(platform::DeviceStatus& status) {
    std::lock_guard lock(mutex_);
    // Drain runs first, so txCount counts only bytes the pty has not yet taken. rxCount adds
    // kernel-waiting bytes to held ones: 10 waiting and 3 in heard_ give 13.
    Drain();
    int waiting = 0;
    if (ioctl(master_, FIONREAD, &waiting) != 0) {
        return errno;
    }
    status = platform::DeviceStatus{};
    status.errors = errors_;
    status.rxCount = static_cast<uint32_t>(std::max(waiting, 0) + heard_.size());
    status.txCount = static_cast<uint32_t>(pending_.size());
    errors_ = 0;
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::GetModemStatus(uint32_t&) { return ENOTTY; }
platform::DeviceError PtyEndpoint::SetDtr(bool) { return ENOTTY; }
platform::DeviceError PtyEndpoint::SetRts(bool) { return ENOTTY; }
platform::DeviceError PtyEndpoint::SetBreak(bool) { return ENOTTY; }

// Purging transmit drops queued bytes before they reach the pty. Purging receive discards both the
// held garbled bytes and what the master can still read.
platform::DeviceError PtyEndpoint::Purge(bool receive, bool transmit) {
    std::lock_guard lock(mutex_);
    if (transmit) {
        pending_.clear();
    }
    if (receive) {
        heard_.clear();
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
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t far = FarBaud();
    // Takes the direct path only when nothing garbled is held and the rates match or the far rate
    // is unknown. For example, far 9600 with block_ at 19200 takes the garbled path.
    if (heard_.empty() && (far == 0 || far == block_.baudRate)) {
        const ssize_t n = read(master_, out, capacity);
        if (n < 0) {
            // EAGAIN and EINTR report success with got 0.
            return errno == EAGAIN || errno == EINTR ? platform::kDeviceOk : errno;
        }
        got = static_cast<size_t>(n);
    } else {
        // Heard at another rate, what arrived is taken whole, as one burst,
        // and may come out as more bytes than were sent: what does not fit
        // waits for the next read.
        uint8_t raw[kBurstSize];
        // Everything available, up to kBurstSize, is read at once as one burst. Its garbled form
        // may exceed capacity, and the excess stays in heard_.
        const ssize_t n = read(master_, raw, sizeof raw);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return errno;
        }
        if (n > 0) {
            uint32_t errors = 0;
            const std::string garbage = Garble(raw, static_cast<size_t>(n), far, block_.baudRate, errors);
            heard_.insert(heard_.end(), garbage.begin(), garbage.end());
            errors_ |= errors;
            if (errors != 0) {
                // The error event is raised only if the mask asks for it; the error bits are kept
                // in errors_ regardless.
                events_ |= platform::kEventError & eventMask_;
            }
        }
        got = std::min(heard_.size(), capacity);
        std::copy_n(heard_.begin(), got, out);
        heard_.erase(heard_.begin(), heard_.begin() + static_cast<std::ptrdiff_t>(got));
    }
    if (got > 0) {
        events_ |= platform::kEventRxChar & eventMask_;
    }
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::Write(const void* data, size_t length, size_t& taken) {
    std::lock_guard lock(mutex_);
    // taken counts the caller's bytes, not the garbled bytes queued for them. With transmitSize_
    // 100, 90 pending and length 30, taken is 10.
    const size_t room = transmitSize_ > pending_.size() ? transmitSize_ - pending_.size() : 0;
    taken = std::min(length, room);
    const auto* sent = static_cast<const uint8_t*>(data);
    std::string bytes(sent, sent + taken);
    const uint32_t far = FarBaud();
    if (far != 0 && far != block_.baudRate) {
        uint32_t unseen = 0;  // a program on the slave cannot be told of errors
        // Garbled from this side's rate to the far rate. The errors are discarded, since the slave
        // side has no way to learn of them.
        bytes = Garble(sent, taken, block_.baudRate, far, unseen);
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    Drain();
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::TransmitImmediate(uint8_t byte) {
    std::lock_guard lock(mutex_);
    // Goes ahead of everything queued. It is neither limited by transmitSize_ nor garbled.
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
    // Events are read and cleared together, so each event is reported once.
    events = events_;
    events_ = 0;
    return platform::kDeviceOk;
}

platform::DeviceError PtyEndpoint::WaitForActivity(uint32_t maxMs) {
    pollfd watch{master_, POLLIN, 0};
    {
        std::lock_guard lock(mutex_);
        Drain();
        // Garbled bytes already held count as activity at once, without polling.
        if (!heard_.empty()) {
            return platform::kDeviceOk;
        }
        if (!pending_.empty()) {
            // POLLOUT is watched only when bytes are queued, so the wait also ends when the pty
            // can take more and Drain can run.
            watch.events |= POLLOUT;
        }
    }
    // Polls outside the lock so other calls are not held up for maxMs; maxMs is clamped to fit
    // poll's int.
    poll(&watch, 1, static_cast<int>(std::min<uint32_t>(maxMs, INT_MAX)));
    std::lock_guard lock(mutex_);
    Drain();
    // Only readable input counts: a wake for POLLOUT alone reports ETIMEDOUT after draining.
    return (watch.revents & POLLIN) != 0 ? platform::kDeviceOk : ETIMEDOUT;
}

void PtyEndpoint::Drain() {
    while (!pending_.empty()) {
        char chunk[4096];
        const size_t count = std::min(pending_.size(), sizeof chunk);
        std::copy_n(pending_.begin(), count, chunk);
        const ssize_t written = write(master_, chunk, count);
        // Stops at the first write that takes nothing or fails, leaving the rest queued. A partial
        // write erases what was written and the loop continues.
        if (written <= 0) {
            return;
        }
        pending_.erase(pending_.begin(), pending_.begin() + written);
    }
}

std::string PtyEndpoint::Garble(const uint8_t* bytes, size_t length, uint32_t fromBaud, uint32_t toBaud,
                               uint32_t& errors) const {
    // Both sides use this side's data bits, parity and stop bits; only the rates differ.
    platform::Framing sender = platform::Framing::Of(block_);
    platform::Framing receiver = sender;
    sender.baudRate = fromBaud;
    receiver.baudRate = toBaud;
    // A chunk read or written is one burst: the line goes idle after it.
    platform::UartReceiver uart(sender, receiver);
    std::vector<platform::ReceivedCharacter> characters;
    uart.Send(bytes, length, characters);
    // Idle after Send lets the receiver finish a character it is still assembling at the end of
    // the burst.
    uart.Idle(characters);
    std::string garbage;
    garbage.reserve(characters.size());
    for (const auto& character : characters) {
        garbage += static_cast<char>(character.value);
        // Errors are ORed in, never reset, so the caller's earlier bits survive.
        errors |= character.errors;
    }
    return garbage;
}
