/*
 * Runs an AtModem on a ClockThread between the terminal device and, when one is set, a remote
 * device. Each Step holds the mutex while it does the following in order: checks DSR for a dropped
 * DTR, reads the terminal, matches line framing, feeds the modem, and relays remote bytes (or
 * loops them back) while online. It then ticks the modem and drains the Output buffers to the
 * devices. Output collects everything the modem emits between steps. The public accessors take the
 * same mutex to read the modem. SetRemote must come before Start, and Stop joins the thread before
 * releasing the devices.
 */
#include "sim/ModemSimulator.h"

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "sim/ServedDevice.h"

namespace {

// Largest read taken from either device in one Step; anything more waits for the next Step.
constexpr size_t kReadChunk = 4096;

// Only rate and character format are compared, so a difference in other fields such as dtrControl
// never causes a rewrite.
bool SameFraming(const platform::ControlBlock& a, const platform::ControlBlock& b) {
    return a.baudRate == b.baudRate && a.byteSize == b.byteSize && a.parity == b.parity && a.stopBits == b.stopBits;
}

// Queues what `device` takes of `pending` and keeps the rest for later.
void Drain(platform::SerialDevice& device, std::string& pending) {
    if (pending.empty()) {
        return;
    }
    // Write may take fewer bytes than offered. Only the taken bytes are erased from the front; the
    // rest are offered again on the next Step.
    size_t taken = 0;
    device.Write(pending.data(), pending.size(), taken);
    pending.erase(0, taken);
}

}  // namespace

// Collects what the modem says and sends until the thread writes it out.
class ModemSimulator::Output final : public AtModemOutput {
public:
    void ToTerminal(const std::string& bytes) override { toTerminal += bytes; }
    void ToRemote(const std::string& bytes) override { toRemote += bytes; }
    // carrierChanged stays set until Step passes the new carrier level on to the terminal device's
    // DTR.
    void Carrier(bool on) override {
        carrier = on;
        carrierChanged = true;
    }

    std::string toTerminal;
    std::string toRemote;
    bool carrier = false;
    bool carrierChanged = false;
};

ModemSimulator::ModemSimulator(AtModemOptions options) : options_(std::move(options)) {}

ModemSimulator::~ModemSimulator() { Stop(); }

void ModemSimulator::SetRemote(std::unique_ptr<platform::SerialDevice> remote) { remote_ = std::move(remote); }

std::string ModemSimulator::StartOnVirtualLine(const std::string& lineName) {
    return ServeOnVirtualLine(lineName, [this](ServedDevice& served) { return Start(served); });
}

std::string ModemSimulator::StartOnPty() {
    return ServeOnPty(slavePath_, [this](ServedDevice& served) { return Start(served); });
}

// Takes over the served device and its far-settings callback. A second Start while the thread is
// joinable is refused and changes nothing.
std::string ModemSimulator::Start(ServedDevice& served) {
    if (thread_.Joinable()) {
        return "the modem is already running";
    }
    terminal_ = std::move(served.device);
    terminalSettings_ = std::move(served.farSettings);
    platform::ControlBlock block;
    terminal_->GetControlBlock(block);
    // DTR is driven off both through the control block and directly, so the terminal sees no
    // carrier until the modem reports one.
    block.dtrControl = platform::kControlOff;  // no carrier yet
    terminal_->SetControlBlock(block);
    terminal_->SetDtr(false);
    uint32_t lines = 0;
    // The terminal's DTR appears here as DSR. If the status cannot be read (a pty), this counts as
    // low.
    terminalDtr_ = terminal_->GetModemStatus(lines) == platform::kDeviceOk && (lines & platform::kModemDsr) != 0;
    // Output must exist before the AtModem is built, because the modem is given a reference to it.
    output_ = std::make_unique<Output>();
    modem_ = std::make_unique<AtModem>(options_, *output_);
    // Cleared so that a thread started after an earlier Stop runs its loop.
    stopRequested_ = false;
    thread_ = platform::ClockThread([this] { Serve(); });
    return {};
}

void ModemSimulator::Stop() {
    if (!thread_.Joinable()) {
        return;
    }
    // The thread is joined before the mutex is taken and the devices are released, because Step
    // uses them. The remote is released too, so a later Start needs a new SetRemote.
    stopRequested_ = true;
    thread_.Join();
    std::lock_guard lock(mutex_);
    modem_.reset();
    terminal_.reset();
    remote_.reset();
}

AtModem::State ModemSimulator::State() const {
    std::lock_guard lock(mutex_);
    // Before Start and after Stop there is no modem, so this reports kCommand.
    return modem_ ? modem_->CurrentState() : AtModem::State::kCommand;
}

// Polls every 1 ms. The deadline is checked only after a mismatch, so a state already reached
// returns true even with timeoutMs 0.
bool ModemSimulator::WaitForState(AtModem::State state, uint32_t timeoutMs) const {
    platform::Deadline deadline(timeoutMs);
    while (State() != state) {
        if (deadline.Expired()) {
            return false;
        }
        platform::Pause(1);
    }
    return true;
}

