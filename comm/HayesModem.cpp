/*
 * Drives an AT modem over a SerialClient. Each command is composed from the profile into command_,
 * written one character at a time with the client's pace delay off, and then followed by the wait
 * that replyWait_ selects. ReadResponse collects one reply line under a deadline, passing every
 * byte to OnModemChar and polling CheckAbort; AwaitReply calls it again and again until the
 * expected line arrives. Initialize attaches, resets, sends the init string and looks for its
 * echo. command_ holds the last composed command and is also reused as the read buffer for echo
 * detection and register replies.
 */
#include "comm/HayesModem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "comm/LineControl.h"
#include "comm/ModemReply.h"
#include "comm/SerialClient.h"
#include "comm/Wait.h"
#include "platform/Deadline.h"

namespace {

// How often a wait for a reply polls CheckAbort when nothing comes.
constexpr uint32_t kReplyPollMs = 55;
// Quiet after the expected reply, before the next command may go.
constexpr uint32_t kAfterReplyMs = 100;
// Quiet after a reset that nobody waits for, before the next command.
constexpr uint32_t kAfterResetMs = 250;
// Time for the echo of the initialisation command to come back.
constexpr long kEchoWaitMs = 150;
// Time for the reply to a register query.
constexpr uint32_t kQueryWaitMs = 200;
// Time limit and byte limit for reading a register's reply. The reply is read into command_, so 40
// bytes stays well within kCommandSize.
constexpr long kQueryReadMs = 150;
constexpr int kQueryReplySize = 40;
// Quiet after the hang-up before the carrier is looked at.
constexpr uint32_t kCarrierSettleMs = 100;
// Line buffer for AwaitReply; ReadResponse keeps one byte for the NUL, so at most 255 reply bytes
// are compared.
constexpr int kReplyLineSize = 256;

// Clamps a zero or negative budget to 0, which gives a deadline already past instead of a huge
// unsigned wait: -5 becomes 0, while 300 stays 300.
uint32_t Milliseconds(long ms) { return ms > 0 ? static_cast<uint32_t>(ms) : 0; }

// Restores a client's pace delay on every way out of a command.
class PaceDelayOff {
public:
    // Saves the client's current delay and zeroes it; the destructor puts it back on every return
    // from Transmit, including the early return after a failed write.
    explicit PaceDelayOff(SerialClient& client) : client_(client), saved_(client.PaceDelay()) { client.SetPaceDelay(0); }
    ~PaceDelayOff() { client_.SetPaceDelay(saved_); }
    PaceDelayOff(const PaceDelayOff&) = delete;
    PaceDelayOff& operator=(const PaceDelayOff&) = delete;

private:
    SerialClient& client_;
    long saved_;
};

}  // namespace

// The wait is stored negated to mark it as a wait for the expected reply, unlike SetCommandDelay's
// positive fixed wait. SetResponseWait(2000, "OK") gives -2000. With a null expected and none set
// before, AwaitReply returns at once.
void HayesModem::SetResponseWait(long ms, const char* expected) {
    if (expected != nullptr) {
        expected_ = expected;
        hasExpected_ = true;
    }
    replyWait_ = static_cast<int32_t>(-ms);
}

// Every pause of the driver idles through the client's link, so callers must have client_ set.
int HayesModem::Idle(uint32_t ms) { return IdleFor(client_->GetLink(), ms); }

// The prefix is used only when asked for and a profile exists; the suffix is used whenever a
// profile exists.
int HayesModem::BuildCommand(const char* text, bool withPrefix) {
    if (text == nullptr || *text == '\0') {
        return LINK_NOT_SUPPORTED;
    }
    const char* prefix = withPrefix && profile_ != nullptr ? profile_->commandPrefix : "";
    const char* suffix = profile_ != nullptr ? profile_->commandSuffix : "";
    // snprintf returns the length it wanted to write, so any result of kCommandSize or more means
    // truncation. For example, a 2-byte prefix plus a 260-byte text gives 262 or more, and the
    // buffer is emptied so a partial command can never go out.
    const int length = std::snprintf(command_, sizeof command_, "%s%s%s", prefix, text, suffix);
    if (length < 0 || length >= kCommandSize) {
        command_[0] = '\0';
        return LINK_BAD_ARGUMENT;
    }
    return SUCCESS;
}

