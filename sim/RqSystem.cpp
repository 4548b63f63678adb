/*
 * Plays the RQ system's side of the line as a state machine. OnReceived routes each byte by state:
 * to the echo in LoadMode unless the image reader takes it, into command lines at the prompts, and
 * to the image reader in BootLoader. An accepted image leads through StartLoader, Greet and
 * OfferStart to Receiving, and OnUpdateReceived then schedules the verdict. Every delay is a Timer
 * set by After and run by OnTick. software_ outlives PowerOn, so a RESET after an erase or an
 * update starts elsewhere than the first start did.
 */
#include "sim/RqSystem.h"

#include <algorithm>
#include <cstdio>

#include "platform/Clock.h"
#include "sim/UpdateImage.h"

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kBackspace = 0x08;
// A line keeps only its first 80 characters; further printable bytes are dropped.
constexpr size_t kMaxCommandLine = 80;

constexpr const char* kPrompt = "\r\n>";
constexpr const char* kBootCommand = "wris oe-rwsg";
// "baud N" selects the rate with index N.
constexpr int kBaudCommandRates[] = {1200, 2400, 4800, 9600, 19200, 38400};
constexpr int kLoaderBaud = 115200;

// Pauses of the system's own, in milliseconds.
constexpr uint32_t kBreakAnswerMs = 10;     // from the break to "9600\r\n>"
constexpr uint32_t kBannerMs = 30;          // from the new rate to the boot banner
constexpr uint32_t kImageGapMs = 2000;      // a loader image that stalls this long is dropped
constexpr uint32_t kLoaderStartMs = 300;    // from the accepted image to the greeting
constexpr uint32_t kLoaderSwitchMs = 200;   // from the greeting to 115200
constexpr uint32_t kFarListeningMs = 100;   // the other side at 115200 this long before "CC"
constexpr uint32_t kStartCharsAfterImageMs = 6000;
constexpr uint32_t kReceiverStartMs = 500;  // from "CC" to the receiver's own start character

// How long `count` characters of 10 bits take at `baud`, rounded up, plus
// one millisecond, so that a change of rate does not cut them off.
uint32_t SendTimeMs(size_t count, int baud) {
    // Example: the echo "baud 3\r\n", 8 characters at 9600, gives (80000 + 9599) / 9600 = 9 ms,
    // plus 1 = 10 ms.
    return static_cast<uint32_t>((count * 10 * 1000 + baud - 1) / baud) + 1;
}

// True once `now` has reached `due`, judged by the signed TickDifference in the same way as the
// other elapsed-time checks.
bool Due(uint32_t due, uint32_t now) { return platform::TickDifference(due, now) >= 0; }

}  // namespace

const char* StateName(RqSimState state) {
    switch (state) {
        case RqSimState::Silent: return "silent";
        case RqSimState::LoadMode: return "load mode";
        case RqSimState::Running: return "running";
        case RqSimState::BootPrompt: return "boot prompt";
        case RqSimState::BootLoader: return "boot loader";
        case RqSimState::LoaderStarting: return "loader starting";
        case RqSimState::Receiving: return "receiving";
        case RqSimState::Programming: return "programming";
        case RqSimState::Finished: return "finished";
        case RqSimState::Failed: return "failed";
    }
    return "?";
}

RqSystem::RqSystem(const RqSimOptions& options, RqSystemOutput& output)
    : options_(options), output_(output), version_(options.version) {}

// The tick is unused. Timers, the command line, the echo count and the image reader start afresh,
// while software_ and version_ keep what an earlier reception did.
void RqSystem::PowerOn(uint32_t) {
    timers_.clear();
    offeringStart_ = false;
    commandLine_.clear();
    bytesSincePowerOn_ = 0;
    StartImageScan();
    if (options_.silent) {
        Enter(RqSimState::Silent);
        return;
    }
    switch (software_) {
        // Software that the loader replaced or erased sets the state and 9600, whatever the start
        // options say.
        case Software::Replaced:
            ChangeBaud(9600);
            Enter(RqSimState::Running);
            return;
        case Software::Erased:
            ChangeBaud(9600);
            Enter(options_.model == RqModel::Rq1600 ? RqSimState::LoadMode : RqSimState::BootPrompt);
            return;
        case Software::AsConfigured: break;
    }
    switch (options_.startState) {
        case RqStartState::LoadMode:
            ChangeBaud(9600);
            Enter(RqSimState::LoadMode);
            break;
        case RqStartState::Running:
            ChangeBaud(options_.promptBaud);
            Enter(RqSimState::Running);
            break;
        case RqStartState::BootLoader:
            ChangeBaud(options_.promptBaud);
            Enter(RqSimState::BootPrompt);
            break;
    }
}

