// A B+ host, the side that drives the exchange, as a state machine fed what
// arrives on its line and the passing time; it answers through a Sender.
// It neither blocks nor reads a clock, so the same inputs always give the
// same answers: tests run it as an agent of the simulated clock, rqsim on a
// thread of its own (BPlusHostSimulator).
//
// The dialogue:
//   Prompt      the host's command line: "DOWNLOAD name" sends a file of the
//               folder to the terminal, "UPLOAD name" asks the terminal for
//               one, "DIR" lists the folder, "HELP" the commands
//   Enquiring   ENQ every few seconds until the terminal answers that it
//               speaks B+ (DLE '+' '+' DLE '0')
//   Parameters  DLE 'B' and the host's '+' packet; the terminal's own '+'
//               packet answers it, and both sides then use the smaller
//               offers
//   Request     the 'T' packet: 'D' or 'U', 'B' and the name; the terminal
//               acknowledges it, or offers to resume a download ('T' 'r'
//               with its file's size and check), which the host takes or
//               refuses ('T' 'f': start again)
//   Sending     download: 'N' packets, up to `window` ahead of their
//               acknowledgements, then 'T' 'C'
//   Receiving   upload: the terminal's 'N' packets until its 'T' 'C'
//   Closing     a moment after a transfer, when the terminal's last bytes
//               are let pass, before the outcome and the prompt
// Either side may end a transfer with a failure packet ('F'). A NAK makes
// the host send every unacknowledged packet again; an ENQ is answered with
// the acknowledgement of the last packet the host took; a host that waits
// too long for an acknowledgement asks with ENQ itself.
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sim/BPlusHostOptions.h"
#include "xfer/BPlusParameters.h"
#include "xfer/BPlusPacketReader.h"
#include "xfer/BPlusQuoting.h"

class BPlusHost {
public:
    using Sender = std::function<void(const std::string& bytes)>;

    enum class Phase { kPrompt, kEnquiring, kParameters, kRequest, kSending, kReceiving, kClosing };
    enum class Direction { kDownload, kUpload };

    // `options` must pass CheckOptions; `send` carries the host's bytes to
    // its line.
    BPlusHost(BPlusHostOptions options, Sender send);

    // Greets with the banner and the prompt.
    void Start(uint32_t now);
    void OnReceived(const uint8_t* data, size_t length, uint32_t now);
    // Runs what is due at tick `now`.
    void OnTick(uint32_t now);

    // Starts a transfer as if its command had been typed at the prompt.
    // False, and nothing done, while the host is busy with another.
    bool Request(Direction direction, const std::string& name, uint32_t now);

    Phase CurrentPhase() const { return phase_; }
    // Transfers that ended well / badly since the start.
    int Completed() const { return completed_; }
    int Failed() const { return failed_; }
    // How the last transfer ended, as the host told the terminal.
    const std::string& LastOutcome() const { return lastOutcome_; }
    // What the host noticed on the way: one line per resend, NAK, enquiry,
    // failure, resume decision.
    const std::vector<std::string>& Log() const { return log_; }

private:
    struct Sent {
        int sequence;
        std::string data;  // the packet's data, type byte first
        int number;        // the data packet's number in the transfer, 0 for other packets
    };

    void Say(const std::string& text);
    void Prompt();
    void OnPromptByte(uint8_t byte, uint32_t now);
    void RunCommand(const std::string& line, uint32_t now);
    void EndTransfer(bool success, const std::string& outcome, uint32_t now);

    void OnEnquiryAnswer(uint8_t byte, uint32_t now);
    void StartParameters(uint32_t now);
    void OnLineBytes(const uint8_t* data, size_t length, size_t& used, uint32_t now);
    void OnPacket(uint32_t now);
    void OnAck(int digit, uint32_t now);
    void OnTimeOut(uint32_t now);
    // The terminal's '+' packet arrived: the exchange's values hold from now.
    void AdoptParameters();
    void StartData(uint32_t now);
    void OnResumeOffer(uint32_t now);
    void OnUploadPacket(uint32_t now);
    // Sends as many data packets as the window allows, then 'T' 'C'.
    void FillWindow(uint32_t now);

    // Numbers `data` with the next digit, keeps it until acknowledged and
    // sends it; `number` counts data packets (0 for the others).
    void Queue(const std::string& data, int number);
    void Transmit(Sent& packet);
    void ResendWindow();
    void SendAck(int digit);
    void SendNak(const char* why);
    void SendFailure(char reason, const std::string& text, uint32_t now);
    std::string FolderPath(const std::string& name) const;

    const BPlusHostOptions options_;
    const Sender send_;

    Phase phase_ = Phase::kPrompt;
    Direction direction_ = Direction::kDownload;
    std::string name_;
    std::string commandLine_;

    // The line.
    std::vector<uint8_t> storage_;
    BPlusPacketReader reader_;
    BPlusQuoteTable quoteTable_;
    BPlusParameters offer_;  // the host's transport parameters, as the terminal reads them
    int quotingMode_ = BPLUS_QUOTE_ALL;
    int method_ = 0;
    int packetSize_ = 0;
    int sequence_ = 0;      // the digit of the last packet sent or taken
    int lastTaken_ = 0;     // the digit of the last packet taken
    std::deque<Sent> window_;
    bool nakHeard_ = false;  // a NAK made the window go again; later NAKs of the same burst are stale
    bool completeQueued_ = false;  // 'T' 'C' is on its way

    // Time.
    uint32_t lastProgress_ = 0;  // the last sign of life from the terminal, or the last ENQ
    bool enquiryOpen_ = false;   // an ENQ of the host's awaits its answer
    int attempts_ = 0;
    std::string closingText_;
    std::string answer_;  // the terminal's answer to ENQ so far

    // The file.
    std::string content_;    // download: the file; upload: what came
    size_t offset_ = 0;      // download: the next byte to send
    int dataPackets_ = 0;    // data packets sent or taken in this transfer
    bool deaf_ = false;
    // Which of the faults have happened in this transfer.
    bool lost_ = false;
    bool damaged_ = false;
    bool naked_ = false;
    bool deafened_ = false;

    int completed_ = 0;
    int failed_ = 0;
    std::string lastOutcome_;
    std::vector<std::string> log_;
};
