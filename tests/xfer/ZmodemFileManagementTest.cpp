// What the Zmodem receiver does with a local file of the offered name, for
// each resume setting and management option.
#include <gtest/gtest.h>

#include "xfer/ZmodemFileManagement.h"
#include "xfer/ZmodemFraming.h"

using namespace zmodem;
using Action = FileDecision::Action;

namespace {

// One expected decision: the lengths of the local file (L) and of the offered one (R), both file
// times, the conversion and management options, the receiver's resume setting, and the action,
// position and message that DecideExistingFile should give.
struct Row {
    const char* name;
    uint32_t local;     // L
    uint32_t incoming;  // R
    int64_t incomingTime;
    int64_t localTime;
    int conversion;
    int management;
    bool resume;
    Action action;
    uint32_t position;
    const char* message;
};

// Lets googletest print a failing row by its name alone, instead of dumping its raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class ExistingFileDecision : public testing::TestWithParam<Row> {};

// Copies every input of the row into an ExistingFile and asks DecideExistingFile once, so each row
// stands as its own case.
TEST_P(ExistingFileDecision, FollowsTheOptions) {
    const Row& row = GetParam();
    ExistingFile file;
    file.localLength = row.local;
    file.incomingSize = row.incoming;
    file.incomingTime = row.incomingTime;
    file.localTime = row.localTime;
    file.conversion = row.conversion;
    file.management = row.management;
    file.resume = row.resume;
    const FileDecision decision = DecideExistingFile(file);
    EXPECT_EQ(decision.action, row.action);
    // Position is compared only for kContinue; rows with any other action carry 0 there, and that
    // 0 is never checked.
    if (row.action == Action::kContinue) {
        EXPECT_EQ(decision.position, row.position);
    }
    // EXPECT_STREQ counts two null pointers as equal, so a nullptr row requires that no message be
    // given at all.
    EXPECT_STREQ(decision.message, row.message);
}

// Only the order of these two times matters, with kNew the later one; rows swap them to make the
// incoming file newer or older than the local one.
const int64_t kOld = 1000;
const int64_t kNew = 2000;

// Each row becomes a test named by its name field, so the names must be unique identifiers. For
// example, ShorterIsResumed has L 100 below R 500 with resume set, so the receiver continues at
// 100; with equal lengths the file is complete, and a longer local file is replaced.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExistingFileDecision,
    testing::Values(
        // Resume (the receiver's setting or the sender's ZCRESUM).
        Row{"NoLocalFileStartsAtZero", 0, 500, kNew, kOld, 0, 0, true, Action::kContinue, 0, nullptr},
        Row{"ShorterIsResumed", 100, 500, kNew, kOld, 0, 0, true, Action::kContinue, 100, "Resuming at offset %ld"},
        Row{"SenderAsksToResume", 100, 500, kNew, kOld, ZCRESUM, 0, false, Action::kContinue, 100,
            "Resuming at offset %ld"},
        Row{"EqualIsComplete", 500, 500, kNew, kOld, 0, 0, true, Action::kComplete, 0, nullptr},
        Row{"LongerIsReplaced", 600, 500, kNew, kOld, 0, 0, true, Action::kReplace, 0, nullptr},
        // Management options without resume.
        Row{"AppendContinuesAtTheEnd", 100, 500, kNew, kOld, 0, ZMAPND, false, Action::kContinue, 100,
            "Appending at offset %ld"},
        Row{"AppendToALongerFileLeavesIt", 600, 500, kNew, kOld, 0, ZMAPND, true, Action::kSkip, 0, nullptr},
        Row{"DifferentLengthIsReplaced", 100, 500, kNew, kNew, 0, ZMDIFF, false, Action::kReplace, 0, "File Opened"},
        Row{"SameLengthAndTimeIsSkipped", 500, 500, kNew, kNew, 0, ZMDIFF, false, Action::kSkip, 0, nullptr},
        Row{"DifferentAndLongerWithResumeIsReplaced", 600, 500, kNew, kOld, 0, ZMDIFF, true, Action::kReplace, 0,
            nullptr},
        Row{"NewerOrLongerSourceIsTaken", 500, 500, kNew, kOld, 0, ZMNEWL, false, Action::kReplace, 0, nullptr},
        Row{"OlderAndShorterSourceIsSkipped", 500, 400, kOld, kNew, 0, ZMNEWL, false, Action::kSkip, 0, nullptr},
        Row{"NewerSourceReplacesALongerFile", 600, 500, kNew, kOld, 0, ZMNEW, false, Action::kReplace, 0, nullptr},
        Row{"OlderSourceIsSkipped", 500, 500, kOld, kNew, 0, ZMNEW, false, Action::kSkip, 0, nullptr},
        Row{"ProtectedLongerFileIsSkipped", 600, 500, kNew, kOld, 0, ZMPROT, false, Action::kSkip, 0, nullptr},
        Row{"UnknownOptionReplacesALongerFile", 600, 500, kNew, kOld, 0, 2, false, Action::kReplace, 0, nullptr},
        Row{"UnknownOptionContinuesAShorterFile", 100, 500, kNew, kOld, 0, 2, false, Action::kContinue, 100,
            nullptr}),
    [](const testing::TestParamInfo<Row>& tested) { return tested.param.name; });

}  // namespace