void RqSystem::Enter(RqSimState state) {
    // Only a real change is reported, so entering the same state twice adds nothing to the
    // transcript.
    if (state_ != state) {
        state_ = state;
        output_.StateChanged(state);
    }
}

void RqSystem::ChangeBaud(int baud) {
    // baud_ starts at 9600, so a first ChangeBaud(9600) leaves the line untouched.
    if (baud_ != baud) {
        baud_ = baud;
        output_.SetBaud(baud);
    }
}

void RqSystem::After(uint32_t now, uint32_t delayMs, std::function<void(uint32_t)> action) {
    timers_.push_back({now + delayMs, std::move(action)});
}

void RqSystem::OnTick(uint32_t now) {
    // Timers may add timers; run the due ones in the order they were set.
    while (true) {
        // The action is moved out and its timer erased before it runs, and the search starts over
        // afterwards. An action may add timers and so invalidate iterators into timers_. A timer
        // set with no delay runs in this same call.
        auto due = std::find_if(timers_.begin(), timers_.end(), [now](const Timer& t) { return Due(t.due, now); });
        if (due == timers_.end()) {
            break;
        }
        auto action = std::move(due->action);
        timers_.erase(due);
        action(now);
    }
    // An image that has passed the magic but gets no byte for 2 s is dropped, and scanning starts
    // over.
    if (imagePhase_ != ImagePhase::Scan && platform::TickDifference(imageLastByte_, now) >= int32_t(kImageGapMs)) {
        RejectImage("INCOMPLETE");
    }
    // Polled on each tick, from the switch to 115200 until the start characters go out.
    if (offeringStart_) {
        OfferStart(now);
    }
}

void RqSystem::OnReceived(const uint8_t* data, size_t length, bool garbled, uint32_t now) {
    for (size_t i = 0; i < length; ++i) {
        const uint8_t byte = data[i];
        switch (state_) {
            case RqSimState::LoadMode: {
                // Counts every byte received in LoadMode, image bytes too, so echoFailAt counts
                // from power-on or RESET whatever the image reader takes.
                const uint32_t index = bytesSincePowerOn_++;
                if (TakeImageByte(byte, now)) {
                    break;
                }
                const bool fault = options_.echoFailAt >= 0 && index == uint32_t(options_.echoFailAt);
                // The faulty echo has every bit inverted: 0x41 comes back as 0xBE.
                output_.Send(std::string(1, static_cast<char>(fault ? byte ^ 0xFF : byte)));
                break;
            }
            case RqSimState::Running:
            case RqSimState::BootPrompt:
                if (!garbled) {
                    OnConsoleByte(byte, now);
                }
                break;
            case RqSimState::BootLoader: TakeImageByte(byte, now); break;
            default: break;
        }
    }
}

void RqSystem::OnBreak(uint32_t now) {
    if (state_ != RqSimState::Running && state_ != RqSimState::BootPrompt) {
        return;
    }
    // The rate drops to 9600 at once, and the answer follows 10 ms later at that rate. A partly
    // typed command is lost.
    commandLine_.clear();
    ChangeBaud(9600);
    After(now, kBreakAnswerMs, [this](uint32_t) { output_.Send(std::string("9600") + kPrompt); });
}

void RqSystem::OnConsoleByte(uint8_t byte, uint32_t now) {
    // Typed characters are not echoed; RunCommand echoes the whole line after CR.
    if (byte == kEscape) {
        commandLine_.clear();
        output_.Send(kPrompt);
    } else if (byte == kCarriageReturn) {
        std::string command;
        command.swap(commandLine_);
        RunCommand(command, now);
    } else if (byte == kBackspace) {
        if (!commandLine_.empty()) {
            commandLine_.pop_back();
        }
    } else if (byte >= 0x20 && byte < 0x7F && commandLine_.size() < kMaxCommandLine) {
        commandLine_ += static_cast<char>(byte);
    }
}