int ModemSimulator::Connections() const {
    std::lock_guard lock(mutex_);
    return modem_ ? modem_->Connections() : 0;
}

std::string ModemSimulator::LastDial() const {
    std::lock_guard lock(mutex_);
    return modem_ ? modem_->LastDial() : std::string();
}

// Between steps, waits through platform::Idle for terminal activity. An error other than a timeout
// means the device is gone; the loop then pauses 1 ms per pass until stopRequested_ is set.
void ModemSimulator::Serve() {
    while (!stopRequested_) {
        Step();
        platform::DeviceError error = platform::kDeviceOk;
        platform::Idle(1, [&](uint32_t bound) {
            error = terminal_->WaitForActivity(bound);
            return error != ETIMEDOUT;
        });
        if (error != platform::kDeviceOk && error != ETIMEDOUT) {
            platform::Pause(1);  // the terminal's side vanished: wait to be stopped
        }
    }
}

void ModemSimulator::FollowTerminalSettings() {
    // With no far-settings callback the framing is never changed.
    if (!terminalSettings_) {
        return;
    }
    const std::optional<platform::ControlBlock> wanted = terminalSettings_();
    platform::ControlBlock own;
    if (!wanted || terminal_->GetControlBlock(own) != platform::kDeviceOk) {
        return;
    }
    if (!SameFraming(own, *wanted)) {
        own.baudRate = wanted->baudRate;
        own.byteSize = wanted->byteSize;
        own.parity = wanted->parity;
        own.stopBits = wanted->stopBits;
        // dtrControl follows the current carrier, so rewriting the block does not change the DCD
        // the terminal sees.
        own.dtrControl = output_->carrier ? platform::kControlOn : platform::kControlOff;
        terminal_->SetControlBlock(own);
    }
    platform::ControlBlock remote;
    // The remote is checked on every call, not only when the terminal changed, so a remote whose
    // framing differs is brought into line.
    if (remote_ && remote_->GetControlBlock(remote) == platform::kDeviceOk && !SameFraming(remote, own)) {
        remote.baudRate = own.baudRate;
        remote.byteSize = own.byteSize;
        remote.parity = own.parity;
        remote.stopBits = own.stopBits;
        remote_->SetControlBlock(remote);
    }
}

void ModemSimulator::WatchDtr(uint32_t now) {
    uint32_t lines = 0;
    if (terminal_->GetModemStatus(lines) != platform::kDeviceOk) {
        return;  // no modem lines (a pty)
    }
    const bool dtr = (lines & platform::kModemDsr) != 0;
    // Only a high-to-low edge hangs up: true then false calls OnDtrDropped once, and staying false
    // does not repeat it.
    if (terminalDtr_ && !dtr) {
        modem_->OnDtrDropped(now);
    }
    terminalDtr_ = dtr;
}

void ModemSimulator::Step() {
    // Taken before the lock, so WatchDtr, the terminal bytes and OnTick all share one timestamp.
    const uint32_t now = platform::TickCount();
    std::lock_guard lock(mutex_);
    WatchDtr(now);
    uint8_t buffer[kReadChunk];
    size_t got = 0;
    const platform::DeviceError read = terminal_->Read(buffer, sizeof buffer, got);
    // The terminal's framing is taken after its bytes are read, so that
    // bytes written after a change of rate never go on at the old rate.
    // Taken before the read, a change and a write that fell between the two
    // (the utility's prompt search changes its rate and writes at once)
    // reached the party behind the call at the old rate, garbled.
    FollowTerminalSettings();
    if (read == platform::kDeviceOk && got > 0) {
        modem_->OnTerminalBytes(buffer, got, now);
    }
    // Bytes from the remote are read only while online; otherwise they wait in the remote device.
    if (modem_->CurrentState() == AtModem::State::kOnline) {
        if (remote_) {
            got = 0;
            if (remote_->Read(buffer, sizeof buffer, got) == platform::kDeviceOk && got > 0) {
                modem_->OnRemoteBytes(buffer, got);
            }
        } else if (!output_->toRemote.empty()) {
            // Loop-back: what the modem sent toward the remote during the previous step comes back
            // as if the remote had sent it. The string is cleared after the move so the buffer is
            // surely empty.
            const std::string looped = std::move(output_->toRemote);
            output_->toRemote.clear();
            modem_->OnRemoteBytes(reinterpret_cast<const uint8_t*>(looped.data()), looped.size());
        }
    }
    modem_->OnTick(now);
    if (output_->carrierChanged) {
        output_->carrierChanged = false;
        terminal_->SetDtr(output_->carrier);
    }
    Drain(*terminal_, output_->toTerminal);
    if (remote_) {
        Drain(*remote_, output_->toRemote);
    } else if (modem_->CurrentState() != AtModem::State::kOnline) {
        output_->toRemote.clear();  // nobody at the other end
    }
}
