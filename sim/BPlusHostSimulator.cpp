/*
 * Runs a BPlusHost on a ClockThread of its own, over a served device such as a virtual line or a
 * pty. Start opens the port, builds the host with a Sender that writes to that port, greets, and
 * only then starts the thread. The thread's Serve loop repeats Step until Stop sets the flag. Step
 * and every public accessor lock one mutex, so callers only ever see the host between steps. Once
 * Stop has reset the host, the accessors return zero or empty values.
 */
#include "sim/BPlusHostSimulator.h"

#include "comm/Win32Port.h"
#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "sim/ServedDevice.h"

namespace {

// This is the most the host is handed from a single read in one Step.
constexpr size_t kReadChunk = 4096;

}  // namespace

BPlusHostSimulator::BPlusHostSimulator(BPlusHostOptions options) : options_(std::move(options)) {}

BPlusHostSimulator::~BPlusHostSimulator() { Stop(); }

std::string BPlusHostSimulator::StartOnVirtualLine(const std::string& lineName) {
    return ServeOnVirtualLine(lineName, [this](ServedDevice& served) { return Start(served); });
}

std::string BPlusHostSimulator::StartOnPty() {
    return ServeOnPty(slavePath_, [this](ServedDevice& served) { return Start(served); });
}

std::string BPlusHostSimulator::Start(ServedDevice& served) {
    if (thread_.Joinable()) {
        return "the host is already running";
    }
    if (std::string problem = CheckOptions(options_); !problem.empty()) {
        return problem;
    }
    stopRequested_ = false;
    // This copy has to come before the next line, because the move there empties
    // served.farSettings.
    farSettings_ = served.farSettings;
    port_ = OpenServedPort(std::move(served.device), transcript_, std::move(served.farSettings), 0, 0);
    host_ = std::make_unique<BPlusHost>(options_, [this](const std::string& bytes) {
        port_->WriteBuffer(bytes.data(), static_cast<int>(bytes.size()));
    });
    // The greeting is written before the thread exists, so no Step can interleave with it.
    host_->Start(platform::TickCount());

    thread_ = platform::ClockThread([this] { Serve(); });
    return {};
}

void BPlusHostSimulator::Stop() {
    if (!thread_.Joinable()) {
        return;
    }
    stopRequested_ = true;
    // The thread is joined before anything is reset, so Step never runs on a freed host or port.
    // The host goes before the port because its Sender writes through port_.
    thread_.Join();
    std::lock_guard lock(mutex_);
    host_.reset();
    port_.reset();
}

void BPlusHostSimulator::Request(BPlusHost::Direction direction, const std::string& name) {
    std::lock_guard lock(mutex_);
    requests_.emplace_back(direction, name);
}

void BPlusHostSimulator::Serve() {
    while (!stopRequested_) {
        Step();
        port_->Idle();
    }
}

void BPlusHostSimulator::Step() {
    const uint32_t now = platform::TickCount();
    std::lock_guard lock(mutex_);
    // A far rate of 0, or no settings at all, means the line cannot tell the rate, and the port is
    // left as it is. For example, if the far side reports 2400 while the port runs at 9600, the
    // port is set to 2400 with 8 data bits, no parity and 1 stop bit.
    const auto farSettings = farSettings_ ? farSettings_() : std::nullopt;
    if (const uint32_t far = farSettings ? farSettings->baudRate : 0; far != 0) {
        int baud = 0;
        char parity = 'N';
        int dataBits = 8;
        int stopBits = 1;
        port_->GetParameters(baud, parity, dataBits, stopBits);
        if (static_cast<uint32_t>(baud) != far) {
            port_->SetParameters(static_cast<int>(far), 'N', 8, 1);
        }
    }
    // A request waits until the host is back at its prompt.
    if (!requests_.empty() && host_->Request(requests_.front().first, requests_.front().second, now)) {
        requests_.erase(requests_.begin());
    }
    uint8_t buffer[kReadChunk];
    const int got = port_->ReadBuffer(buffer, sizeof buffer);
    if (got > 0) {
        host_->OnReceived(buffer, static_cast<size_t>(got), now);
    }
    // The host is ticked on every Step, even one with no input, so its timeouts still fire.
    host_->OnTick(now);
}

bool BPlusHostSimulator::WaitForTransfers(int count, uint32_t timeoutMs) const {
    platform::Deadline deadline(timeoutMs);
    // The counts run from the host's start, so `count` is a total rather than a number of further
    // transfers. Each check takes the mutex, and the loop polls once per millisecond.
    while (Completed() + Failed() < count) {
        if (deadline.Expired()) {
            return false;
        }
        platform::Pause(1);
    }
    return true;
}

int BPlusHostSimulator::Completed() const {
    std::lock_guard lock(mutex_);
    return host_ ? host_->Completed() : 0;
}

int BPlusHostSimulator::Failed() const {
    std::lock_guard lock(mutex_);
    return host_ ? host_->Failed() : 0;
}

std::string BPlusHostSimulator::LastOutcome() const {
    std::lock_guard lock(mutex_);
    return host_ ? host_->LastOutcome() : std::string();
}

std::vector<std::string> BPlusHostSimulator::Log() const {
    std::lock_guard lock(mutex_);
    return host_ ? host_->Log() : std::vector<std::string>();
}
