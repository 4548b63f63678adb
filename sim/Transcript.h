// The record of a simulated line: what each side sent, when and at which
// settings, and what happened to the line (breaks, rate changes, the
// system's changes of state). Tests read the entries; people read the text.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

enum class TranscriptKind {
    UtilityData,  // bytes from the other side, as the system heard them
    SystemData,   // bytes the system sent
    Break,        // the other side sent a break
    SystemBaud,   // the system moved its line to another rate
    SystemState,  // the system changed state; text names the new one
};

struct TranscriptEntry {
    uint32_t tick = 0;     // the clock's tick when it happened
    TranscriptKind kind = TranscriptKind::SystemData;
    std::string settings;  // data: the sender's line settings ("9600 8N1"), "?" when unknown
    std::string bytes;     // data: the bytes (as heard, for UtilityData); SystemState: the state's name
    bool garbled = false;  // UtilityData: the two sides' settings differed, the system heard garbage
};

class Transcript {
public:
    // Appends `entry`; data entries of the same kind, settings and garbling
    // that follow each other within 2 ticks join the previous entry.
    void Add(TranscriptEntry entry);

    std::vector<TranscriptEntry> Entries() const;

    // One line per entry: tick, who, settings and the bytes in C notation,
    // long data cut to its first 48 bytes and its length, for example
    //   1000412 utility 38400 8N1 "\x1b" (garbled)
    //   1000413 system  9600 8N1  "\r\n>"
    std::string Text() const;

    // Every byte of one kind, in order (for tests that look for a text).
    std::string AllBytes(TranscriptKind kind) const;

    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<TranscriptEntry> entries_;
};

// `bytes` in C string notation: printable ASCII as it is, \r \n \t \\ \",
// everything else as \xNN.
std::string EscapeBytes(const std::string& bytes);
