// What a Zmodem receiver does with an offered file when it has a file of that
// name already, or may have: the sender's conversion option (ZCRESUM) and
// file-management option (ZF1), and the receiver's own resume setting, set
// against the lengths and times of the two files.
#pragma once

#include <cstdint>

namespace zmodem {

struct ExistingFile {
    uint32_t localLength = 0;    // L: the local file's length (0 when it did not exist)
    uint32_t incomingSize = 0;   // R: the size the sender announced
    int64_t incomingTime = -1;   // T: the sender's time, -1 when unknown
    int64_t localTime = 0;       // t: the local file's time (used only when L > 0)
    int conversion = 0;          // ZF0 of the offer
    int management = 0;          // ZF1 of the offer
    bool resume = false;         // the receiver continues partial files
};

struct FileDecision {
    enum class Action {
        kReplace,        // receive the whole file into an emptied file
        kContinue,       // keep the local data and receive from `position`
        kSkip,           // leave the local file alone
        kComplete,       // the local file is whole: skip it, giving it the sender's time when that differs
    };
    Action action = Action::kReplace;
    uint32_t position = 0;         // kContinue: where reception starts
    const char* message = nullptr;  // the log line (one %ld: the position), or null
};

// The decision for a file opened for appending with `file.localLength` bytes
// in it (the receiver asks only when it resumes, the offer asks to resume, or
// a management option was given; otherwise, and for ZMCLOB, the file is
// simply replaced).
//
// A local file longer than the offered one is never written over in part: an
// option that would continue at position 0 replaces it (a different file) or,
// for ZMAPND, leaves it alone (nothing of the offer lies beyond its end).
FileDecision DecideExistingFile(const ExistingFile& file);

}  // namespace zmodem
