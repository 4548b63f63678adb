/*
 * Keeps a mutex-guarded log of transcript entries and renders it as text. Add merges a data entry
 * into the previous one when the kind, settings and garble flag match and it arrives within two
 * ticks of the previous entry's tick, so a burst of bytes shows as one line. Every public method
 * locks mutex_, and Entries returns a copy of the log.
 */
#include "sim/Transcript.h"

#include <cstdio>

namespace {

// A data entry longer than this shows its full size and only its first 48 bytes, escaped.
constexpr size_t kShownBytes = 48;
constexpr uint32_t kJoinTicks = 2;

bool IsData(TranscriptKind kind) {
    return kind == TranscriptKind::UtilityData || kind == TranscriptKind::SystemData;
}

std::string Line(const TranscriptEntry& entry) {
    char tick[16];
    // The tick is right-aligned in 10 columns and followed by a space.
    std::snprintf(tick, sizeof tick, "%10u ", entry.tick);
    std::string line = tick;
    switch (entry.kind) {
        case TranscriptKind::UtilityData:
        case TranscriptKind::SystemData: {
            line += entry.kind == TranscriptKind::UtilityData ? "utility " : "system  ";
            line += entry.settings;
            // Pads the prefix to 31 columns so the byte text lines up; a longer prefix is kept
            // whole.
            line.resize(std::max<size_t>(line.size(), 31), ' ');
            if (entry.bytes.size() > kShownBytes) {
                line += "[" + std::to_string(entry.bytes.size()) + " bytes] \"" +
                        EscapeBytes(entry.bytes.substr(0, kShownBytes)) + "\"...";
            } else {
                line += "\"" + EscapeBytes(entry.bytes) + "\"";
            }
            if (entry.garbled) {
                line += " (garbled)";
            }
            break;
        }
        case TranscriptKind::Break: line += "utility BREAK"; break;
        case TranscriptKind::SystemBaud: line += "system  line now " + entry.settings; break;
        case TranscriptKind::SystemState: line += "system  state " + entry.bytes; break;
    }
    return line;
}

}  // namespace

void Transcript::Add(TranscriptEntry entry) {
    std::lock_guard lock(mutex_);
    if (IsData(entry.kind) && !entries_.empty()) {
        TranscriptEntry& last = entries_.back();
        // The subtraction is unsigned, so a tick counter that wrapped still gives a small gap,
        // while an earlier tick gives a huge gap and no merge.
        uint32_t gap = entry.tick - last.tick;
        if (last.kind == entry.kind && last.settings == entry.settings && last.garbled == entry.garbled &&
            gap <= kJoinTicks) {
            last.bytes += entry.bytes;
            // Moving the tick forward keeps a steady stream merging: entries at ticks 100, 102 and
            // 104 become one entry with tick 104.
            last.tick = entry.tick;
            return;
        }
    }
    entries_.push_back(std::move(entry));
}

std::vector<TranscriptEntry> Transcript::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::string Transcript::Text() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& entry : entries_) {
        text += Line(entry);
        text += '\n';
    }
    return text;
}

// Concatenates, in order, the bytes of every entry of that kind; merging does not change the
// result.
std::string Transcript::AllBytes(TranscriptKind kind) const {
    std::lock_guard lock(mutex_);
    std::string bytes;
    for (const auto& entry : entries_) {
        if (entry.kind == kind) {
            bytes += entry.bytes;
        }
    }
    return bytes;
}

void Transcript::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

// Printable ASCII passes through, with backslash escapes for CR, LF, tab, backslash and double
// quote; any other byte becomes \x and two lowercase hex digits, so 0x07 gives \x07.
std::string EscapeBytes(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        switch (c) {
            case '\r': text += "\\r"; break;
            case '\n': text += "\\n"; break;
            case '\t': text += "\\t"; break;
            case '\\': text += "\\\\"; break;
            case '"': text += "\\\""; break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    text += static_cast<char>(c);
                } else {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02x", c);
                    text += hex;
                }
        }
    }
    return text;
}