void RqSystem::RunCommand(const std::string& command, uint32_t now) {
    // An empty line gets a fresh prompt. An unknown command gets no reply at all.
    if (command.empty()) {
        output_.Send(kPrompt);
        return;
    }
    // Matches exactly "baud N" with N from 0 to 5. "baud 3" picks kBaudCommandRates[3] = 9600,
    // while "baud 6" or "baud 10" fall through as unknown.
    if (command.size() == 6 && command.starts_with("baud ") && command[5] >= '0' && command[5] <= '5') {
        const std::string echo = command + "\r\n";
        output_.Send(echo);
        const int rate = kBaudCommandRates[command[5] - '0'];
        const bool banner = state_ == RqSimState::BootPrompt;
        // The echo goes out at the old rate, so the switch waits until it has been sent. Whether a
        // banner follows is decided now, not when the timer runs.
        After(now, SendTimeMs(echo.size(), baud_), [this, rate, banner](uint32_t at) {
            ChangeBaud(rate);
            if (banner) {
                After(at, kBannerMs, [this](uint32_t) { EnterBootLoader(); });
            }
        });
        return;
    }
    if (command == "inform" && state_ == RqSimState::Running) {
        output_.Send(command + "\r\n" + IdentityReply());
        return;
    }
    if (command == kBootCommand) {
        output_.Send(command + "\r\n");
        EnterBootLoader();
    }
}

std::string RqSystem::IdentityReply() const {
    // Counted from the echo "inform\r\n": the model stands at offset 54, the
    // RQ2600's generation character at 64, and the version behind one more
    // character, ended by a NUL.
    std::string model = options_.identityModel.empty() ? ModelName(options_.model) : options_.identityModel;
    // resize pads a short model name with spaces or cuts a long one to six characters, which keeps
    // the later offsets fixed.
    model.resize(6, ' ');
    std::string reply = "RQ-Series Key Telephone System\r\nModel/Issue:  " + model + " SW:";
    // Other models have no generation character, so their space stands at offset 64.
    if (options_.model == RqModel::Rq2600) {
        reply += options_.generation;
    }
    reply += ' ';
    reply += version_;
    reply += '\0';
    reply += "\r\nCabinets: 1  Stations: 16  Lines: 6";
    reply += kPrompt;
    return reply;
}

void RqSystem::EnterBootLoader() {
    StartImageScan();
    output_.Send(std::string("Boot Loader V00.00-") + ModelName(options_.model) + " PGM\r\n");
    Enter(RqSimState::BootLoader);
}

void RqSystem::StartImageScan() {
    imagePhase_ = ImagePhase::Scan;
    magicMatched_ = 0;
    imageHeader_.clear();
    imageBody_.clear();
}

bool RqSystem::TakeImageByte(uint8_t byte, uint32_t now) {
    switch (imagePhase_) {
        case ImagePhase::Scan:
            // A mismatch restarts the match at 1 when the byte equals the magic's first byte, and
            // at 0 otherwise.
            if (byte == kLoaderMagic[magicMatched_]) {
                ++magicMatched_;
            } else {
                magicMatched_ = byte == kLoaderMagic[0] ? 1 : 0;
            }
            // imageStart_ marks the first byte of a possible magic; OfferStart times its 6 s
            // fallback from it.
            if (magicMatched_ == 1) {
                imageStart_ = now;
            }
            // Bytes of an unfinished magic return false, so LoadMode still echoes them. The byte
            // that completes the magic is taken.
            if (magicMatched_ < kLoaderMagic.size()) {
                return false;
            }
            // The header buffer begins with the magic, so kLoaderHeaderSize counts the magic bytes
            // too.
            imageHeader_.assign(kLoaderMagic.begin(), kLoaderMagic.end());
            imagePhase_ = ImagePhase::Header;
            break;
        case ImagePhase::Header:
            imageHeader_.push_back(byte);
            if (imageHeader_.size() == kLoaderHeaderSize) {
                auto header = ParseLoaderHeader(imageHeader_.data());
                if (!header) {
                    RejectImage("HEADER");
                    return true;
                }
                loaderHeader_ = *header;
                imagePhase_ = ImagePhase::Body;
            }
            break;
        case ImagePhase::Body: imageBody_.push_back(byte); break;
    }
    imageLastByte_ = now;
    // This is also checked right after the header completes, so a header giving a body length of 0
    // is judged at once.
    if (imagePhase_ == ImagePhase::Body && imageBody_.size() == loaderHeader_.bodyLength) {
        const std::string refusal = CheckLoaderBody(loaderHeader_, imageBody_, options_.model);
        if (!refusal.empty()) {
            // A rejection returns to scanning in the same state, LoadMode or BootLoader.
            RejectImage(refusal);
        } else {
            StartLoader(now);
        }
    }
    return true;
}

