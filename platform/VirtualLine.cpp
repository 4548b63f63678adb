#include "platform/VirtualLine.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ActivityGate.h"
#include "platform/Clock.h"
#include "platform/UartReceiver.h"

namespace platform {

namespace {

constexpr uint32_t kDefaultQueueSize = 4096;
// The longest stretch of time an update replays, and the step it replays
// in, in microseconds.
constexpr uint64_t kLongestReplayUs = uint64_t{3600} * 1000 * 1000;
constexpr uint64_t kReplayStepUs = 1000;
// How often a waiter looks while a burst of bytes is on its way to it.
constexpr uint64_t kBurstLookUs = 1000;

int Other(int end) { return 1 - end; }

// The line time of one character in the pacing's unit, baud * microseconds.
uint64_t CharacterCost(const ControlBlock& settings) {
    return uint64_t{Framing::Of(settings).BitsPerCharacter()} * 1000 * 1000;
}

}  // namespace

// One end of the cable: its settings, queues, lines and latched state.
struct LineEndState {
    ControlBlock settings;
    uint32_t receiveSize = kDefaultQueueSize;
    uint32_t transmitSize = kDefaultQueueSize;
    std::deque<uint8_t> received;
    std::deque<uint8_t> transmit;
    std::string urgent;         // XON/XOFF and TransmitImmediate bytes, sent first
    uint32_t errors = 0;        // latched ErrorBit values
    uint32_t eventMask = 0;
    uint32_t events = 0;
    bool open = false;
    bool dtr = false;
    bool rts = false;
    bool ring = false;
    bool breakOn = false;
    bool xoffHeld = false;      // an XOFF arrived and this end obeys XON/XOFF
    bool holdingOff = false;    // this end asked the other to stop sending
    ActivityGate gate;  // what the last wait saw
    // Pacing of this end's transmission: the time it was last reckoned at
    // (Clock::Microseconds) and the line time credited since, in baud * us.
    uint64_t paceMicros = 0;
    uint64_t paceCredit = 0;
    // What the other end makes of this end's bits when the framings differ.
    std::optional<UartReceiver> decoder;
    Framing decoderFrom;
    Framing decoderTo;
};

class VirtualLineState {
public:
    VirtualLineState(std::string name, VirtualLineOptions options)
        : name_(std::move(name)), paced_(options.paced), farFollowsNear_(options.farFollowsNear) {}

    const std::string& Name() const { return name_; }

    std::mutex mutex;
    // Signalled when input arrives at an end (or the line is pulled): what
    // WaitForActivity waits for; and, on a paced line, when what is on its
    // way may have changed, so that a waiter times its next look anew.
    std::condition_variable arrived[2];

    // Everything below expects `mutex` held.

    bool Disconnected() const { return disconnected_; }

    // Counts changes of what a paced line carries: bytes queued, a break
    // ended, flow control let go, settings changed.
    uint64_t Schedule() const { return schedule_; }
    void Reschedule() {
        if (!paced_) {
            return;  // unpaced, bytes cross at once and wake their receiver
        }
        ++schedule_;
        arrived[0].notify_all();
        arrived[1].notify_all();
    }

    // Microseconds until a waiter at `end` should look again for what
    // pacing lets arrive from the other end: when the last of the bytes on
    // their way is due, and meanwhile every millisecond at most; 0 when
    // nothing is on its way to it (Reschedule then tells a waiter when that
    // changes).
    uint64_t NextLookUs(int end) const {
        const int from = Other(end);
        const LineEndState& sender = ends_[from];
        if (!paced_ || disconnected_ || sender.breakOn) {
            return 0;
        }
        const bool held = TransmitHeld(from, nullptr, nullptr, nullptr);
        const size_t sendable = sender.urgent.size() + (held ? 0 : sender.transmit.size());
        if (sendable == 0) {
            return 0;
        }
        const uint64_t cost = CharacterCost(sender.settings);
        const uint64_t owed = sendable * cost > sender.paceCredit ? sendable * cost - sender.paceCredit : 0;
        const uint64_t lastDue = sender.paceMicros + (owed + sender.settings.baudRate - 1) / sender.settings.baudRate;
        const uint64_t now = Microseconds();
        const uint64_t untilLast = lastDue > now ? lastDue - now : 1;
        return std::min(untilLast, kBurstLookUs);
    }
    LineEndState& End(int end) { return ends_[end]; }
    void SetPaced(bool paced) {
        Update();
        paced_ = paced;
        lastMicros_ = Microseconds();
        for (LineEndState& end : ends_) {
            end.paceMicros = lastMicros_;
            end.paceCredit = 0;
        }
    }
    void SetTap(std::function<void(const LineEvent&)> tap) { tap_ = std::move(tap); }

