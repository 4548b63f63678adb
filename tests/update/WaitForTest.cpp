// The text matcher of the dialogue, on a virtual line whose far end the test
// writes, in simulated time.
#include "update/LineDialogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "platform/ClockThread.h"
#include "platform/SerialDevice.h"
#include "platform/SimulatedClock.h"
#include "platform/VirtualLine.h"

namespace {

class WaitForTest : public ::testing::Test {
protected:
    // The near side of the line goes into the port with 4096-byte queues, and the client reads
    // through that port; far_ is the end the test itself writes. The port's status must be 0
    // before a client is built on it.
    void SetUp() override {
        line_ = platform::VirtualLine::Create();
        std::unique_ptr<platform::SerialDevice> near;
        ASSERT_EQ(line_->Open(platform::LineSide::kNear, near), platform::kDeviceOk);
        port_ = std::make_unique<Win32Port>(std::move(near), 4096, 4096);
        ASSERT_EQ(port_->GetStatus(), 0);
        client_ = std::make_unique<SerialClient>(*port_);
        ASSERT_EQ(line_->Open(platform::LineSide::kFar, far_), platform::kDeviceOk);
    }
    // Resets run in reverse order of dependence: the client before the port it refers to, and the
    // port before the line that both ends belong to.
    void TearDown() override {
        client_.reset();
        port_.reset();
        far_.reset();
        line_.reset();
    }

    // A short write fails the test here, so a case never runs on fewer bytes than it lists.
    void Send(const std::string& bytes) {
        std::size_t taken = 0;
        ASSERT_EQ(far_->Write(bytes.data(), bytes.size(), taken), platform::kDeviceOk);
        ASSERT_EQ(taken, bytes.size());
    }

    // Declared first, so it is built before every other member and destroyed after all of them;
    // the whole fixture runs in simulated time.
    platform::ScopedSimulatedClock clock_;
    std::shared_ptr<platform::VirtualLine> line_;
    std::unique_ptr<platform::SerialDevice> far_;
    std::unique_ptr<Win32Port> port_;
    std::unique_ptr<SerialClient> client_;
};

TEST_F(WaitForTest, MatchingRules) {
    struct Case {
        const char* name;
        std::string arriving;
        const char* text;
        int budget;
        int result;
        int nextChar;  // what is left to read afterwards
    };
    // With a budget of 50, a text completed by the 49th character counts and one completed by the
    // 50th does not: junk47.substr(1) plus the three prompt bytes is 49 characters, and junk47
    // plus them is 50.
    const std::string junk47(47, 'x');
    const Case cases[] = {
        {"prompt at once", "\r\n>", "\r\n>", 50, 1, LINK_TIMEOUT},
        {"after noise", "garbage\r\n>", "\r\n>", 50, 1, LINK_TIMEOUT},
        // The second CR breaks the partial match and is not tried as a new start.
        {"two carriage returns", "\r\r\n>", "\r\n>", 50, 0, LINK_TIMEOUT},
        {"completed by the 49th character", junk47.substr(1) + "\r\n>", "\r\n>", 50, 1, LINK_TIMEOUT},
        {"completed by the 50th character", junk47 + "\r\n>", "\r\n>", 50, 0, LINK_TIMEOUT},
        {"characters after the match stay", "baud 3\r\nBoot", "baud 3", 50, 1, '\r'},
        {"only part of it", "\r\n", "\r\n>", 50, 0, LINK_TIMEOUT},
        {"nothing", "", "9600\r\n>", 1000, 0, LINK_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties whatever an earlier case left unread, so each case starts on an empty input.
        client_->FlushInput(0);
        Send(c.arriving);
        // 500 is the time-out for each character, and c.budget is how many characters may be read
        // while looking for the text.
        EXPECT_EQ(WaitFor(*client_, c.text, 500, c.budget), c.result);
        // ReadChar with a zero time-out gives LINK_TIMEOUT when nothing is left; in the "baud 3"
        // case the '\r' after the match is still waiting.
        EXPECT_EQ(client_->ReadChar(0), c.nextChar);
    }
}

TEST_F(WaitForTest, TimeOutIsPerCharacter) {
    uint32_t start = platform::TickCount();
    Send("\r\n");
    // Both bytes that came match, and then one 300 ms wait for the '>' runs out. A waited time
    // under 400 shows a single time-out, not one for each character of the text.
    EXPECT_EQ(WaitFor(*client_, "\r\n>", 300, 50), 0);
    uint32_t waited = platform::TickCount() - start;
    EXPECT_GE(waited, 300u);
    EXPECT_LT(waited, 400u);
}

TEST_F(WaitForTest, EachCharacterHasATimeOutOfItsOwn) {
    // Every gap stays under the 500 ms time-out while the whole text takes
    // 1200 ms: a wait for the text as a whole would give up.
    platform::ClockParticipant participant;
    // The writer thread sends one character every 400 ms, so the three characters take 1200 ms in
    // all.
    platform::ClockThread system([&] {
        for (char c : std::string("\r\n>")) {
            platform::Pause(400);
            std::size_t taken = 0;
            EXPECT_EQ(far_->Write(&c, 1, taken), platform::kDeviceOk);
        }
    });
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(WaitFor(*client_, "\r\n>", 500, 50), 1);
    EXPECT_GE(platform::TickCount() - start, 1200u);
    // Joined before the test ends, so the thread never writes after the fixture resets far_.
    system.Join();
}

TEST_F(WaitForTest, WaitSecondsEndsOnTheNextWholeSecondBoundaries) {
    for (int seconds : {1, 5}) {
        int64_t start = platform::WallTime();
        uint32_t tick = platform::TickCount();
        WaitSeconds(seconds);
        // The wall clock moves by exactly the number of seconds asked for.
        EXPECT_EQ(platform::WallTime(), start + seconds);
        uint32_t waited = platform::TickCount() - tick;
        // The start can fall anywhere inside a second, so for 5 seconds the tick count may show
        // anything from just over 4000 to 5010 ms.
        EXPECT_GT(waited, static_cast<uint32_t>(seconds - 1) * 1000);
        EXPECT_LE(waited, static_cast<uint32_t>(seconds) * 1000 + 10);
    }
}

}  // namespace