void RqSystem::RejectImage(const std::string& reason) {
    StartImageScan();
    output_.Send("Loader rejected: " + reason + "\r\n");
}

void RqSystem::StartLoader(uint32_t now) {
    StartImageScan();
    Enter(RqSimState::LoaderStarting);
    // With loaderSilent no greeting is set, so the system stays in LoaderStarting until RESET.
    if (!options_.loaderSilent) {
        After(now, kLoaderStartMs, [this](uint32_t at) { Greet(at); });
    }
}

void RqSystem::Greet(uint32_t now) {
    char memory[8];
    // Four digits: 512 KB gives "0512". The % 10000 keeps a larger model default to four digits.
    std::snprintf(memory, sizeof memory, "%04u", options_.MemoryKb() % 10000);
    output_.Send(std::string("Program Loader ") + memory + " KB, line speed 115200\r\n");
    // The greeting goes out at the current rate, so the switch to 115200 waits for its sending
    // time plus 200 ms: 51 + 200 = 251 ms at 9600.
    const uint32_t greeting = SendTimeMs(48, baud_);
    After(now, greeting + kLoaderSwitchMs, [this](uint32_t) {
        ChangeBaud(kLoaderBaud);
        offeringStart_ = !options_.loaderNoStart;
        farListening_ = false;
    });
}

void RqSystem::OfferStart(uint32_t now) {
    const uint32_t far = output_.FarBaud();
    // The other side must stay at 115200 without a break for 100 ms; any other rate restarts the
    // wait.
    if (far == uint32_t(kLoaderBaud) && !farListening_) {
        farListening_ = true;
        farListeningSince_ = now;
    } else if (far != uint32_t(kLoaderBaud)) {
        farListening_ = false;
    }
    const bool heard = farListening_ && platform::TickDifference(farListeningSince_, now) >= int32_t(kFarListeningMs);
    // The fallback applies only when the far rate is unknown. A known rate other than 115200 makes
    // the system keep waiting.
    const bool blind = far == 0 && platform::TickDifference(imageStart_, now) >= int32_t(kStartCharsAfterImageMs);
    if (!heard && !blind) {
        return;
    }
    offeringStart_ = false;
    output_.Send("CC");
    After(now, kReceiverStartMs, [this](uint32_t) {
        // From here on the old software counts as erased, so a RESET during or after a failed
        // reception takes the erased path of PowerOn.
        software_ = Software::Erased;
        Enter(RqSimState::Receiving);
    });
}

void RqSystem::OnUpdateReceived(int status, const std::vector<uint8_t>& received, uint32_t now) {
    // A result that arrives after a RESET, or in any other state, is ignored.
    if (state_ != RqSimState::Receiving) {
        return;
    }
    if (status != 0) {
        Enter(RqSimState::Failed);
        return;
    }
    Enter(RqSimState::Programming);
    // The received bytes are copied into the timer. programMs later the verdict is computed
    // against the memory in bytes, MemoryKb() * 1000.
    After(now, options_.programMs, [this, received](uint32_t) {
        const std::string verdict = UpdateVerdict(received, options_.model, options_.MemoryKb() * 1000);
        // Only an "OK" verdict replaces the software and takes the new version from the file.
        if (verdict == "OK") {
            software_ = Software::Replaced;
            version_ = UpdateVersion(received);
        }
        if (!options_.noVerdict) {
            // A verdict set in the options changes only the text sent, not whether the software
            // was replaced. With noVerdict nothing is sent, and lastVerdict_ keeps its old text.
            lastVerdict_ = options_.verdict.value_or(verdict);
            output_.Send("load " + lastVerdict_ + "\r\n");
        }
        Enter(RqSimState::Finished);
    });
}
