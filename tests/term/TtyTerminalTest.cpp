/*
 * Checks the plain TTY emulation through the shared test rig. Received bytes land on the screen
 * unchanged, except for form feed and the cursor-moving controls. A timed-out read draws nothing,
 * a key sends only its low byte, and the escape-sequence operations end the process with exit code
 * 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "TerminalRig.h"
#include "term/KeyCode.h"

namespace {

using termtest::CheckStream;
using termtest::MakeRig;

TEST(TtyTerminal, ShowsEveryByteAsItIsAndClearsTheScreenOnFormFeed) {
    // Each case gives a name, the bytes received, the rows expected, and the cursor's row and
    // column counted from 1. The NUL case needs its explicit length of 4, since the string would
    // otherwise stop at the NUL.
    const termtest::StreamCase cases[] = {
        {"form feed clears, the next byte lands top-left", "A\fB", {"B"}, 1, 2},
        {"escape sequences are shown, not obeyed", "\x1b[2J", {"\x1b[2J"}, 1, 5},
        {"NUL and other controls are written into cells", std::string("a\0\x07" "b", 4), {std::string("a\0\x07" "b", 4)}, 1, 5},
        {"carriage return, line feed and backspace move the cursor", "ab\r\ncd\bX", {"ab", "cX"}, 2, 3},
    };
    for (const auto& c : cases) {
        CheckStream(Emulation::kTty, c);
    }
}

TEST(TtyTerminal, ATimeOutShowsNothing) {
    auto rig = MakeRig(Emulation::kTty);
    rig->Screen().SetRecording(true);
    EXPECT_EQ(rig->Term().ReadChar(0), LINK_TIMEOUT);
    EXPECT_TRUE(rig->Screen().Calls().empty());
}

TEST(TtyTerminal, KeysSendTheirLowByte) {
    auto rig = MakeRig(Emulation::kTty);
    rig->TakeSent();
    EXPECT_EQ(rig->PressKey('a'), 'a');
    EXPECT_EQ(rig->PressKey(keycode::kF1), keycode::kF1);  // no character: a NUL
    // A length of 2 keeps the zero byte that F1 sent after the 'a'.
    EXPECT_EQ(rig->TakeSent(), std::string("a\0", 2));
    // No key will come: nothing is sent.
    EXPECT_EQ(rig->Term().ProcessKey(), -1);
    EXPECT_EQ(rig->TakeSent(), "");
}

TEST(TtyTerminalDeathTest, TheSequenceOperationsAreAbstract) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto rig = MakeRig(Emulation::kTty);
    int parameters[kSequenceParameters] = {};
    EXPECT_EXIT(rig->Term().ExecuteSequence('A', 91, parameters), testing::ExitedWithCode(1),
                "^Pure Virtual function called @TERMINAL,129\nUnable to continue execution\n$");
    EXPECT_EXIT(rig->Term().ParseSequence("\x1b[", parameters, ';'), testing::ExitedWithCode(1),
                "^Pure Virtual function called @TERMINAL,131\nUnable to continue execution\n$");
}

}  // namespace