    void Disconnect() {
        disconnected_ = true;
        arrived[0].notify_all();
        arrived[1].notify_all();
    }

    // Moves what the line carried since the last update, both ways. Paced,
    // the time since then is replayed a millisecond at a time, so that flow
    // control (an XOFF, a dropped RTS) takes effect between the two
    // directions as it would on a wire.
    void Update() {
        if (disconnected_) {
            return;
        }
        const uint64_t now = Microseconds();
        if (!paced_) {
            Pump(0, now);
            Pump(1, now);
            lastMicros_ = now;
            return;
        }
        if (now < lastMicros_ || now - lastMicros_ > kLongestReplayUs) {
            lastMicros_ = now;  // another clock was installed meanwhile
        }
        while (lastMicros_ < now) {
            if (!Sending(0) && !Sending(1)) {
                lastMicros_ = now;  // an idle line: nothing to replay
                break;
            }
            lastMicros_ = std::min(now, lastMicros_ + kReplayStepUs);
            Pump(0, lastMicros_);
            Pump(1, lastMicros_);
        }
        Pump(0, now);
        Pump(1, now);
    }

    uint32_t ModemInputs(int end) const {
        const LineEndState& other = ends_[Other(end)];
        uint32_t lines = 0;
        if (other.rts) lines |= kModemCts;
        if (other.dtr) lines |= kModemDsr | kModemDcd;
        if (ends_[end].ring) lines |= kModemRi;
        return lines;
    }

    bool TransmitHeld(int end, bool* cts, bool* dsr, bool* xoff) const {
        const LineEndState& self = ends_[end];
        const LineEndState& other = ends_[Other(end)];
        const bool ctsHold = self.settings.outCtsFlow && !other.rts;
        const bool dsrHold = self.settings.outDsrFlow && !other.dtr;
        const bool xoffHold = self.settings.outX && self.xoffHeld;
        if (cts) *cts = ctsHold;
        if (dsr) *dsr = dsrHold;
        if (xoff) *xoff = xoffHold;
        return ctsHold || dsrHold || xoffHold;
    }

    void ApplySettings(int end, const ControlBlock& block) {
        Update();
        LineEndState& self = ends_[end];
        FlushDecoder(end);
        FlushDecoder(Other(end));
        self.settings = block;
        Emit(LineEvent::Kind::kSettings, end, [&](LineEvent& e) { e.settings = block; });
        if (end == 0 && farFollowsNear_) {
            ControlBlock& far = ends_[1].settings;
            far.baudRate = block.baudRate;
            far.byteSize = block.byteSize;
            far.parity = block.parity;
            far.stopBits = block.stopBits;
            Emit(LineEvent::Kind::kSettings, 1, [&](LineEvent& e) { e.settings = far; });
        }
        if (block.dtrControl != kControlHandshake) SetOutput(end, true, block.dtrControl == kControlOn);
        if (block.rtsControl != kControlHandshake) SetOutput(end, false, block.rtsControl == kControlOn);
        UpdateHoldOff(end);
        Update();
    }

