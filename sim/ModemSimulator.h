// A simulated AT modem (AtModem) serving one end of a line, in this process,
// on a thread of its own, with a second party behind its calls: a device
// given to it (the near end of a virtual line whose far end a simulated RQ
// system serves), or else a loop-back that returns whatever the terminal
// sends once connected.
//
//   auto terminalLine = platform::VirtualLine::Create("modem", {.farFollowsNear = true});
//   auto remoteLine = platform::VirtualLine::Create("modem-remote");
//   RqSimulator system(options);
//   system.StartOnVirtualLine("modem-remote");
//   ModemSimulator modem(AtModemOptions{});
//   modem.SetRemote(<near end of "modem-remote">);
//   modem.StartOnVirtualLine("modem");       // the terminal opens "virtual:modem"
//
// The modem's line to the terminal follows the terminal's rate (as a modem
// that takes its rate from the AT of each command), where the line can tell
// it; the line to the second party runs at the terminal's rate and framing
// too, so that the party sees what it would see on a cable from the
// terminal. The carrier shows as DCD at the terminal on a virtual line (a
// pty has no modem lines); the terminal dropping DTR hangs up under &D2.
//
// Time: as RqSimulator (its thread takes part in a simulated clock; a pty
// needs the system clock).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ClockThread.h"
#include "platform/SerialDevice.h"
#include "sim/AtModem.h"
#include "sim/TranscriptDevice.h"

struct ServedDevice;

class ModemSimulator {
public:
    explicit ModemSimulator(AtModemOptions options);
    // Stops the modem.
    ~ModemSimulator();
    ModemSimulator(const ModemSimulator&) = delete;
    ModemSimulator& operator=(const ModemSimulator&) = delete;

    // The party behind a CONNECT (taken over); call before Start. Without
    // one the modem loops the terminal's bytes back.
    void SetRemote(std::unique_ptr<platform::SerialDevice> remote);

    // Serve the far end of the living VirtualLine named `lineName`, or a new
    // pseudo-terminal (SlavePath() names the side to open). An empty text,
    // or why the modem cannot start.
    std::string StartOnVirtualLine(const std::string& lineName);
    std::string StartOnPty();
    std::string SlavePath() const { return slavePath_; }

    // Ends the thread and closes the devices; safe to call more than once.
    void Stop();

    AtModem::State State() const;
    // Waits on the clock in use until the modem is in `state` or `timeoutMs`
    // have passed; true when it got there.
    bool WaitForState(AtModem::State state, uint32_t timeoutMs) const;
    int Connections() const;
    std::string LastDial() const;

private:
    class Output;
    std::string Start(ServedDevice& served);
    void Serve();
    void Step();
    void FollowTerminalSettings();
    void WatchDtr(uint32_t now);

    const AtModemOptions options_;
    std::unique_ptr<platform::SerialDevice> terminal_;
    std::unique_ptr<platform::SerialDevice> remote_;
    FarSettings terminalSettings_;
    std::unique_ptr<Output> output_;
    std::unique_ptr<AtModem> modem_;
    std::string slavePath_;
    bool terminalDtr_ = false;

    mutable std::mutex mutex_;  // guards modem_ against the callers
    std::atomic<bool> stopRequested_{false};
    platform::ClockThread thread_;
};
