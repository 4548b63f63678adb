/*
 * Runs the AT modem state machine. OnTerminalBytes routes each byte by state to the command-line
 * editor, to the dial abort or to the on-line data path. OnTick ends dials and completes the
 * escape once the guard silence has passed. RunLine normalises a command line and runs it one
 * command at a time through RunCommand; the two share a cursor into the line and a failure flag,
 * and a command that gives its own result stops the line. Dial and escape state carry over between
 * calls, and every reply goes through Reply and ReplyText, so Q, V, S3 and S4 shape them.
 */
#include "sim/AtModem.h"

#include <cctype>
#include <cstdio>

namespace {

// Longest command line kept; characters typed past it are still echoed but not stored.
constexpr size_t kLongestLine = 255;
// How long a digit takes to dial by pulses.
constexpr uint32_t kPulseDigitMs = 100;

// Signed difference between two ticks that holds across wrap-around: then 0xFFFFFFF0 and now 0x10
// give 32, and a deadline not yet reached gives a negative value.
int32_t Since(uint32_t then, uint32_t now) { return static_cast<int32_t>(now - then); }

// The number that follows a command letter; 0 when none does.
int ReadNumber(const std::string& line, size_t& at) {
    int value = 0;
    // Stops once the value reaches 100000. Any digits left over are then read as the next command,
    // which fails as unknown.
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) && value < 100000) {
        value = value * 10 + (line[at++] - '0');
    }
    return value;
}

bool IsDialCharacter(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == 'W' || c == '@' || c == '!' ||
           c == '*' || c == '#' || c == 'T' || c == 'P' || c == '-' || c == '(' || c == ')';
}

}  // namespace

AtModem::AtModem(AtModemOptions options, AtModemOutput& output) : options_(std::move(options)), output_(output) {
    FactorySettings();
}

// This code reads only S2, S3, S4, S5, S8 and S12; the other values are only stored and reported
// by Sn?. S12 = 50 gives a guard time of 50 * 20 = 1000 ms, and S8 = 2 adds 2000 ms for each
// comma.
void AtModem::FactorySettings() {
    registers_.fill(0);
    registers_[2] = '+';
    registers_[3] = '\r';
    registers_[4] = '\n';
    registers_[5] = '\b';
    registers_[6] = 2;
    registers_[7] = 50;
    registers_[8] = 2;
    registers_[9] = 6;
    registers_[10] = 14;
    registers_[11] = 95;
    registers_[12] = 50;
    echo_ = true;
    verbose_ = true;
    quiet_ = false;
    resultSet_ = 4;
    dtrHangsUp_ = true;
}

// Bytes are handled one at a time because a byte can change the state the next one is read in. A
// carriage return ending ATD moves to kDialling, and a byte during the dial moves back to
// kCommand.
void AtModem::OnTerminalBytes(const uint8_t* data, size_t length, uint32_t now) {
    for (size_t i = 0; i < length; ++i) {
        switch (state_) {
            case State::kCommand:
            case State::kOnlineCommand:
                CommandByte(data[i], now);
                break;
            // The aborting byte itself is neither echoed nor stored. Later bytes in the same call
            // go to command handling, since HangUp has set kCommand.
            case State::kDialling:
                // Any key abandons a dial.
                HangUp();
                Reply(ModemResult::kNoCarrier);
                break;
            case State::kOnline:
                OnlineByte(data[i], now);
                break;
        }
    }
}

void AtModem::OnRemoteBytes(const uint8_t* data, size_t length) {
    if (state_ == State::kOnline && length > 0) {
        output_.ToTerminal(std::string(reinterpret_cast<const char*>(data), length));
    }
}

// Nothing happens under &D0 or &D1, or when there is neither a call nor a dial. Otherwise an
// abandoned dial and a dropped call both answer NO CARRIER.
void AtModem::OnDtrDropped(uint32_t) {
    if (!dtrHangsUp_ || (!CarrierUp() && state_ != State::kDialling)) {
        return;
    }
    HangUp();
    Reply(ModemResult::kNoCarrier);
}

void AtModem::OnTick(uint32_t now) {
    // A dial ends on the first tick at or after dialEnd_, so its length is rounded up to the
    // caller's tick spacing.
    if (state_ == State::kDialling && Since(dialEnd_, now) >= 0) {
        EndDial();
    }
    const int32_t guard = registers_[12] * 20;
    // After the third escape character, a full guard time with no byte from the terminal must
    // pass. Any byte in that time goes through OnlineByte and resets the count.
    if (state_ == State::kOnline && escapeCount_ == 3 && Since(lastByteTick_, now) >= guard) {
        escapeCount_ = 0;
        state_ = State::kOnlineCommand;
        Reply(ModemResult::kOk);
    }
}