    // Raises or drops DTR (`dtr`) or RTS at `end`.
    void SetOutput(int end, bool dtr, bool on) {
        LineEndState& self = ends_[end];
        bool& line = dtr ? self.dtr : self.rts;
        if (line == on) {
            return;
        }
        line = on;
        LineEndState& other = ends_[Other(end)];
        other.events |= dtr ? (kEventDsr | kEventDcd) : kEventCts;
        Emit(LineEvent::Kind::kOutputLines, end,
             [&](LineEvent& e) { e.lines = (self.dtr ? 1u : 0u) | (self.rts ? 2u : 0u); });
    }

    void SetBreak(int end, bool on) {
        Update();
        LineEndState& self = ends_[end];
        if (self.breakOn == on) {
            return;
        }
        self.breakOn = on;
        if (on) {
            FlushDecoder(end);
            LineEndState& other = ends_[Other(end)];
            other.errors |= kErrorBreak;
            other.events |= kEventBreak;
        } else {
            self.paceMicros = Microseconds();
            self.paceCredit = 0;
        }
        Emit(on ? LineEvent::Kind::kBreakStart : LineEvent::Kind::kBreakEnd, end, [](LineEvent&) {});
        Update();
    }

    // The receive side of `end` asks the far end to stop or go on, as its
    // flow-control settings say.
    void UpdateHoldOff(int end) {
        LineEndState& self = ends_[end];
        const ControlBlock& s = self.settings;
        const bool flowControlled = s.inX || s.rtsControl == kControlHandshake || s.dtrControl == kControlHandshake;
        const size_t count = self.received.size();
        const size_t room = count >= self.receiveSize ? 0 : self.receiveSize - count;
        bool hold = self.holdingOff;
        if (!flowControlled) {
            hold = false;
        } else if (!self.holdingOff && room <= s.xoffLimit) {
            hold = true;
        } else if (self.holdingOff && count <= s.xonLimit) {
            hold = false;
        }
        if (hold != self.holdingOff) {
            self.holdingOff = hold;
            if (s.inX) self.urgent.push_back(static_cast<char>(hold ? s.xoffChar : s.xonChar));
        }
        if (s.rtsControl == kControlHandshake) SetOutput(end, false, !self.holdingOff);
        if (s.dtrControl == kControlHandshake) SetOutput(end, true, !self.holdingOff);
    }

    // Line events for transcripts.
    template <typename Fill>
    void Emit(LineEvent::Kind kind, int end, Fill fill) {
        if (!tap_) {
            return;
        }
        LineEvent event;
        event.kind = kind;
        event.from = static_cast<LineSide>(end);
        event.tick = TickCount();
        event.settings = ends_[end].settings;
        fill(event);
        tap_(event);
    }

    void Reset(int end) {
        LineEndState& self = ends_[end];
        SetBreak(end, false);
        SetOutput(end, true, false);
        SetOutput(end, false, false);
        self.received.clear();
        self.transmit.clear();
        self.urgent.clear();
        self.decoder.reset();
        self.errors = 0;
        self.events = 0;
        self.eventMask = 0;
        self.xoffHeld = false;
        self.holdingOff = false;
        self.gate = ActivityGate{};
    }

private:
    bool Sending(int end) const { return !ends_[end].urgent.empty() || !ends_[end].transmit.empty(); }

