// The simulated B+ host serving one end of a line, in this process, on a
// thread of its own: rqsim --bplus-host serves it on a pty, tests on a
// virtual line. Its side of the line follows the rate the other side sets
// (as a host behind an autobauding modem would), where the line can tell.
//
// Time: as RqSimulator (its thread takes part in a simulated clock; a pty
// needs the system clock).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ClockThread.h"
#include "sim/BPlusHost.h"
#include "sim/Transcript.h"
#include "sim/TranscriptDevice.h"

class Win32Port;
struct ServedDevice;

class BPlusHostSimulator {
public:
    // `options` should pass CheckOptions; Start refuses them otherwise.
    explicit BPlusHostSimulator(BPlusHostOptions options);
    // Stops the host.
    ~BPlusHostSimulator();
    BPlusHostSimulator(const BPlusHostSimulator&) = delete;
    BPlusHostSimulator& operator=(const BPlusHostSimulator&) = delete;

    // Serve the far end of the living VirtualLine named `lineName`, or a new
    // pseudo-terminal (SlavePath() names the side to open). An empty text,
    // or why the host cannot start.
    std::string StartOnVirtualLine(const std::string& lineName);
    std::string StartOnPty();
    std::string SlavePath() const { return slavePath_; }

    // Ends the thread and closes the device; safe to call more than once.
    void Stop();

    // Starts a transfer as if its command had been typed at the prompt, as
    // soon as the host is back at its prompt.
    void Request(BPlusHost::Direction direction, const std::string& name);

    // Waits on the clock in use until `count` transfers have ended (well or
    // badly) or `timeoutMs` have passed; true when they have.
    bool WaitForTransfers(int count, uint32_t timeoutMs) const;

    int Completed() const;
    int Failed() const;
    std::string LastOutcome() const;
    std::vector<std::string> Log() const;
    const Transcript& GetTranscript() const { return transcript_; }

private:
    std::string Start(ServedDevice& served);
    void Serve();
    void Step();

    const BPlusHostOptions options_;
    Transcript transcript_;
    FarSettings farSettings_;
    std::unique_ptr<Win32Port> port_;
    std::unique_ptr<BPlusHost> host_;
    std::string slavePath_;

    mutable std::mutex mutex_;  // guards host_ and the requests against the callers
    std::vector<std::pair<BPlusHost::Direction, std::string>> requests_;
    std::atomic<bool> stopRequested_{false};
    platform::ClockThread thread_;
};
