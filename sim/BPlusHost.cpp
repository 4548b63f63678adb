/*
 * Plays the host end of a B+ file transfer behind a small command prompt. OnReceived routes
 * incoming bytes by phase: to the prompt's line editor, to the reader of the answer to the opening
 * ENQ, or, once packets flow, to the packet reader, whose events drive OnLineBytes and OnPacket. A
 * transfer moves from the enquiry through the parameter exchange and the transfer request to
 * sending a window of data packets or storing the terminal's. It then pauses in kClosing before
 * the prompt returns, while OnTick, fed the caller's time, repeats ENQs and recovers lost
 * acknowledgements. Host and terminal packets advance one shared sequence_, and the options can
 * lose, damage, refuse or ignore one chosen packet per transfer, each noted in log_.
 */
#include "sim/BPlusHost.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "platform/Clock.h"
#include "xfer/BPlus.h"
#include "xfer/BPlusPacket.h"
#include "xfer/BPlusParameters.h"
#include "xfer/TransferNames.h"

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7F;
// Printable characters past this length are neither stored nor echoed.
constexpr size_t kMaxCommandLine = 200;
// The largest packet either side sends, the type byte included.
constexpr int kCapacity = BPlus::kSendBufferSize;

// The first ENQ goes with the request and nine more follow on timeouts; the tenth timeout ends the
// transfer.
constexpr int kEnquiryTries = 10;
// Timeouts in a row without progress; the eleventh ends the transfer. ENQs and resends alternate,
// and each counts as one.
constexpr int kRecoveryTries = 10;
// A terminal that sends nothing for this long during an upload has gone.
constexpr uint32_t kQuietLimitMs = 60000;
// After a transfer, the terminal's last bytes are let pass for this long.
constexpr uint32_t kClosingMs = 1000;

bool Elapsed(uint32_t since, uint32_t now, uint32_t ms) {
    // The difference is compared as a signed value, so a `now` earlier than `since` never counts
    // as elapsed.
    return platform::TickDifference(since, now) >= static_cast<int32_t>(ms);
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The value of a wire byte after line damage: changed, but never into a
// byte that would end or mask the packet early.
uint8_t Damaged(uint8_t byte) {
    // Flips bit 0, then 1, then 2, and takes the first result that is not DLE, ETX, ENQ or NAK.
    // Bit 6 is flipped only when all three of those collide.
    for (uint8_t flip : {0x01, 0x02, 0x04}) {
        const uint8_t changed = byte ^ flip;
        if (changed != kBPlusDle && changed != kBPlusEtx && changed != kBPlusEnq && changed != kBPlusNak) {
            return changed;
        }
    }
    return static_cast<uint8_t>(byte ^ 0x40);
}

}  // namespace

// Returns an empty string when the options can be used, and otherwise the first problem as a
// sentence for the user. A filesystem error while checking counts as no folder.
std::string CheckOptions(const BPlusHostOptions& options) {
    if (options.window < 1 || options.window > 5) {
        return "the host's window must hold 1 to 5 packets";
    }
    if (options.parameterLength < 1 || options.parameterLength > kBPlusParameterLength) {
        return "the host's parameter packet has 1 to 18 bytes";
    }
    if (options.blockCount < 1 || options.blockCount > 8) {
        return "the block count is 1 to 8 (128 to 1024 bytes)";
    }
    if (options.checkMethod >= kBPlusCheckMethods) {
        return "the check method is 0 to 3";
    }
    std::error_code error;
    if (!std::filesystem::is_directory(options.folder, error)) {
        return "no folder " + options.folder;
    }
    return {};
}

BPlusHost::BPlusHost(BPlusHostOptions options, Sender send)
    : options_(std::move(options)), send_(std::move(send)), storage_(kCapacity), reader_(storage_.data(), kCapacity) {}

void BPlusHost::Say(const std::string& text) { send_(text); }

