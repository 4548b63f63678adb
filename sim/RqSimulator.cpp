/*
 * Runs an RqSystem on a thread of its own against a served port. Start builds the port, an Output
 * that turns the system's sends, rate changes and state changes into port writes and transcript
 * entries, a SerialClient and the system. Serve then repeats Step, which feeds resets, breaks,
 * bytes and ticks to the system under mutex_. In Receiving the thread runs an XMODEM-1K receiver
 * into the work folder instead and hands the result back. Other threads read only through mutex_
 * or the two atomic flags.
 */
#include "sim/RqSimulator.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "comm/LineStatus.h"
#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "sim/ServedDevice.h"
#include "xfer/TransferMonitor.h"
#include "xfer/Xmodem.h"

namespace {

// One Step reads at most this many bytes; the rest waits for the next Step.
constexpr size_t kReadChunk = 4096;
constexpr const char* kReceivedName = "/update.bin";

// Ends the loader's reception when the simulator stops or RESET is pressed.
class ReceptionMonitor final : public TransferMonitor {
public:
    ReceptionMonitor(const std::atomic<bool>& stop, const std::atomic<bool>& reset) : stop_(stop), reset_(reset) {}
    int UserAbort() override { return stop_ || reset_ ? XFER_USER_ABORT : 0; }

private:
    const std::atomic<bool>& stop_;
    const std::atomic<bool>& reset_;
};

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Carries what the system does onto its port and into the transcript.
class RqSimulator::Output final : public RqSystemOutput {
public:
    Output(Transcript& transcript, FarSettings farSettings)
        : transcript_(transcript), farSettings_(std::move(farSettings)) {}
    void Attach(Win32Port* port) { port_ = port; }

    void Send(const std::string& bytes) override {
        port_->WriteBuffer(bytes.data(), static_cast<int>(bytes.size()));
    }

    void SetBaud(int baud) override {
        // RqSystem has already taken the new rate as its own, so a refused rate only leaves no
        // transcript entry.
        if (port_->SetParameters(baud, 'N', 8, 1) != SUCCESS) {
            return;  // the line stays where it was
        }
        platform::ControlBlock settings;
        settings.baudRate = static_cast<uint32_t>(baud);
        TranscriptEntry entry;
        entry.tick = platform::TickCount();
        entry.kind = TranscriptKind::SystemBaud;
        entry.settings = SettingsText(settings);
        transcript_.Add(std::move(entry));
    }

    uint32_t FarBaud() override {
        // Gives 0 when no function was given or it returns nothing. RqSystem reads 0 as an unknown
        // far rate.
        const auto far = farSettings_ ? farSettings_() : std::nullopt;
        return far ? far->baudRate : 0;
    }

    void StateChanged(RqSimState state) override {
        TranscriptEntry entry;
        entry.tick = platform::TickCount();
        entry.kind = TranscriptKind::SystemState;
        entry.bytes = StateName(state);
        transcript_.Add(std::move(entry));
    }

private:
    Transcript& transcript_;
    const FarSettings farSettings_;
    Win32Port* port_ = nullptr;
};

RqSimulator::RqSimulator(RqSimOptions options) : options_(std::move(options)) {}

RqSimulator::~RqSimulator() {
    // Stopping first ends any reception that writes into the folder. rmdir removes the folder only
    // once it is empty.
    Stop();
    if (!workFolder_.empty()) {
        std::remove((workFolder_ + kReceivedName).c_str());
        rmdir(workFolder_.c_str());
    }
}

std::string RqSimulator::Start(std::unique_ptr<platform::SerialDevice> device,
                               std::function<std::optional<platform::ControlBlock>()> farSettings) {
    if (thread_.Joinable()) {
        return "the simulator is already running";
    }
    if (std::string problem = CheckOptions(options_); !problem.empty()) {
        return problem;
    }
    if (workFolder_.empty()) {
        char folder[] = "/tmp/rqsim.XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            return "cannot create a folder for received files";
        }
        workFolder_ = folder;
    }
    stopRequested_ = false;
    resetRequested_ = false;
    // farSettings is copied into Output here, before it is moved into OpenServedPort. Swapping the
    // two lines would hand Output a moved-from function.
    output_ = std::make_unique<Output>(transcript_, farSettings);
    port_ = OpenServedPort(std::move(device), transcript_, std::move(farSettings), options_.noisePpm,
                           options_.noiseSeed);
    // The port is attached before the system exists, because PowerOn may already change the rate
    // and report a state.
    output_->Attach(port_.get());
    // The loader's receiver needs a client; it is made before the system is
    // switched on, because a new client sets the port to 9600 8N1.
    client_ = std::make_unique<SerialClient>(*port_);
    system_ = std::make_unique<RqSystem>(options_, *output_);
    // The system is powered on before the thread starts, so State() already gives the start state
    // when Start returns.
    system_->PowerOn(platform::TickCount());