    // Moves bytes from `from`'s queues onto the wire and into the other end.
    void Pump(int from, uint64_t now) {
        LineEndState& self = ends_[from];
        LineEndState& other = ends_[Other(from)];
        const bool held = TransmitHeld(from, nullptr, nullptr, nullptr);
        const size_t sendable = self.urgent.size() + (held ? 0 : self.transmit.size());
        if (self.breakOn || sendable == 0) {
            // The line idles: nothing is owed, and a character the receiver
            // was still sampling ends.
            self.paceMicros = now;
            self.paceCredit = 0;
            FlushDecoder(from);
            return;
        }
        size_t count = sendable;
        if (paced_) {
            if (now > self.paceMicros) {
                self.paceCredit += (now - self.paceMicros) * self.settings.baudRate;
            }
            self.paceMicros = now;
            const uint64_t cost = CharacterCost(self.settings);
            count = std::min<uint64_t>(count, self.paceCredit / cost);
            self.paceCredit -= count * cost;
        } else if (other.open) {
            // Unpaced, the sender keeps what the receiver has no room for.
            const size_t room = other.received.size() >= other.receiveSize ? 0 : other.receiveSize - other.received.size();
            count = std::min(count, room);
        }
        if (count == 0) {
            return;
        }
        wire_.clear();
        const size_t urgent = std::min(count, self.urgent.size());
        wire_.insert(wire_.end(), self.urgent.begin(), self.urgent.begin() + urgent);
        self.urgent.erase(0, urgent);
        wire_.insert(wire_.end(), self.transmit.begin(), self.transmit.begin() + (count - urgent));
        self.transmit.erase(self.transmit.begin(), self.transmit.begin() + (count - urgent));
        Emit(LineEvent::Kind::kSent, from, [&](LineEvent& e) { e.bytes.assign(wire_.begin(), wire_.end()); });
        Carry(from);
        if (self.transmit.empty() && self.urgent.empty()) {
            self.events |= kEventTxEmpty;
            self.paceCredit = 0;
            FlushDecoder(from);
        }
    }

    // The bits of the bytes on the wire reach the other end, read with its
    // framing.
    void Carry(int from) {
        LineEndState& self = ends_[from];
        const Framing sent = Framing::Of(self.settings);
        const Framing read = Framing::Of(ends_[Other(from)].settings);
        std::vector<ReceivedCharacter>& characters = arrived_;
        characters.clear();
        if (sent == read) {
            FlushDecoder(from);
            for (uint8_t byte : wire_) {
                characters.push_back({byte, 0});
            }
        } else {
            if (self.decoder && (self.decoderFrom != sent || self.decoderTo != read)) {
                FlushDecoder(from);
            }
            if (!self.decoder) {
                self.decoder.emplace(sent, read);
                self.decoderFrom = sent;
                self.decoderTo = read;
            }
            self.decoder->Send(wire_.data(), wire_.size(), characters);
        }
        Deliver(Other(from), characters);
    }

    // The line from `from` goes idle: the receiver finishes what it sampled.
    void FlushDecoder(int from) {
        LineEndState& self = ends_[from];
        if (!self.decoder) {
            return;
        }
        std::vector<ReceivedCharacter> characters;
        self.decoder->Idle(characters);
        self.decoder.reset();
        Deliver(Other(from), characters);
    }

    void Deliver(int to, const std::vector<ReceivedCharacter>& characters) {
        LineEndState& self = ends_[to];
        if (characters.empty() || !self.open) {
            return;  // nobody listens at a closed end
        }
        const ControlBlock& s = self.settings;
        std::string& kept = kept_;
        kept.clear();
        uint32_t raised = 0;
        for (const ReceivedCharacter& c : characters) {
            uint32_t errors = c.errors;
            if (!s.parityCheck) errors &= ~uint32_t(kErrorParity);
            raised |= errors;
            if (errors & kErrorBreak) {
                continue;  // a break leaves no character
            }
            if (s.outX && (c.value == s.xoffChar || c.value == s.xonChar)) {
                self.xoffHeld = c.value == s.xoffChar;
                continue;
            }
            if (s.nullStrip && c.value == 0) {
                continue;
            }
            if (self.received.size() >= self.receiveSize) {
                raised |= kErrorRxOverflow;
                continue;
            }
            self.received.push_back(c.value);
            kept.push_back(static_cast<char>(c.value));
            if (c.value == s.evtChar) self.events |= kEventRxFlag;
        }
        self.errors |= raised;
        if (!kept.empty()) {
            self.events |= kEventRxChar;
            arrived[to].notify_all();
        }
        if (raised & kErrorBreak) self.events |= kEventBreak;
        if (raised & (kErrorParity | kErrorFraming | kErrorRxOverflow)) self.events |= kEventError;
        Emit(LineEvent::Kind::kReceived, Other(to), [&](LineEvent& e) {
            e.bytes = kept;
            e.settings = s;
            e.errors = raised;
        });
        UpdateHoldOff(to);
    }