// The client check comes before BuildCommand, so command_ is untouched without a client. A null
// text and a text that fails to build both give LINK_NOT_SUPPORTED.
int HayesModem::Transmit(const char* text, bool withPrefix) {
    if (text == nullptr) {
        return LINK_NOT_SUPPORTED;
    }
    if (client_ == nullptr) {
        return LINK_NO_PORT_ATTACHED;
    }
    if (BuildCommand(text, withPrefix) != SUCCESS) {
        return LINK_NOT_SUPPORTED;
    }
    // A paced client would stretch the command; the pause character is the
    // only pacing a command has.
    PaceDelayOff paceOff(*client_);
    // The pause character is never sent; it becomes kPauseMs of idling. The first failing write or
    // idle ends the command with its code, after the characters before it have already gone out.
    for (const char* c = command_; *c != '\0'; ++c) {
        // The cast through unsigned char makes bytes above 127 reach WriteChar as 128 to 255
        // instead of negative values.
        const int result = *c == pauseChar_ ? Idle(kPauseMs) : client_->WriteChar(static_cast<unsigned char>(*c));
        if (result != SUCCESS) {
            return result;
        }
    }
    return SUCCESS;
}

int HayesModem::AwaitReply() {
    // A positive setting is a fixed wait: only a negative idle result is passed up, and any other
    // result becomes SUCCESS.
    if (replyWait_ > 0) {
        const int idle = Idle(static_cast<uint32_t>(replyWait_));
        return idle < 0 ? idle : SUCCESS;
    }
    if (replyWait_ == 0 || !hasExpected_) {
        return SUCCESS;
    }
    char line[kReplyLineSize];
    // Each ReadResponse call returns the milliseconds it left unused, and that becomes the next
    // call's budget, so all lines together share the original time. With -2000, an echoed command
    // line that ends with 1700 ms left makes the next read wait at most 1700 ms.
    long budget = -static_cast<long>(replyWait_);
    for (;;) {
        const int left = ReadResponse(line, sizeof line, budget);
        if (left < 0) {
            return left;
        }
        budget = left;
        // ReadResponse returns at least 1 when a line ended, so 0 means only that time ran out; a
        // partial line at that moment is never compared.
        if (budget == 0) {
            return LINK_MODEM_NO_OK;
        }
        // Only a whole line equal to the expected reply ends the loop; echoes and other replies
        // are read past.
        if (expected_ == line) {
            break;
        }
    }
    const int idle = Idle(kAfterReplyMs);
    return idle < 0 ? idle : SUCCESS;
}

// When the transmission fails, its code comes back and no reply wait happens.
int HayesModem::SendCommand(const char* text, bool withPrefix) {
    const int sent = Transmit(text, withPrefix);
    return sent != SUCCESS ? sent : AwaitReply();
}

int HayesModem::SendRaw(const char* text, bool withPrefix) { return Transmit(text, withPrefix); }

int HayesModem::ReadResponse(char* buffer, int size, long budgetMs) {
    if (client_ == nullptr) {
        return LINK_NO_PORT_ATTACHED;
    }
    if (buffer == nullptr || size < 2) {
        return LINK_BAD_ARGUMENT;
    }
    // The reader's limit of size - 1 keeps room for the NUL written after the copy.
    ModemReplyReader reader(static_cast<size_t>(size - 1));
    const platform::Deadline deadline(Milliseconds(budgetMs));
    int failure = SUCCESS;
    bool ended = false;
    // The lambda drains every byte already waiting. It returns true to stop on an abort, on a read
    // error other than LINK_TIMEOUT, or on a finished line. It returns false when the input is
    // empty, leaving WaitUntil to idle and try again until the deadline.
    const int end = WaitUntil(
        client_->GetLink(), deadline,
        [&] {
            for (;;) {
                if (const int abort = CheckAbort(); abort < 0) {
                    failure = abort;
                    return true;
                }
                // ReadChar(0) does not wait: LINK_TIMEOUT here only means nothing is waiting yet.
                const int byte = client_->ReadChar(0);
                if (byte < 0) {
                    if (byte != LINK_TIMEOUT) {
                        failure = byte;
                        return true;
                    }
                    return false;
                }
                // The hook sees every byte before the reader, including line ends and echoed
                // commands.
                OnModemChar(byte);
                if (reader.Feed(static_cast<uint8_t>(byte)) == ModemReplyReader::Outcome::kLine) {
                    ended = true;
                    return true;
                }
            }
        },
        kReplyPollMs);
    // Whatever was collected is copied even on failure or timeout, so the caller sees a partial
    // line; the reader's cap keeps the copy and its NUL inside the buffer.
    const std::string& line = reader.Line();
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = '\0';
    // Results are checked in order: WaitUntil's own failure first, then a failure found by the
    // lambda, then a timeout.
    if (end < 0) {
        return end;
    }
    if (failure < 0) {
        return failure;
    }
    if (!ended) {
        return 0;
    }
    // A line that ends just as the deadline expires still gives 1, so it is never mistaken for the
    // timeout result 0.
    return static_cast<int>(std::max<uint32_t>(deadline.Remaining(), 1));
}