void AtModem::OnlineByte(uint8_t byte, uint32_t now) {
    const int32_t guard = registers_[12] * 20;
    const int32_t gap = Since(lastByteTick_, now);
    // With S12 = 50, data at 3000 ms followed by '+' at 5000, 5200 and 5400 ms gives a count of 3,
    // and command mode follows on the first tick at or after 6400 ms. A first '+' at 4500 ms would
    // start nothing.
    if (byte == registers_[2] && escapeCount_ == 0 && gap >= guard) {
        escapeCount_ = 1;
    } else if (byte == registers_[2] && escapeCount_ > 0 && escapeCount_ < 3 && gap < guard) {
        ++escapeCount_;
    } else {
        // A fourth '+', or any other byte, drops the escape in progress.
        escapeCount_ = 0;
    }
    lastByteTick_ = now;
    output_.ToRemote(std::string(1, static_cast<char>(byte)));
}

void AtModem::CommandByte(uint8_t byte, uint32_t now) {
    if (echo_) {
        output_.ToTerminal(std::string(1, static_cast<char>(byte)));
    }
    // The buffer is emptied before the line runs, so typing always resumes on an empty line.
    if (byte == registers_[3]) {
        const std::string line = line_;
        line_.clear();
        RunLine(line, now);
    } else if (byte == registers_[5]) {
        if (!line_.empty()) line_.pop_back();
    } else if (byte != registers_[4] && line_.size() < kLongestLine) {
        line_.push_back(static_cast<char>(byte));
    }
}