    const std::string name_;
    bool paced_;
    const bool farFollowsNear_;
    bool disconnected_ = false;
    uint64_t schedule_ = 0;
    uint64_t lastMicros_ = Microseconds();
    LineEndState ends_[2];
    std::function<void(const LineEvent&)> tap_;
    // Scratch space of Pump, Carry and Deliver, kept to spare allocations.
    std::vector<uint8_t> wire_;
    std::vector<ReceivedCharacter> arrived_;
    std::string kept_;
};

namespace {

// A VirtualLine end seen as a serial device.
class VirtualEndDevice final : public SerialDevice {
public:
    VirtualEndDevice(std::shared_ptr<VirtualLineState> line, int end) : line_(std::move(line)), end_(end) {}

    ~VirtualEndDevice() override {
        std::lock_guard lock(line_->mutex);
        line_->Update();
        line_->Reset(end_);
        line_->End(end_).open = false;
    }

    std::string Describe() const override {
        return "virtual:" + line_->Name() + (end_ == 1 ? ":far" : "");
    }

    DeviceError SetQueueSizes(uint32_t receiveSize, uint32_t transmitSize) override {
        if (receiveSize == 0 || transmitSize == 0) {
            return EINVAL;
        }
        return Changing([&](LineEndState& self) {
            self.receiveSize = receiveSize;
            self.transmitSize = transmitSize;
            while (self.transmit.size() > transmitSize) self.transmit.pop_back();
            while (self.received.size() > receiveSize) self.received.pop_back();
            line_->UpdateHoldOff(end_);
            return kDeviceOk;
        });
    }

    DeviceError GetControlBlock(ControlBlock& block) override {
        return Locked([&](LineEndState& self) {
            block = self.settings;
            return kDeviceOk;
        });
    }

    DeviceError SetControlBlock(const ControlBlock& block) override {
        const DeviceError refused = CheckControlBlock(block);
        if (refused != kDeviceOk) {
            return refused;
        }
        return Changing([&](LineEndState&) {
            line_->ApplySettings(end_, block);
            return kDeviceOk;
        });
    }

    DeviceError ClearErrors(DeviceStatus& status) override {
        return Locked([&](LineEndState& self) {
            status = DeviceStatus{};
            status.errors = self.errors;
            self.errors = 0;
            status.rxCount = static_cast<uint32_t>(self.received.size());
            status.txCount = static_cast<uint32_t>(self.transmit.size() + self.urgent.size());
            line_->TransmitHeld(end_, &status.ctsHold, &status.dsrHold, &status.xoffHold);
            status.xoffSent = self.holdingOff && self.settings.inX;
            return kDeviceOk;
        });
    }

    DeviceError GetModemStatus(uint32_t& lines) override {
        return Locked([&](LineEndState&) {
            lines = line_->ModemInputs(end_);
            return kDeviceOk;
        });
    }

    DeviceError SetDtr(bool on) override { return SetOutput(true, on); }
    DeviceError SetRts(bool on) override { return SetOutput(false, on); }

    DeviceError SetBreak(bool on) override {
        return Changing([&](LineEndState&) {
            line_->SetBreak(end_, on);
            return kDeviceOk;
        });
    }

    DeviceError Purge(bool receive, bool transmit) override {
        return Changing([&](LineEndState& self) {
            if (receive && !self.received.empty()) {
                self.received.clear();
                line_->UpdateHoldOff(end_);
            }
            if (transmit) {
                self.transmit.clear();
            }
            line_->Update();
            return kDeviceOk;
        });
    }

