// The RQ telephone system's side of the serial dialogue, as a state machine
// that is fed what arrives on its line and the passing time, and answers
// through an RqSystemOutput. It neither blocks nor reads a clock: the caller
// passes the tick with every event, so the same inputs always give the same
// answers. The one phase it does not play itself is the XMODEM-1K reception
// of the update file: in state Receiving the caller runs the library's
// receiver on the line and hands the result to OnUpdateReceived.
//
// The dialogue:
//   LoadMode     start-up code of a system switched to LOAD: echoes every byte
//                at 9600 baud, until the magic of a loader image comes by
//   Running      command prompt at the prompt rate: Escape -> "\r\n>";
//                "baud N" CR (N = 0..5: 1200..38400, 3: 9600) -> echo, new
//                rate; "inform" CR -> echo and identity reply; "wris oe-rwsg"
//                CR -> echo and boot loader banner; a break -> 9600 and
//                "9600\r\n>"; characters that arrive garbled are dropped and
//                unknown commands are ignored
//   BootPrompt   an RQ2600 waiting in its boot loader: the same prompt, and
//                the banner follows the echo of "baud 3"
//   BootLoader   takes the loader image raw at 9600 (see LoaderImage.h)
//   LoaderStarting  image accepted; the loader program greets 300 ms later
//                with "Program Loader ", the memory size in four digits and
//                "115200", moves to 115200 and sends "CC" once the other side
//                has listened at 115200 for 100 ms (when the line cannot tell
//                the other side's rate: 6 s after the image began, since the
//                utility pauses 5 s after sending it), then Receiving half a
//                second later
//   Receiving    XMODEM-1K reception, run by the caller
//   Programming  the received file is checked and programmed; then
//                "load " and the verdict
//   Finished     verdict sent; RESET starts the new software at 9600
//   Failed       the transfer broke off after the old software was erased;
//                RESET brings an RQ1600 up in load mode and an RQ2600 in its
//                boot loader at 9600
//   Silent       answers nothing, ever
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/LoaderImage.h"
#include "sim/RqSimOptions.h"

enum class RqSimState {
    Silent,
    LoadMode,
    Running,
    BootPrompt,
    BootLoader,
    LoaderStarting,
    Receiving,
    Programming,
    Finished,
    Failed,
};

const char* StateName(RqSimState state);

// What the system does to its side of the line.
class RqSystemOutput {
public:
    virtual ~RqSystemOutput() = default;
    // Sends `bytes` at the current rate.
    virtual void Send(const std::string& bytes) = 0;
    // Moves the system's side of the line to `baud`, 8N1.
    virtual void SetBaud(int baud) = 0;
    // Told after every change of state.
    virtual void StateChanged(RqSimState state) = 0;
    // The rate the other side of the line listens at, 0 when the line cannot
    // tell.
    virtual uint32_t FarBaud() = 0;
};

class RqSystem {
public:
    // `options` must pass CheckOptions; `output` must outlive the system.
    // The system is off until PowerOn.
    RqSystem(const RqSimOptions& options, RqSystemOutput& output);

    // Switches the system on (or presses RESET) at tick `now`: it starts in
    // the state its options and its software's condition give.
    void PowerOn(uint32_t now);

    // `length` bytes arrived at tick `now`; `garbled` when the line reported
    // them damaged (framing or parity errors: the other side used other
    // settings).
    void OnReceived(const uint8_t* data, size_t length, bool garbled, uint32_t now);
    void OnBreak(uint32_t now);
    // Runs what is due at tick `now`.
    void OnTick(uint32_t now);

    // The outcome of the reception that state Receiving asked for: the
    // library's status and the received bytes (XMODEM padding included).
    void OnUpdateReceived(int status, const std::vector<uint8_t>& received, uint32_t now);

    RqSimState State() const { return state_; }
    int Baud() const { return baud_; }
    // The version the identity reply gives now.
    const std::string& Version() const { return version_; }
    // The last text sent after "load ", empty before any.
    const std::string& LastVerdict() const { return lastVerdict_; }
    // The identity reply for the present software, without the echo.
    std::string IdentityReply() const;

private:
    enum class Software { AsConfigured, Replaced, Erased };
    enum class ImagePhase { Scan, Header, Body };
    struct Timer {
        uint32_t due;
        std::function<void(uint32_t)> action;
    };

    void Enter(RqSimState state);
    void ChangeBaud(int baud);
    void After(uint32_t now, uint32_t delayMs, std::function<void(uint32_t)> action);
    void OnConsoleByte(uint8_t byte, uint32_t now);
    void RunCommand(const std::string& command, uint32_t now);
    void EnterBootLoader();
    // Feeds one byte to the loader-image reader; false when the byte is not
    // part of an image (still scanning for the magic).
    bool TakeImageByte(uint8_t byte, uint32_t now);
    void StartImageScan();
    void RejectImage(const std::string& reason);
    void StartLoader(uint32_t now);
    void Greet(uint32_t now);
    // Sends the start characters once the other side can hear them.
    void OfferStart(uint32_t now);

    const RqSimOptions options_;
    RqSystemOutput& output_;

    RqSimState state_ = RqSimState::Silent;
    Software software_ = Software::AsConfigured;
    std::string version_;
    int baud_ = 9600;
    std::vector<Timer> timers_;
    std::string commandLine_;
    uint32_t bytesSincePowerOn_ = 0;

    ImagePhase imagePhase_ = ImagePhase::Scan;
    size_t magicMatched_ = 0;
    std::vector<uint8_t> imageHeader_;
    LoaderHeader loaderHeader_;
    std::vector<uint8_t> imageBody_;
    uint32_t imageStart_ = 0;
    uint32_t imageLastByte_ = 0;
    bool offeringStart_ = false;
    bool farListening_ = false;
    uint32_t farListeningSince_ = 0;

    std::string lastVerdict_;
};