void BPlusHost::Prompt() { Say("\r\n> "); }

void BPlusHost::Start(uint32_t) {
    Say("B+ host ready, files in " + options_.folder +
        "\r\nCommands: DIR, DOWNLOAD name (host to you), UPLOAD name (you to host), HELP");
    Prompt();
}

std::string BPlusHost::FolderPath(const std::string& name) const {
    // An empty result means SafeReceivedName refused the name; Request then reports that instead
    // of opening anything.
    const std::string safe = SafeReceivedName(name, true);
    return safe.empty() ? std::string() : options_.folder + "/" + safe;
}

// ---- The command line -----------------------------------------------------

void BPlusHost::OnPromptByte(uint8_t byte, uint32_t now) {
    if (byte == kCarriageReturn) {
        std::string line;
        // The line is swapped out before it runs, so the buffer is empty whatever the command
        // does.
        line.swap(commandLine_);
        Say("\r\n");
        RunCommand(line, now);
    } else if (byte == kBackspace || byte == kDelete) {
        // Erases the character on screen with back, blank, back; on an empty line nothing is
        // echoed.
        if (!commandLine_.empty()) {
            commandLine_.pop_back();
            Say("\b \b");
        }
    } else if (byte >= 0x20 && byte < 0x7F && commandLine_.size() < kMaxCommandLine) {
        commandLine_ += static_cast<char>(byte);
        Say(std::string(1, static_cast<char>(byte)));
    }
}

void BPlusHost::RunCommand(const std::string& line, uint32_t now) {
    std::istringstream words(line);
    std::string command;
    // The first word, upper-cased, is the command. The rest after leading blanks is the name as
    // typed, spaces and case kept, so "upload My File.txt" names "My File.txt".
    words >> command;
    std::string name;
    std::getline(words >> std::ws, name);
    command = Upper(command);
    if (command.empty()) {
        Prompt();
    } else if (command == "HELP") {
        Say("DIR                the files of the host\r\n"
            "DOWNLOAD name      the host sends a file to you (B+)\r\n"
            "UPLOAD name        you send a file to the host (B+)");
        Prompt();
    } else if (command == "DIR") {
        std::vector<std::string> lines;
        std::error_code error;
        // Errors land in `error` instead of being thrown, so an unreadable folder lists nothing
        // and unreadable entries are skipped.
        for (const auto& entry : std::filesystem::directory_iterator(options_.folder, error)) {
            if (entry.is_regular_file(error)) {
                lines.push_back(entry.path().filename().string() + "  " + std::to_string(entry.file_size(error)));
            }
        }
        std::sort(lines.begin(), lines.end());
        for (const auto& entry : lines) {
            Say(entry + "\r\n");
        }
        Say(std::to_string(lines.size()) + " files");
        Prompt();
    } else if ((command == "DOWNLOAD" || command == "UPLOAD") && !name.empty()) {
        Request(command == "DOWNLOAD" ? Direction::kDownload : Direction::kUpload, name, now);
    } else {
        Say("What? Type HELP for the commands.");
        Prompt();
    }
}