    DeviceError Read(void* buffer, size_t capacity, size_t& got) override {
        got = 0;
        return Changing([&](LineEndState& self) {
            got = std::min(capacity, self.received.size());
            self.gate.NoteRead(got);
            if (got == 0) {
                return kDeviceOk;
            }
            std::copy_n(self.received.begin(), got, static_cast<uint8_t*>(buffer));
            self.received.erase(self.received.begin(), self.received.begin() + static_cast<std::ptrdiff_t>(got));
            line_->UpdateHoldOff(end_);
            line_->Update();  // room for what the other end still holds
            return kDeviceOk;
        });
    }

    DeviceError Write(const void* data, size_t length, size_t& taken) override {
        taken = 0;
        return Changing([&](LineEndState& self) {
            const size_t room = self.transmit.size() >= self.transmitSize ? 0 : self.transmitSize - self.transmit.size();
            taken = std::min(length, room);
            const auto* bytes = static_cast<const uint8_t*>(data);
            self.transmit.insert(self.transmit.end(), bytes, bytes + taken);
            line_->Update();
            return kDeviceOk;
        });
    }

    DeviceError TransmitImmediate(uint8_t byte) override {
        return Changing([&](LineEndState& self) {
            self.urgent.push_back(static_cast<char>(byte));
            line_->Update();
            return kDeviceOk;
        });
    }

    DeviceError GetEventMask(uint32_t& mask) override {
        return Locked([&](LineEndState& self) {
            mask = self.eventMask;
            return kDeviceOk;
        });
    }

    DeviceError SetEventMask(uint32_t mask) override {
        return Locked([&](LineEndState& self) {
            self.eventMask = mask;
            self.events = 0;
            return kDeviceOk;
        });
    }

    DeviceError TakeEvents(uint32_t& events) override {
        events = 0;
        return Locked([&](LineEndState& self) {
            events = self.events & self.eventMask;
            self.events = 0;
            return kDeviceOk;
        });
    }

    // On a paced line the bytes on their way move only when somebody looks
    // (Update): the wait wakes when the next of them is due.
    DeviceError WaitForActivity(uint32_t maxMs) override {
        std::unique_lock lock(line_->mutex);
        LineEndState& self = line_->End(end_);
        line_->Update();
        if (line_->Disconnected()) {
            return EIO;
        }
        const ActivityGate::Wait wait =
            self.gate.Before(static_cast<uint32_t>(self.received.size()), [] { return 0u; });
        if (wait == ActivityGate::Wait::kNone) {
            return kDeviceOk;
        }
        // With input unread, only a pulled cable ends the wait early.
        const bool forInput = wait == ActivityGate::Wait::kForInput;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
        const auto quiet = [&] { return !line_->Disconnected() && !(forInput && !self.received.empty()); };
        while (quiet()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end) {
                break;
            }
            auto bound = std::chrono::duration_cast<std::chrono::nanoseconds>(end - now);
            if (const uint64_t next = line_->NextLookUs(end_); next != 0) {
                bound = std::min<std::chrono::nanoseconds>(bound, std::chrono::microseconds(next));
            }
            const uint64_t schedule = line_->Schedule();
            line_->arrived[end_].wait_for(lock, bound, [&] { return !quiet() || line_->Schedule() != schedule; });
            line_->Update();
        }
        if (line_->Disconnected()) {
            return EIO;
        }
        self.gate.After(static_cast<uint32_t>(self.received.size()));
        return quiet() ? ETIMEDOUT : kDeviceOk;
    }

private:
    template <typename Body>
    DeviceError Locked(Body body) {
        std::lock_guard lock(line_->mutex);
        if (line_->Disconnected()) {
            return EIO;
        }
        line_->Update();
        return body(line_->End(end_));
    }

    // Locked, for an operation that may change what the line carries.
    template <typename Body>
    DeviceError Changing(Body body) {
        return Locked([&](LineEndState& self) {
            const DeviceError error = body(self);
            line_->Reschedule();
            return error;
        });
    }

    DeviceError SetOutput(bool dtr, bool on) {
        return Changing([&](LineEndState&) {
            line_->SetOutput(end_, dtr, on);
            line_->Update();  // a sender held by this line may go on
            return kDeviceOk;
        });
    }