// echo_ is cleared first so a failed Initialize never leaves an older echo finding behind.
int HayesModem::Initialize(SerialClient* client, const ModemProfile* profile) {
    echo_ = false;
    if (const int attached = Attach(client, profile); attached != SUCCESS) {
        return attached;
    }
    // The result of Reset is ignored; initialisation goes on regardless.
    Reset();
    // A positive setting has already waited after Reset. Otherwise, with no wait or with a wait
    // for the expected reply, the modem gets another 250 ms of quiet.
    if (replyWait_ <= 0) {
        const int idle = Idle(kAfterResetMs);
        if (idle < 0) {
            return idle;
        }
    }
    // Drops whatever the reset left in the input, so the read below sees only what follows the
    // init command.
    client_->FlushInput(0);
    if (const int sent = SendInitString(); sent != SUCCESS) {
        return sent;
    }
    // A modem that echoes sends the command back as it was typed.
    const int expected =
        static_cast<int>(std::strlen(profile_->commandPrefix) + std::strlen(profile_->initString));
    const int got = client_->ReadBuffer(command_, std::min(expected, kCommandSize - 1), kEchoWaitMs);
    if (got < 0) {
        return got;
    }
    // An empty init string cannot show an echo, so echo_ stays false for it.
    if (profile_->initString[0] != '\0' && std::strstr(command_, profile_->initString) != nullptr) {
        echo_ = true;
    }
    // ReadBuffer does not pass through ReadResponse's hook, so the bytes read here are given to
    // OnModemChar by hand.
    for (int i = 0; i < got; ++i) {
        OnModemChar(static_cast<unsigned char>(command_[i]));
    }
    return SUCCESS;
}

int HayesModem::Attach(SerialClient* client, const ModemProfile* profile) {
    if (client == nullptr) {
        return LINK_BAD_ARGUMENT;
    }
    client_ = client;
    // A null profile selects the built-in Hayes-compatible one, so profile_ is never null after a
    // successful Attach.
    profile_ = profile != nullptr ? profile : &HayesCompatibleProfile();
    return SUCCESS;
}

int HayesModem::SetDialMode(int mode) {
    if (mode != kPulseDial && mode != kToneDial) {
        return LINK_BAD_ARGUMENT;
    }
    dialMode_ = mode;
    // On success this returns the mode itself (9 or 10), not SUCCESS.
    return mode;
}

int HayesModem::Dial(const char* number) {
    if (number == nullptr || *number == '\0') {
        return LINK_BAD_ARGUMENT;
    }
    if (client_ == nullptr) {
        return LINK_NO_PORT_ATTACHED;
    }
    const char* prefix = dialMode_ == kPulseDial ? profile_->pulseDialPrefix : profile_->toneDialPrefix;
    if (*prefix == '\0') {
        return LINK_NOT_SUPPORTED;
    }
    char dial[kNumberSize];
    // The dial prefix plus the number must stay below kNumberSize. A 2-character prefix with a
    // 38-digit number gives length 40 and is refused.
    const int length = std::snprintf(dial, sizeof dial, "%s%s", prefix, number);
    if (length < 0 || length >= kNumberSize) {
        return LINK_BAD_ARGUMENT;
    }
    // The copy is skipped when Redial passes lastNumber_ itself. A number is remembered only after
    // the length check, so a refused number leaves the previous one for Redial.
    if (number != lastNumber_) {
        std::snprintf(lastNumber_, sizeof lastNumber_, "%s", number);
    }
    // SendRaw does not wait for a reply, because the outcome of a dial arrives much later.
    return SendRaw(dial, true);
}

// Before any successful Dial, lastNumber_ is empty and Dial returns LINK_BAD_ARGUMENT.
int HayesModem::Redial() { return Dial(lastNumber_); }

int HayesModem::HangUp() {
    if (client_ == nullptr) {
        return LINK_NO_PORT_ATTACHED;
    }
    // Any failure of the hang-up command, whether a write, a timeout or no expected reply, is
    // reported as LINK_NOT_SUPPORTED.
    if (SendCommand(profile_->hangUp, false) != SUCCESS) {
        return LINK_NOT_SUPPORTED;
    }
    if (const int idle = Idle(kCarrierSettleMs); idle < 0) {
        return idle;
    }
    // A line without modem lines reports DCD as unknown (2): only a carrier
    // known to be up means the hang-up failed.
    LineControl lines(*client_);
    return lines.Dcd() == 1 ? LINK_GENERAL_ERROR : SUCCESS;
}

// Only the profile is checked here; without a client, Transmit still returns
// LINK_NO_PORT_ATTACHED.
int HayesModem::Reset() { return profile_ ? SendCommand(profile_->reset, true) : LINK_NO_PORT_ATTACHED; }