    thread_ = platform::ClockThread([this] { Serve(); });
    return {};
}

std::string RqSimulator::StartOnVirtualLine(const std::string& lineName) {
    return ServeOnVirtualLine(lineName, [this](ServedDevice& served) {
        return Start(std::move(served.device), std::move(served.farSettings));
    });
}

std::string RqSimulator::StartOnPty() {
    return ServeOnPty(slavePath_, [this](ServedDevice& served) {
        return Start(std::move(served.device), std::move(served.farSettings));
    });
}

std::string RqSimulator::SlavePath() const { return slavePath_; }

void RqSimulator::Stop() {
    if (!thread_.Joinable()) {
        return;
    }
    stopRequested_ = true;
    // The thread is joined before the members are released, so it never touches a destroyed
    // system, client or port. The lock lets readers then see no system, and State() gives Silent.
    thread_.Join();
    std::lock_guard lock(mutex_);
    system_.reset();
    client_.reset();
    port_.reset();
}

// Only raises the flag. The serve thread restarts the system at its next Step, aborting a running
// reception first.
void RqSimulator::PressReset() { resetRequested_ = true; }

RqSimState RqSimulator::State() const {
    std::lock_guard lock(mutex_);
    return system_ ? system_->State() : RqSimState::Silent;
}

// Polls State(), pausing 1 between polls; it is true at once when the system is already in
// `state`.
bool RqSimulator::WaitForState(RqSimState state, uint32_t timeoutMs) const {
    platform::Deadline deadline(timeoutMs);
    while (State() != state) {
        if (deadline.Expired()) {
            return false;
        }
        platform::Pause(1);
    }
    return true;
}

std::vector<uint8_t> RqSimulator::ReceivedFile() const {
    std::lock_guard lock(mutex_);
    return receivedFile_;
}

std::string RqSimulator::LastVerdict() const {
    std::lock_guard lock(mutex_);
    return system_ ? system_->LastVerdict() : std::string();
}

std::string RqSimulator::Version() const {
    std::lock_guard lock(mutex_);
    // Without a system (before Start or after Stop) the configured version is given, even if an
    // update had replaced it.
    return system_ ? system_->Version() : options_.version;
}

void RqSimulator::Serve() {
    while (!stopRequested_) {
        Step();
        if (State() == RqSimState::Receiving) {
            ReceiveUpdateFile(*client_);
            continue;
        }
        port_->Idle();
    }
}

void RqSimulator::Step() {
    const uint32_t now = platform::TickCount();
    std::lock_guard lock(mutex_);
    // A reset is handled before reading, so the bytes read in this Step go to the restarted
    // system.
    if (resetRequested_.exchange(false)) {
        system_->PowerOn(now);
    }
    uint8_t buffer[kReadChunk];
    const int got = port_->ReadBuffer(buffer, sizeof buffer);
    LineStatus line;
    port_->GetLineStatus(line);
    if (line.Get(FIELD_BREAK_RECEIVED) == LINE_ON) {
        TranscriptEntry entry;
        entry.tick = now;
        entry.kind = TranscriptKind::Break;
        transcript_.Add(std::move(entry));
        // The break is handed over before this Step's bytes, so those bytes meet the state the
        // break left (9600 at a prompt).
        system_->OnBreak(now);
    }
    if (got > 0) {
        // The error flags cover the whole chunk, so in the console states one damaged byte makes
        // the system drop every byte of this read.
        const bool garbled = line.Get(FIELD_FRAMING_ERROR) == LINE_ON || line.Get(FIELD_PARITY_ERROR) == LINE_ON;
        system_->OnReceived(buffer, static_cast<size_t>(got), garbled, now);
    }
    // The tick comes last, so a timer that these bytes set with no delay runs in this same Step.
    system_->OnTick(now);
}

void RqSimulator::ReceiveUpdateFile(SerialClient& client) {
    const std::string path = workFolder_ + kReceivedName;
    ReceptionMonitor monitor(stopRequested_, resetRequested_);
    int status = 0;
    {
        Xmodem1K receiver(client, &monitor);
        status = receiver.Receive(path.c_str());
    }
    // After a failure nothing is read, and receivedFile_ keeps the previous reception.
    std::vector<uint8_t> received = status == 0 ? ReadWholeFile(path) : std::vector<uint8_t>();
    std::remove(path.c_str());
    std::lock_guard lock(mutex_);
    if (status == 0) {
        receivedFile_ = received;
    }
    system_->OnUpdateReceived(status, received, platform::TickCount());
}
