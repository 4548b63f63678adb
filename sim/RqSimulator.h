// A simulated RQ telephone system serving one end of a line, in this
// process, on a thread of its own: the update utility, its tests and the
// demo talk to it as they would to the real system.
//
//   RqSimOptions options;
//   options.model = RqModel::Rq2600;
//   RqSimulator system(options);
//   auto line = platform::VirtualLine::Create("rq");      // or StartOnPty()
//   system.StartOnVirtualLine("rq");                       // serves "virtual:rq:far"
//   ... the utility opens "virtual:rq" (through the port map: COMn=virtual:rq) ...
//   system.WaitForState(RqSimState::Finished, 600000);
//   std::cout << system.GetTranscript().Text();
//   system.Stop();
//
// Time: the simulator reads the clock in use (platform::CurrentClock). Under
// a SimulatedClock its thread is a ClockParticipant, so time moves only while
// it pauses too; the thread that drives the utility should hold a
// ClockParticipant as well, so that its deadlines cannot rush past while it
// computes. A pty endpoint carries bytes in real time: use it with the
// system clock.
//
// The loader's XMODEM-1K reception runs the library's receiver on the
// simulator's thread, into a file in a private temporary folder that is
// removed with the simulator.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ClockThread.h"
#include "platform/SerialDevice.h"
#include "sim/RqSimOptions.h"
#include "sim/RqSystem.h"
#include "sim/Transcript.h"

class SerialClient;
class Win32Port;

class RqSimulator {
public:
    // `options` should pass CheckOptions; Start refuses them otherwise.
    explicit RqSimulator(RqSimOptions options);
    // Stops the simulator.
    ~RqSimulator();
    RqSimulator(const RqSimulator&) = delete;
    RqSimulator& operator=(const RqSimulator&) = delete;

    // Switches the system on, serving the open `device` (taken over) on a new
    // thread. `farSettings` tells the other side's line settings (for the
    // transcript, and for the loader, which waits for the other side to
    // listen at 115200); an empty function leaves them unknown.
    // Returns an empty text, or why the simulator cannot start (bad options,
    // already running).
    std::string Start(std::unique_ptr<platform::SerialDevice> device,
                      std::function<std::optional<platform::ControlBlock>()> farSettings = {});
    // Serves the far end of the living VirtualLine named `lineName`
    // ("virtual:NAME:far"); the utility opens its near end.
    std::string StartOnVirtualLine(const std::string& lineName);
    // Opens a new pseudo-terminal pair and serves its master; SlavePath()
    // names the side to open.
    std::string StartOnPty();
    // The pty's slave path after StartOnPty, else empty.
    std::string SlavePath() const;

    // Ends the thread (an XMODEM reception in progress is cancelled) and
    // closes the device. Safe to call more than once, from any thread but the
    // simulator's; under a SimulatedClock it lets simulated time pass until
    // the thread has ended.
    void Stop();
    bool Running() const { return thread_.Joinable(); }

    // The RESET button: the system restarts in the state its start options
    // and the condition of its software give (RqSystem.h).
    void PressReset();

    RqSimState State() const;
    // Waits on the clock in use until the system is in `state` or `timeoutMs`
    // have passed; true when it got there.
    bool WaitForState(RqSimState state, uint32_t timeoutMs) const;

    // The record of the line so far.
    const Transcript& GetTranscript() const { return transcript_; }
    // The bytes of the last update file the loader received, as received
    // (XMODEM padding included); empty before any reception.
    std::vector<uint8_t> ReceivedFile() const;
    // The last text the loader sent after "load ", empty before any.
    std::string LastVerdict() const;
    // The version the system's identity reply gives now.
    std::string Version() const;
    const RqSimOptions& Options() const { return options_; }

private:
    class Output;
    void Serve();
    void Step();
    void ReceiveUpdateFile(SerialClient& client);

    const RqSimOptions options_;
    Transcript transcript_;
    std::unique_ptr<Output> output_;
    std::unique_ptr<Win32Port> port_;
    std::unique_ptr<SerialClient> client_;
    std::unique_ptr<RqSystem> system_;
    std::string slavePath_;
    std::string workFolder_;

    mutable std::mutex mutex_;  // guards system_ and receivedFile_ against the readers
    std::vector<uint8_t> receivedFile_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> resetRequested_{false};
    platform::ClockThread thread_;
};