int HayesModem::AutoAnswerOn() { return profile_ ? SendCommand(profile_->autoAnswerOn, true) : LINK_NO_PORT_ATTACHED; }

int HayesModem::AutoAnswerOff() {
    return profile_ ? SendCommand(profile_->autoAnswerOff, true) : LINK_NO_PORT_ATTACHED;
}

int HayesModem::SetRegister(int reg, int value) {
    if (profile_ == nullptr) {
        return LINK_NO_PORT_ATTACHED;
    }
    char text[512];
    // The profile's setRegister text is a printf format that takes the register and the value; a
    // result longer than command_ is refused by BuildCommand.
    std::snprintf(text, sizeof text, profile_->setRegister, reg, value);
    // Every failure of SendCommand is collapsed into LINK_GENERAL_ERROR.
    return SendCommand(text, true) == SUCCESS ? SUCCESS : LINK_GENERAL_ERROR;
}

const char* HayesModem::QueryRegister(int reg) {
    if (client_ == nullptr) {
        return nullptr;
    }
    // Stale input is flushed so that only this query's reply is read below.
    client_->FlushInput(0);
    char text[512];
    std::snprintf(text, sizeof text, profile_->queryRegister, reg);
    // The reply is the register's value, not the expected reply: the command
    // must not wait for that.
    const bool hadExpected = hasExpected_;
    hasExpected_ = false;
    const int sent = SendCommand(text, true);
    hasExpected_ = hadExpected;
    if (sent != SUCCESS) {
        return nullptr;
    }
    // The extra 200 ms is spent only when no positive fixed wait has already passed after the
    // command.
    if (replyWait_ <= 0 && Idle(kQueryWaitMs) < 0) {
        return nullptr;
    }
    // When the modem echoes, as many bytes are skipped as the composed command holds, stopping
    // early if the input runs dry.
    if (echo_) {
        const int echoed = static_cast<int>(std::strlen(command_));
        for (int i = 0; i < echoed && client_->ReadChar(0) >= 0; ++i) {
        }
    }
    const int got = client_->ReadBuffer(command_, kQueryReplySize, kQueryReadMs);
    if (got < 0) {
        return nullptr;
    }
    // The pointer points into command_, past any leading CR and LF, so the next command overwrites
    // it.
    return command_ + std::strspn(command_, "\r\n");
}

int HayesModem::SendInitString() {
    return profile_ ? SendCommand(profile_->initString, true) : LINK_NO_PORT_ATTACHED;
}

int HayesModem::EchoOn() { return profile_ ? SendCommand(profile_->echoOn, true) : LINK_NO_PORT_ATTACHED; }

int HayesModem::EchoOff() { return profile_ ? SendCommand(profile_->echoOff, true) : LINK_NO_PORT_ATTACHED; }

int HayesModem::Answer() { return profile_ ? SendRaw(profile_->answer, true) : LINK_NO_PORT_ATTACHED; }

int HayesModem::GoOnline() { return profile_ ? SendRaw(profile_->goOnline, true) : LINK_NO_PORT_ATTACHED; }

int HayesModem::OnHook() { return profile_ ? SendCommand(profile_->onHook, true) : LINK_NO_PORT_ATTACHED; }

int HayesModem::OffHook() { return profile_ ? SendCommand(profile_->offHook, true) : LINK_NO_PORT_ATTACHED; }

int HayesModem::NumericResults() {
    return profile_ ? SendCommand(profile_->numericReplies, true) : LINK_NO_PORT_ATTACHED;
}

int HayesModem::VerboseResults() {
    return profile_ ? SendCommand(profile_->verboseReplies, true) : LINK_NO_PORT_ATTACHED;
}

int HayesModem::IndexedCommand(const char* const* table, size_t entries, int index) {
    if (profile_ == nullptr) {
        return LINK_NO_PORT_ATTACHED;
    }
    // A null table is reached only with a null profile, which the check above already returned
    // for. For example, an index equal to entries or a blank entry gives LINK_BAD_ARGUMENT.
    if (index < 0 || static_cast<size_t>(index) >= entries || table[index] == nullptr || *table[index] == '\0') {
        return LINK_BAD_ARGUMENT;
    }
    return SendCommand(table[index], true);
}

int HayesModem::SpeakerMode(int index) {
    return IndexedCommand(profile_ ? profile_->speaker : nullptr, ModemProfile::kSpeakerCommands, index);
}

int HayesModem::ResultCodeSet(int index) {
    return IndexedCommand(profile_ ? profile_->resultCodes : nullptr, ModemProfile::kResultCodeCommands, index);
}