void AtModem::RunLine(const std::string& typed, uint32_t now) {
    std::string line;
    for (char c : typed) {
        if (c != ' ') line.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    // A line that does not start with AT gets no reply at all, not even ERROR.
    if (line.size() < 2 || line.compare(0, 2, "AT") != 0) {
        return;  // not a command line: modems ignore it
    }
    size_t at = 2;
    bool failed = false;
    // Commands run left to right until one fails, and those before it keep their effect:
    // "ATE0X9Q1" turns echo off, fails at X9, leaves Q unchanged and answers ERROR. A bare "AT"
    // answers OK.
    while (at < line.size() && !failed) {
        if (RunCommand(line, at, failed, now) == LineEnd::kStop) {
            return;  // the command gave its own result
        }
    }
    Reply(failed ? ModemResult::kError : ModemResult::kOk);
}

// Moves `at` past one command and its number. A fault only sets `failed`, so the line gets a
// single ERROR. kStop means the command has replied itself and the rest of the line is skipped.
AtModem::LineEnd AtModem::RunCommand(const std::string& line, size_t& at, bool& failed, uint32_t now) {
    const char command = line[at++];
    if (command == '&') {
        const char extended = at < line.size() ? line[at++] : '\0';
        const int value = ReadNumber(line, at);
        switch (extended) {
            case 'F': FactorySettings(); break;
            case 'C': break;
            // &D2 and above hang up when DTR drops; &D0 and &D1 both keep the call.
            case 'D': dtrHangsUp_ = value >= 2; break;
            default: failed = true; break;
        }
        return LineEnd::kGoOn;
    }
    switch (command) {
        case 'E': echo_ = ReadNumber(line, at) != 0; break;
        case 'V': verbose_ = ReadNumber(line, at) != 0; break;
        case 'Q': quiet_ = ReadNumber(line, at) != 0; break;
        case 'X': {
            const int set = ReadNumber(line, at);
            if (set > 7) failed = true; else resultSet_ = set;
            break;
        }
        case 'M':
        case 'L':
            if (ReadNumber(line, at) > 3) failed = true;
            break;
        case 'H':
            // H0 during a call drops the carrier without NO CARRIER, and the line then ends in OK.
            // H1, or H0 with no call, does nothing.
            if (ReadNumber(line, at) == 0 && CarrierUp()) HangUp();
            break;
        // The rest of the line is skipped, so nothing after Z can undo the reset; OK comes in the
        // factory verbose form.
        case 'Z':
            ReadNumber(line, at);
            if (CarrierUp()) HangUp();
            FactorySettings();
            Reply(ModemResult::kOk);
            return LineEnd::kStop;
        case 'I':
            ReadNumber(line, at);
            ReplyText("RQSIM AT MODEM");
            break;
        case 'S': {
            // With no number the register is S0. "S7=60" stores 60, "S7?" answers 060, and a bare
            // "S7" fails.
            const int reg = ReadNumber(line, at);
            if (reg > 255) {
                failed = true;
            } else if (at < line.size() && line[at] == '=') {
                ++at;
                const int value = ReadNumber(line, at);
                if (value > 255) failed = true; else registers_[static_cast<size_t>(reg)] = value;
            } else if (at < line.size() && line[at] == '?') {
                ++at;
                char text[8];
                std::snprintf(text, sizeof text, "%03d", registers_[static_cast<size_t>(reg)]);
                ReplyText(text);
            } else {
                failed = true;
            }
            break;
        }
        case 'O':
            ReadNumber(line, at);
            if (state_ == State::kOnlineCommand) {
                state_ = State::kOnline;
                // The silence restarts now, so a '+' typed right after O cannot begin an escape.
                lastByteTick_ = now;
                Reply(ModemResult::kConnect, options_.connectRate);
            } else {
                Reply(ModemResult::kNoCarrier);
            }
            return LineEnd::kStop;
        case 'A':
            // Nobody calls this modem.
            Reply(ModemResult::kNoCarrier);
            return LineEnd::kStop;
        case 'D':
            if (CarrierUp()) {
                failed = true;
                return LineEnd::kGoOn;
            }
            // Everything after D is the dial string, so no command can follow it on the same line.
            StartDial(line.substr(at), now);
            return LineEnd::kStop;
        default:
            failed = true;
            break;
    }
    return LineEnd::kGoOn;
}

// The dial time grows per comma and per pulse digit, and a 0 pulses ten times. With dialMs 2000,
// "P905" adds 900 + 1000 + 500 ms, for 4400 ms in all, while "T905" stays at 2000 ms.
void AtModem::StartDial(const std::string& dial, uint32_t now) {
    std::string number;
    uint32_t length = options_.dialMs;
    bool pulse = false;
    bool stay = false;
    for (size_t i = 0; i < dial.size(); ++i) {
        const char c = dial[i];
        // A semicolon anywhere but last fails the dial as an unknown character.
        if (c == ';' && i + 1 == dial.size()) {
            stay = true;
        } else if (!IsDialCharacter(c)) {
            Reply(ModemResult::kError);
            return;
        } else if (c == 'P' || c == 'T') {
            pulse = c == 'P';
        } else if (c == ',') {
            length += static_cast<uint32_t>(registers_[8]) * 1000;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            number.push_back(c);
            if (pulse) length += kPulseDigitMs * static_cast<uint32_t>(c == '0' ? 10 : c - '0');
        }
    }
    lastDial_ = dial;
    if (stay) {
        Reply(ModemResult::kOk);
        return;
    }
    // The semicolon case is checked first, so "ATD;" answers OK without dialling, while "ATDW"
    // answers ERROR.
    if (number.empty()) {
        Reply(ModemResult::kError);
        return;
    }
    dialNumber_ = number;
    dialEnd_ = now + length;
    state_ = State::kDialling;
}

void AtModem::EndDial() {
    const auto found = options_.outcomes.find(dialNumber_);
    // Outcomes are keyed by the digits alone, so "T555-1234" and "P5551234" reach the same entry.
    const ModemResult outcome = found != options_.outcomes.end() ? found->second : ModemResult::kConnect;
    state_ = State::kCommand;
    switch (outcome) {
        case ModemResult::kConnect:
            state_ = State::kOnline;
            escapeCount_ = 0;
            lastByteTick_ = dialEnd_;
            ++connections_;
            output_.Carrier(true);
            Reply(ModemResult::kConnect, resultSet_ == 0 ? 0 : options_.connectRate);
            break;
        case ModemResult::kBusy:
        case ModemResult::kNoAnswer:
            // BUSY and NO ANSWER need X3 or above, and NO DIALTONE needs X2 or X4 and above. So
            // BUSY under X2 reads NO CARRIER.
            Reply(resultSet_ >= 3 ? outcome : ModemResult::kNoCarrier);
            break;
        case ModemResult::kNoDialtone:
            Reply(resultSet_ == 2 || resultSet_ >= 4 ? outcome : ModemResult::kNoCarrier);
            break;
        default:
            Reply(ModemResult::kNoCarrier);
            break;
    }
}

void AtModem::HangUp() {
    // CarrierUp is read before the state changes, so Carrier(false) goes out only when a call was
    // up, never for an abandoned dial.
    const bool carrier = CarrierUp();
    state_ = State::kCommand;
    escapeCount_ = 0;
    if (carrier) {
        output_.Carrier(false);
    }
}

// Q1 also silences the CONNECT after a dial.
void AtModem::Reply(ModemResult result, long rate) {
    if (quiet_) {
        return;
    }
    if (verbose_) {
        ReplyText(VerboseModemReply(result, rate));
    } else {
        output_.ToTerminal(std::to_string(NumericModemReply(result, rate)) + static_cast<char>(registers_[3]));
    }
}

void AtModem::ReplyText(const std::string& text) {
    const std::string end{static_cast<char>(registers_[3]), static_cast<char>(registers_[4])};
    output_.ToTerminal(verbose_ ? end + text + end : text + end);
}
