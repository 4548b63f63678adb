/*
 * Splits a modem's byte stream into reply lines and maps each line to a result code through two
 * tables: kWords for the verbose words and kCodes for the numeric codes with the CONNECT rates
 * they imply. A caller feeds bytes to ModemReplyReader, reads Line() when kLine comes back, and
 * passes that text to ClassifyModemReply; VerboseModemReply and NumericModemReply use the same
 * tables the other way round.
 */
#include "comm/ModemReply.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';

struct Word {
    ModemResult result;
    std::string_view text;
};

constexpr Word kWords[] = {
    {ModemResult::kOk, "OK"},
    {ModemResult::kConnect, "CONNECT"},
    {ModemResult::kRing, "RING"},
    {ModemResult::kNoCarrier, "NO CARRIER"},
    {ModemResult::kError, "ERROR"},
    {ModemResult::kNoDialtone, "NO DIALTONE"},
    {ModemResult::kBusy, "BUSY"},
    {ModemResult::kNoAnswer, "NO ANSWER"},
};

struct Code {
    int code;
    ModemResult result;
    long rate;
};

// Code 9 has no entry, so a line "9" classifies as kNone.
constexpr Code kCodes[] = {
    {0, ModemResult::kOk, 0},           {1, ModemResult::kConnect, 0},      {2, ModemResult::kRing, 0},
    {3, ModemResult::kNoCarrier, 0},    {4, ModemResult::kError, 0},        {5, ModemResult::kConnect, 1200},
    {6, ModemResult::kNoDialtone, 0},   {7, ModemResult::kBusy, 0},         {8, ModemResult::kNoAnswer, 0},
    {10, ModemResult::kConnect, 2400},  {11, ModemResult::kConnect, 4800},  {12, ModemResult::kConnect, 9600},
    {13, ModemResult::kConnect, 7200},  {14, ModemResult::kConnect, 12000}, {15, ModemResult::kConnect, 14400},
    {16, ModemResult::kConnect, 19200}, {17, ModemResult::kConnect, 38400}, {18, ModemResult::kConnect, 57600},
    {19, ModemResult::kConnect, 115200}, {20, ModemResult::kConnect, 28800}, {21, ModemResult::kConnect, 33600},
};

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "CONNECT" followed by nothing, or by a blank and a rate with an optional
// suffix that does not start with a digit ("/ARQ").
ModemReply ReadConnect(std::string_view rest) {
    ModemReply reply;
    if (rest.empty()) {
        reply.result = ModemResult::kConnect;
        return reply;
    }
    // Text joined straight to the word, as in "CONNECTED", is not a CONNECT.
    if (rest.front() != ' ') {
        return reply;
    }
    rest.remove_prefix(1);
    size_t digits = 0;
    // At most nine digits are taken, so the value fits a long; a tenth digit rejects the line at
    // the next check. Example: " 9600/ARQ" stops at '/', giving rate 9600, while " 1234567890"
    // takes nine digits, then sees '0' and gives kNone.
    while (digits < rest.size() && digits < 9 && rest[digits] >= '0' && rest[digits] <= '9') {
        ++digits;
    }
    if (digits == 0 || (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')) {
        return reply;
    }
    reply.result = ModemResult::kConnect;
    reply.rate = std::strtol(std::string(rest.substr(0, digits)).c_str(), nullptr, 10);
    return reply;
}

}  // namespace

ModemReplyReader::ModemReplyReader(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

ModemReplyReader::Outcome ModemReplyReader::Feed(const uint8_t* data, size_t length, size_t& used) {
    used = 0;
    while (used < length) {
        // used counts the byte that ended the line, so the caller goes on from data + used; the
        // bytes after it are not looked at.
        if (Step(data[used++]) == Outcome::kLine) {
            return Outcome::kLine;
        }
    }
    return Outcome::kNeedMore;
}

ModemReplyReader::Outcome ModemReplyReader::Feed(uint8_t byte) { return Step(byte); }

void ModemReplyReader::Restart() {
    state_ = State::kCollecting;
    line_.clear();
}

ModemReplyReader::Outcome ModemReplyReader::Step(uint8_t byte) {
    if (byte == kLf) {
        return Outcome::kNeedMore;  // skipped wherever it comes
    }
    switch (state_) {
        // The finished line stays readable through Line() until the next byte that is not a line
        // feed arrives and clears it here.
        case State::kLineEnded:
            line_.clear();
            state_ = State::kCollecting;
            [[fallthrough]];
        case State::kCollecting:
            // CR ends the line; anything else belongs to it, and a full line
            // ends too.
            if (byte != kCr) {
                line_.push_back(static_cast<char>(byte));
                if (line_.size() < capacity_) {
                    return Outcome::kNeedMore;
                }
            }
            // Reached on CR and on a line that filled capacity. Example with capacity 2: "OKAY"
            // followed by CR gives "OK", then "AY", then an empty line for the CR; a CR right
            // after another CR also ends an empty line.
            state_ = State::kLineEnded;
            return Outcome::kLine;
    }
    return Outcome::kNeedMore;
}

ModemReply ClassifyModemReply(std::string_view line) {
    // Only trailing blanks and tabs are dropped; a leading blank makes the line kNone.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    ModemReply reply;
    // Up to three digits are read as a code; a code missing from kCodes gives kNone with numeric
    // false, and a longer digit run falls through to the word checks, which never match it.
    if (AllDigits(line) && line.size() <= 3) {
        const int code = std::atoi(std::string(line).c_str());
        const auto found = std::find_if(std::begin(kCodes), std::end(kCodes), [&](const Code& c) { return c.code == code; });
        if (found != std::end(kCodes)) {
            reply.result = found->result;
            reply.rate = found->rate;
            reply.numeric = true;
        }
        return reply;
    }
    constexpr std::string_view kConnect = "CONNECT";
    if (line.substr(0, kConnect.size()) == kConnect) {
        return ReadConnect(line.substr(kConnect.size()));
    }
    for (const Word& word : kWords) {
        if (line == word.text) {
            reply.result = word.result;
            return reply;
        }
    }
    return reply;
}

std::string VerboseModemReply(ModemResult result, long rate) {
    for (const Word& word : kWords) {
        if (word.result == result) {
            std::string text(word.text);
            if (result == ModemResult::kConnect && rate > 0) {
                text += ' ' + std::to_string(rate);
            }
            return text;
        }
    }
    return {};
}

int NumericModemReply(ModemResult result, long rate) {
    if (result == ModemResult::kNone) {
        return -1;
    }
    // Every result other than kConnect has an entry at rate 0, so the fallback below is reached
    // only by a CONNECT whose rate has no code: CONNECT 300 gives 1, CONNECT 0 matches code 1
    // directly, and CONNECT 1200 gives 5.
    const long wanted = result == ModemResult::kConnect ? rate : 0;
    for (const Code& c : kCodes) {
        if (c.result == result && c.rate == wanted) {
            return c.code;
        }
    }
    return 1;  // a CONNECT at a rate without a code of its own
}

bool EndsDial(ModemResult result) {
    return result != ModemResult::kNone && result != ModemResult::kOk && result != ModemResult::kRing;
}