    std::shared_ptr<VirtualLineState> line_;
    const int end_;
};

std::mutex registryMutex;
std::map<std::string, std::weak_ptr<VirtualLine>> registry;

}  // namespace

std::shared_ptr<VirtualLine> VirtualLine::Create(const std::string& name, VirtualLineOptions options) {
    std::lock_guard lock(registryMutex);
    if (!name.empty()) {
        auto found = registry.find(name);
        if (found != registry.end() && !found->second.expired()) {
            return nullptr;
        }
    }
    std::shared_ptr<VirtualLine> line(new VirtualLine(std::make_shared<VirtualLineState>(name, options)));
    if (!name.empty()) {
        registry[name] = line;
    }
    return line;
}

std::shared_ptr<VirtualLine> VirtualLine::Find(const std::string& name) {
    std::lock_guard lock(registryMutex);
    auto found = registry.find(name);
    return found == registry.end() ? nullptr : found->second.lock();
}

VirtualLine::VirtualLine(std::shared_ptr<VirtualLineState> state) : state_(std::move(state)) {}

VirtualLine::~VirtualLine() {
    Disconnect();
    if (state_->Name().empty()) {
        return;
    }
    std::lock_guard lock(registryMutex);
    auto found = registry.find(state_->Name());
    // A line created under the same name after this one expired stays.
    if (found != registry.end() && found->second.expired()) {
        registry.erase(found);
    }
}

const std::string& VirtualLine::Name() const { return state_->Name(); }

DeviceError VirtualLine::Open(LineSide end, std::unique_ptr<SerialDevice>& device) {
    const int index = static_cast<int>(end);
    std::lock_guard lock(state_->mutex);
    if (state_->Disconnected()) {
        return EIO;
    }
    LineEndState& self = state_->End(index);
    if (self.open) {
        return EBUSY;
    }
    state_->Update();
    self.open = true;
    device = std::make_unique<VirtualEndDevice>(state_, index);
    return kDeviceOk;
}

bool VirtualLine::IsOpen(LineSide end) const {
    std::lock_guard lock(state_->mutex);
    return state_->End(static_cast<int>(end)).open;
}

ControlBlock VirtualLine::Settings(LineSide end) const {
    std::lock_guard lock(state_->mutex);
    return state_->End(static_cast<int>(end)).settings;
}

bool VirtualLine::BreakArriving(LineSide end) const {
    std::lock_guard lock(state_->mutex);
    return state_->End(Other(static_cast<int>(end))).breakOn;
}

void VirtualLine::SetRing(LineSide end, bool on) {
    std::lock_guard lock(state_->mutex);
    LineEndState& self = state_->End(static_cast<int>(end));
    if (self.ring && !on) {
        self.events |= kEventRing;  // the trailing edge, as a UART reports it
    }
    self.ring = on;
}

void VirtualLine::Disconnect() {
    std::lock_guard lock(state_->mutex);
    state_->Disconnect();
}

void VirtualLine::SetPaced(bool paced) {
    std::lock_guard lock(state_->mutex);
    state_->SetPaced(paced);
}

bool ParseVirtualTarget(const std::string& target, std::string& name, LineSide& side) {
    constexpr std::string_view kPrefix = "virtual:";
    constexpr std::string_view kFarSuffix = ":far";
    std::string_view rest = target;
    if (!rest.starts_with(kPrefix)) {
        return false;
    }
    rest.remove_prefix(kPrefix.size());
    side = LineSide::kNear;
    if (rest.ends_with(kFarSuffix)) {
        rest.remove_suffix(kFarSuffix.size());
        side = LineSide::kFar;
    }
    name = rest;
    return true;
}

void VirtualLine::SetTap(std::function<void(const LineEvent&)> tap) {
    std::lock_guard lock(state_->mutex);
    state_->SetTap(std::move(tap));
}

}  // namespace platform
