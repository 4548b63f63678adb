#include "update/ModemCall.h"

#include <memory>

#include "comm/HayesModem.h"
#include "comm/ModemReply.h"
#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "platform/PortMap.h"

namespace {

// How long a command may take to be answered with OK.
constexpr long kCommandReplyMs = 3000;
// How long a dial may take: the modem's own wait for a carrier (S7, 50 s by
// default) and the dialling before it.
constexpr long kDialOutcomeMs = 90000;
// The modem keeps the call when DTR drops: the port closes between the dial
// and the utility's Connect.
constexpr char kKeepCallOnDtrDrop[] = "&D0";
constexpr int kQueueSize = 4096;

// The port, a client on it and the modem driver, for one conversation with
// the modem.
struct ModemPort {
    explicit ModemPort(const std::string& comName)
        : port(platform::ComPortIndex(comName), kQueueSize, kQueueSize, 0), client(port) {
        modem.SetResponseWait(kCommandReplyMs, "OK");
    }
    bool Open() const { return port.GetStatus() == SUCCESS; }

    Win32Port port;
    SerialClient client;
    HayesModem modem;
};

}  // namespace

ModemCall::ModemCall(std::string comName, std::FILE* out, bool pulse)
    : comName_(std::move(comName)), out_(out), pulse_(pulse) {}

std::string ModemCall::Dial(const std::string& number) {
    connected_ = false;
    ModemPort line(comName_);
    if (!line.Open()) {
        return "cannot open " + comName_ + " for the modem: " + StatusName(line.port.GetStatus());
    }
    std::fprintf(out_, "Modem: initialising on %s\n", comName_.c_str());
    std::fflush(out_);
    HayesModem& modem = line.modem;
    if (const int status = modem.Initialize(&line.client); status != SUCCESS) {
        return "the modem on " + comName_ + " does not answer: " + StatusName(status);
    }
    if (const int status = modem.SendCommand(kKeepCallOnDtrDrop, true); status != SUCCESS) {
        return std::string("the modem refuses AT") + kKeepCallOnDtrDrop + ": " + StatusName(status);
    }
    line.client.FlushInput(0);
    std::fprintf(out_, "Modem: dialling %s\n", number.c_str());
    std::fflush(out_);
    if (pulse_) {
        modem.SetDialMode(HayesModem::kPulseDial);
    }
    if (const int status = modem.Dial(number.c_str()); status != SUCCESS) {
        return "cannot dial " + number + ": " + StatusName(status);
    }
    char reply[HayesModem::kCommandSize];
    long budget = kDialOutcomeMs;
    while (budget > 0) {
        budget = modem.ReadResponse(reply, sizeof reply, budget);
        const ModemResult result = budget > 0 ? ClassifyModemReply(reply).result : ModemResult::kNone;
        if (result == ModemResult::kConnect) {
            std::fprintf(out_, "Modem: %s\n", reply);
            std::fflush(out_);
            connected_ = true;
            return {};
        }
        if (EndsDial(result)) {
            return std::string("the modem answered ") + reply;
        }
    }
    // Any character abandons a dial in progress.
    modem.SetCommandDelay(0);
    modem.OnHook();
    return budget < 0 ? std::string("the dial broke off: ") + StatusName(budget)
                      : "no answer from the modem to the dial";
}

std::string ModemCall::HangUp() {
    if (!connected_) {
        return {};
    }
    ModemPort line(comName_);
    if (!line.Open()) {
        return "cannot open " + comName_ + " to hang up: " + StatusName(line.port.GetStatus());
    }
    std::fprintf(out_, "Modem: hanging up\n");
    std::fflush(out_);
    line.modem.Attach(&line.client);
    const int status = line.modem.HangUp();
    if (status == LINK_GENERAL_ERROR) {
        return "the modem did not hang up: the carrier is still up";
    }
    if (status != SUCCESS) {
        return "the modem did not answer the hang-up: " + std::string(StatusName(status));
    }
    connected_ = false;
    line.modem.Reset();
    std::fprintf(out_, "Modem: call ended\n");
    std::fflush(out_);
    return {};
}