// Returns false only while a transfer is running. A refused name or a missing file is answered at
// the prompt and still returns true.
bool BPlusHost::Request(Direction direction, const std::string& name, uint32_t now) {
    if (phase_ != Phase::kPrompt) {
        return false;
    }
    const std::string path = FolderPath(name);
    if (path.empty()) {
        Say("That name cannot be used here.");
        Prompt();
        return true;
    }
    content_.clear();
    // A download reads the whole file into content_ before the first ENQ. An upload starts with
    // content_ empty and collects the terminal's data in it.
    if (direction == Direction::kDownload) {
        std::ifstream in(path, std::ios::binary);
        if (!in || std::filesystem::is_directory(path)) {
            Say("No file " + name + " here.");
            Prompt();
            return true;
        }
        content_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    direction_ = direction;
    name_ = name;
    offset_ = 0;
    dataPackets_ = 0;
    completeQueued_ = false;
    deaf_ = false;
    // Each injected fault fires at most once per transfer, guarded by these flags.
    lost_ = damaged_ = naked_ = deafened_ = false;
    phase_ = Phase::kEnquiring;
    answer_.clear();
    attempts_ = 0;
    lastProgress_ = now;
    Say(std::string(1, static_cast<char>(kBPlusEnq)));
    return true;
}

// ---- The line ---------------------------------------------------------------

void BPlusHost::OnReceived(const uint8_t* data, size_t length, uint32_t now) {
    size_t at = 0;
    while (at < length) {
        switch (phase_) {
            // Prompt and enquiry bytes are taken one at a time because each can change the phase,
            // and in kClosing the rest of the chunk is dropped. Other phases pass the remainder to
            // the packet reader, which reports how many bytes it used, so one chunk can carry
            // several packets.
            case Phase::kPrompt: OnPromptByte(data[at++], now); break;
            case Phase::kEnquiring: OnEnquiryAnswer(data[at++], now); break;
            case Phase::kClosing: at = length; break;
            default: {
                size_t used = 0;
                OnLineBytes(data + at, length - at, used, now);
                at += used;
                break;
            }
        }
    }
}

void BPlusHost::OnEnquiryAnswer(uint8_t byte, uint32_t now) {
    answer_ += static_cast<char>(byte);
    static const std::string kAnswered = {static_cast<char>(kBPlusDle), '0'};
    static const std::string kSpeaksBPlus = {static_cast<char>(kBPlusDle), '+', '+'};
    // Bytes collect until the answer ends in DLE '0'. Only then is it searched for DLE '+' '+',
    // which may sit anywhere before that; an answer without it ends the transfer at once.
    if (!answer_.ends_with(kAnswered)) {
        return;
    }
    if (answer_.find(kSpeaksBPlus) == std::string::npos) {
        EndTransfer(false, "Your terminal does not speak B+.", now);
        return;
    }
    StartParameters(now);
}

void BPlusHost::StartParameters(uint32_t now) {
    phase_ = Phase::kParameters;
    // The sequence starts at 0, so the parameter packet queued below goes out as 1.
    sequence_ = 0;
    lastTaken_ = 0;
    window_.clear();
    nakHeard_ = false;
    enquiryOpen_ = false;
    attempts_ = 0;
    lastProgress_ = now;
    // Nothing is agreed yet, so the exchange runs with BPLUS_CHECKSUM and BPLUS_QUOTE_ALL;
    // AdoptParameters replaces both.
    method_ = BPLUS_CHECKSUM;
    quoteTable_.Reset();
    for (uint8_t code : options_.quoted) {
        quoteTable_.Add(code);
    }
    quotingMode_ = BPLUS_QUOTE_ALL;
    reader_.Configure(method_, kCapacity, false);
    reader_.Begin(false);

    BPlusParameters offer;
    offer.windowSend = options_.windowSend;
    offer.windowReceive = options_.windowReceive;
    offer.blockCount = options_.blockCount;
    offer.checkMethod = options_.checkMethod;
    offer.quoteLevel = static_cast<uint8_t>(quoteTable_.LevelCode());
    quoteTable_.WriteMasks(offer.masks);
    offer.downloadResume = options_.downloadResume;
    uint8_t packet[kBPlusParameterLength];
    offer.Write(packet);
    // What the terminal reads of a short packet is what counts.
    offer_ = BPlusParameters::Read(packet, options_.parameterLength);
    // Only parameterLength bytes are sent, and number 0 keeps the fault options off this packet.
    Queue(std::string(reinterpret_cast<const char*>(packet), static_cast<size_t>(options_.parameterLength)), 0);
}

void BPlusHost::OnLineBytes(const uint8_t* data, size_t length, size_t& used, uint32_t now) {
    using Event = BPlusPacketReader::Event;
    switch (reader_.Feed(data, length, used)) {
        case Event::kAck:
            // While deaf, ACKs, NAKs and packets are all ignored. Only an ENQ ends deafness, and
            // it is answered with the last digit taken.
            if (!deaf_) {
                OnAck(reader_.Digit(), now);
            }
            break;
        case Event::kNak:
            // One NAK makes everything unacknowledged go again; the NAKs the
            // terminal sent for the rest of the same burst are stale.
            if (!deaf_ && !nakHeard_ && !window_.empty()) {
                nakHeard_ = true;
                log_.push_back("NAK: " + std::to_string(window_.size()) + " packets again");
                ResendWindow();
            }
            break;
        case Event::kEnquiry:
            if (deaf_) {
                deaf_ = false;
                log_.push_back("ENQ: hearing again");
            }
            lastProgress_ = now;
            SendAck(lastTaken_);
            break;
        case Event::kWait: lastProgress_ = now; break;
        case Event::kPacket:
            if (!deaf_) {
                OnPacket(now);
            }
            break;
        case Event::kBadCheck:
        // A damaged or overlong packet, or a stray ETX, draws a NAK so that the terminal sends
        // again. SendNak stays silent while deaf.
        case Event::kBadChecksum: SendNak("bad check"); break;
        case Event::kOverflow: SendNak("packet too long"); break;
        case Event::kEarlyEtx: SendNak("stray ETX"); break;
        default: break;
    }
}

void BPlusHost::SendNak(const char* why) {
    if (deaf_) {
        return;
    }
    log_.push_back(std::string("NAK sent: ") + why);
    Say(std::string(1, static_cast<char>(kBPlusNak)));
}

// The digit travels as its ASCII character, so digit 3 goes as DLE '3'.
void BPlusHost::SendAck(int digit) { Say({static_cast<char>(kBPlusDle), static_cast<char>('0' + digit)}); }

void BPlusHost::OnPacket(uint32_t now) {
    const int digit = reader_.Digit();
    const uint8_t* data = reader_.Data();
    const int length = reader_.Length();
    const uint8_t type = length > 0 ? data[0] : 0;
    const uint8_t command = length > 1 ? data[1] : 0;
    // The expected digit follows the shared sequence_, which the host's own packets also advance:
    // after the host sent 4, the terminal's next must be 5. A failure packet is accepted out of
    // order, and a repeat of the last digit is acknowledged again but not used.
    if (digit != (sequence_ + 1) % kBPlusSequenceModulus && type != kBPlusFailure) {
        if (digit == lastTaken_) {
            SendAck(digit);  // our acknowledgement went astray
        } else {
            SendNak("out of sequence");
        }
        return;
    }
    const bool upload = phase_ == Phase::kReceiving && type == kBPlusData;
    // Data packets are counted from 1. With nakPacket 3, the third is NAKed once and taken when it
    // comes again. With deafFrom 3, that packet and everything after it are ignored until an ENQ.
    if (upload && dataPackets_ + 1 == options_.nakPacket && !naked_) {
        naked_ = true;
        SendNak("as if damaged");
        return;
    }
    if (upload && dataPackets_ + 1 == options_.deafFrom && !deafened_) {
        deafened_ = deaf_ = true;
        log_.push_back("deaf from packet " + std::to_string(dataPackets_ + 1));
        return;
    }
    if (digit >= 0 && digit < kBPlusSequenceModulus) {
        // The terminal's digit becomes the shared sequence, so the host's next packet follows it.
        sequence_ = lastTaken_ = digit;
    }
    lastProgress_ = now;
    attempts_ = 0;
    if (type == kBPlusFailure) {
        SendAck(lastTaken_);
        // The text shown is the packet's whole data, its type byte included.
        const std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        EndTransfer(false, "Your terminal ended the transfer (" + text + ").", now);
        return;
    }
    // A packet of the terminal's answers whatever the host sent before it.
    window_.clear();
    // The parameters are acknowledged and adopted before the transfer request is queued, so the
    // request already uses the agreed settings. It holds D or U for the direction, then B, then
    // the name as typed.
    if (phase_ == Phase::kParameters && type == kBPlusParameters) {
        SendAck(digit);
        AdoptParameters();
        phase_ = Phase::kRequest;
        std::string request = {static_cast<char>(kBPlusTransfer),
                               direction_ == Direction::kDownload ? 'D' : 'U', 'B'};
        Queue(request + name_, 0);
        return;
    }
    if (phase_ == Phase::kRequest && type == kBPlusTransfer && command == 'r') {
        SendAck(digit);
        OnResumeOffer(now);
        return;
    }
    if (upload) {
        // failAt stops the upload at that packet instead of storing it.
        if (dataPackets_ + 1 == options_.failAt) {
            SendFailure('A', "The host stopped the upload.", now);
            return;
        }
        ++dataPackets_;
        SendAck(digit);
        content_.append(reinterpret_cast<const char*>(data + 1), static_cast<size_t>(length - 1));
        return;
    }
    if (phase_ == Phase::kReceiving && type == kBPlusTransfer && command == 'C') {
        // The end is acknowledged once the file is stored; a file that
        // cannot be stored fails the upload instead.
        std::ofstream out(FolderPath(name_), std::ios::binary | std::ios::trunc);
        out << content_;
        out.close();
        if (!out) {
            SendFailure('I', "The host could not write the file.", now);
            return;
        }
        SendAck(digit);
        EndTransfer(true, "Upload complete.", now);
        return;
    }
    // Anything else, such as a data packet while the host is sending, is acknowledged and then
    // refused with an N failure packet.
    SendAck(digit);
    SendFailure('N', "Unexpected packet.", now);
}

void BPlusHost::AdoptParameters() {
    // Agree gives the check method and packet size. The terminal's quote masks are merged only
    // from a full-length packet; a shorter one leaves the host's table alone. From here on,
    // packets are quoted by table and read with the agreed method.
    const BPlusParameters theirs = BPlusParameters::Read(reader_.Data(), reader_.Length());
    const BPlusParameters agreed = Agree(offer_, theirs);
    method_ = agreed.checkMethod;
    packetSize_ = BPlusPacketSize(agreed.blockCount);
    if (reader_.Length() >= kBPlusParameterLength) {
        quoteTable_.MergeMasks(theirs.masks);
    }
    quotingMode_ = BPLUS_QUOTE_BY_TABLE;
    reader_.Configure(method_, kCapacity, false);
    log_.push_back("agreed: method " + std::to_string(method_) + ", packets of " + std::to_string(packetSize_) +
                   ", resume " + std::to_string(agreed.downloadResume));
}

void BPlusHost::OnResumeOffer(uint32_t now) {
    long size = -1;
    long check = -1;
    // Parses "size check" after the type and command bytes; a number that is missing stays -1,
    // which refuses. For a 4096-byte file, size 1000 with a matching check over its first 1000
    // bytes starts the data at byte 1000.
    const std::string text(reinterpret_cast<const char*>(reader_.Data()) + 2,
                           static_cast<size_t>(std::max(reader_.Length() - 2, 0)));
    std::sscanf(text.c_str(), "%ld %ld", &size, &check);
    bool matches = size >= 0 && static_cast<size_t>(size) <= content_.size();
    if (matches) {
        BPlusCheck ours;
        ours.Start(ResumeCheckMethod(method_));
        for (long i = 0; i < size; ++i) {
            ours.Fold(static_cast<uint8_t>(content_[static_cast<size_t>(i)]));
        }
        matches = static_cast<long>(ours.Value()) == check;
    }
    if (matches) {
        offset_ = static_cast<size_t>(size);
        log_.push_back("resume at " + std::to_string(size));
    } else {
        offset_ = 0;
        log_.push_back("resume refused");
        // The refusal is queued ahead of the data, which then starts at byte 0.
        Queue({static_cast<char>(kBPlusTransfer), 'f'}, 0);
    }
    StartData(now);
}

void BPlusHost::OnAck(int digit, uint32_t now) {
    const bool answered = enquiryOpen_;
    enquiryOpen_ = false;
    nakHeard_ = false;
    lastProgress_ = now;
    attempts_ = 0;
    // Acknowledgement is cumulative: the newest packet with this digit and every packet queued
    // before it leave the window. A digit that matches none still counts as progress.
    for (size_t k = window_.size(); k-- > 0;) {
        if (window_[k].sequence == digit) {
            window_.erase(window_.begin(), window_.begin() + static_cast<long>(k) + 1);
            break;
        }
    }
    // An ACK that answers the host's ENQ names the last packet the terminal holds, so whatever
    // remains in the window goes again.
    if (answered && !window_.empty()) {
        // The answer to our ENQ names the last packet the terminal has.
        log_.push_back("ENQ answered: " + std::to_string(window_.size()) + " packets again");
        ResendWindow();
    }
    if (phase_ == Phase::kSending) {
        FillWindow(now);
    } else if (phase_ == Phase::kRequest && window_.empty()) {
        if (direction_ == Direction::kDownload) {
            StartData(now);
        } else {
            phase_ = Phase::kReceiving;
        }
    }
}

void BPlusHost::StartData(uint32_t now) {
    phase_ = Phase::kSending;
    FillWindow(now);
}

void BPlusHost::FillWindow(uint32_t now) {
    // Each data packet holds packetSize_ - 1 bytes after its type byte. If packetSize_ were 513, a
    // 1300-byte file would go as 512, 512 and 276 bytes, followed by the complete packet once the
    // window has room.
    const size_t chunk = static_cast<size_t>(packetSize_ - 1);
    while (static_cast<int>(window_.size()) < options_.window && offset_ < content_.size()) {
        // Checked before the packet is built, so the download stops after packets 1 to failAt - 1.
        if (dataPackets_ + 1 == options_.failAt) {
            SendFailure('A', "The host stopped the download.", now);
            return;
        }
        const std::string piece = content_.substr(offset_, chunk);
        offset_ += piece.size();
        Queue(static_cast<char>(kBPlusData) + piece, ++dataPackets_);
    }
    if (offset_ >= content_.size() && !completeQueued_ && static_cast<int>(window_.size()) < options_.window) {
        completeQueued_ = true;
        Queue({static_cast<char>(kBPlusTransfer), 'C'}, 0);
    }
    // Complete only once everything is acknowledged, the complete packet included. An empty file
    // sends just that packet.
    if (completeQueued_ && window_.empty()) {
        EndTransfer(true, "Download complete.", now);
    }
}

void BPlusHost::Queue(const std::string& data, int number) {
    // Host and terminal packets both advance this counter, which wraps at kBPlusSequenceModulus.
    // `number` is the data packet count, and 0 marks any other packet.
    sequence_ = (sequence_ + 1) % kBPlusSequenceModulus;
    window_.push_back({sequence_, data, number});
    Transmit(window_.back());
}

void BPlusHost::Transmit(Sent& packet) {
    // The packet is encoded anew on every send with the current method and quoting.
    std::vector<uint8_t> wire(static_cast<size_t>(BPlusWireCapacity(static_cast<int>(packet.data.size()))));
    const BPlusEncoding encoding{method_, quotingMode_, &quoteTable_};
    const int size = EncodeBPlusPacket(packet.sequence, reinterpret_cast<const uint8_t*>(packet.data.data()),
                                       static_cast<int>(packet.data.size()), encoding, wire.data());
    wire.resize(static_cast<size_t>(size));
    // Only the first send is lost; because lost_ is now set, later resends get through. Damage
    // likewise touches one send, changing its last encoded byte.
    if (packet.number != 0 && packet.number == options_.losePacket && !lost_) {
        lost_ = true;
        log_.push_back("lost packet " + std::to_string(packet.number));
        return;
    }
    if (packet.number != 0 && packet.number == options_.damagePacket && !damaged_) {
        damaged_ = true;
        log_.push_back("damaged packet " + std::to_string(packet.number));
        wire.back() = Damaged(wire.back());
    }
    send_(std::string(wire.begin(), wire.end()));
}

void BPlusHost::ResendWindow() {
    // Resends the whole window, oldest first.
    for (Sent& packet : window_) {
        Transmit(packet);
    }
}

void BPlusHost::SendFailure(char reason, const std::string& text, uint32_t now) {
    // Sent only once: EndTransfer clears the window straight away, so the packet is never resent
    // and its ACK is not awaited.
    Queue(std::string{static_cast<char>(kBPlusFailure), reason, ' '} + text, 0);
    EndTransfer(false, text, now);
}

// The outcome is shown by OnTick kClosingMs after now; bytes that arrive meanwhile are dropped by
// OnReceived.
void BPlusHost::EndTransfer(bool success, const std::string& outcome, uint32_t now) {
    (success ? completed_ : failed_) += 1;
    lastOutcome_ = outcome;
    log_.push_back(outcome);
    window_.clear();
    deaf_ = false;
    content_.clear();
    closingText_ = outcome;
    phase_ = Phase::kClosing;
    lastProgress_ = now;
}

// ---- Time -------------------------------------------------------------------

void BPlusHost::OnTick(uint32_t now) {
    switch (phase_) {
        case Phase::kPrompt: break;
        case Phase::kClosing:
            if (Elapsed(lastProgress_, now, kClosingMs)) {
                phase_ = Phase::kPrompt;
                Say("\r\n" + closingText_);
                Prompt();
            }
            break;
        case Phase::kEnquiring:
            if (Elapsed(lastProgress_, now, options_.enquiryTimeoutMs)) {
                if (++attempts_ >= kEnquiryTries) {
                    EndTransfer(false, "No B+ answer to ENQ.", now);
                    break;
                }
                lastProgress_ = now;
                Say(std::string(1, static_cast<char>(kBPlusEnq)));
            }
            break;
        case Phase::kReceiving:
            // Receiving has no ENQ recovery. A minute with no accepted packet, ENQ or wait from
            // the terminal ends the upload.
            if (Elapsed(lastProgress_, now, kQuietLimitMs)) {
                EndTransfer(false, "The terminal stopped sending.", now);
            }
            break;
        default: OnTimeOut(now); break;
    }
}

void BPlusHost::OnTimeOut(uint32_t now) {
    // Acts only while packets await acknowledgement. The wait is ackTimeoutMs for an ACK and
    // enquiryTimeoutMs while an ENQ is open.
    if (window_.empty() || !Elapsed(lastProgress_, now, enquiryOpen_ ? options_.enquiryTimeoutMs : options_.ackTimeoutMs)) {
        return;
    }
    if (++attempts_ > kRecoveryTries) {
        EndTransfer(false, "The terminal stopped answering.", now);
        return;
    }
    lastProgress_ = now;
    // A first timeout asks with ENQ; a second one with the ENQ unanswered resends the window. Any
    // ACK or accepted packet resets attempts_.
    if (enquiryOpen_) {
        // No answer to the ENQ either: the packets go again.
        enquiryOpen_ = false;
        log_.push_back("no answer: " + std::to_string(window_.size()) + " packets again");
        ResendWindow();
    } else {
        enquiryOpen_ = true;
        log_.push_back("ENQ sent");
        Say(std::string(1, static_cast<char>(kBPlusEnq)));
    }
}
