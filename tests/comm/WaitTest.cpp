// The one wait of the library (comm/Wait.h): its order of asking, idling
// and giving up, on a scripted link in simulated time; and what it costs on
// a real device: a wait for input sleeps until the input comes.
#include "comm/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "platform/DeviceDecorator.h"
#include "platform/SimulatedClock.h"
#include "platform/VirtualLine.h"
#include "support/DeviceIo.h"

namespace {

using platform::Deadline;
using platform::LineSide;
using platform::ScopedSimulatedClock;
using platform::TickCount;
using platform::TickDifference;

// A link that records every turn of a wait: the bound it was given, and
// lets that much simulated time pass (or fails from `failAt` on).
class TurnLink : public ComLink {
public:
    int Idle() override { return IdleUntil(Deadline(1)); }
    int IdleUntil(const Deadline& deadline) override {
        bounds.push_back(deadline.Remaining());
        if (failAt >= 0 && static_cast<int>(bounds.size()) > failAt) {
            return LINK_READ_ERROR;
        }
        if (deadline.Remaining() != 0) {
            platform::Pause(deadline.Remaining());
        }
        return SUCCESS;
    }
    std::vector<uint32_t> bounds;
    int failAt = -1;
};

class WaitOnTurnLink : public ::testing::Test {
protected:
    int32_t Elapsed() const { return TickDifference(start, TickCount()); }
    ScopedSimulatedClock clock;
    const uint32_t start = TickCount();
    TurnLink link;
};

TEST_F(WaitOnTurnLink, AConditionThatHoldsAlreadyCostsNoTurn) {
    EXPECT_EQ(WaitUntil(link, Deadline(0), [] { return true; }), kWaitMet);
    EXPECT_EQ(WaitUntil(link, Deadline(500), [] { return true; }), kWaitMet);
    EXPECT_TRUE(link.bounds.empty());
    EXPECT_EQ(Elapsed(), 0);
}

TEST_F(WaitOnTurnLink, TurnsLastUntilTheDeadlineOrTheTurnLimitAndTheConditionIsAskedAfterEach) {
    int asked = 0;
    EXPECT_EQ(WaitUntil(link, Deadline(250), [&] { return ++asked == 0; }), kWaitExpired);
    EXPECT_EQ(link.bounds, std::vector<uint32_t>{250});
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Elapsed(), 250);

    link.bounds.clear();
    asked = 0;
    EXPECT_EQ(WaitUntil(link, Deadline(250), [&] { return ++asked == 0; }, 100), kWaitExpired);
    EXPECT_EQ(link.bounds, (std::vector<uint32_t>{100, 100, 50}));
    EXPECT_EQ(asked, 4);

    link.bounds.clear();
    EXPECT_EQ(WaitUntil(link, Deadline(1000), [&] { return Elapsed() >= 600; }, 100), kWaitMet);
    EXPECT_EQ(Elapsed(), 600);
}

TEST_F(WaitOnTurnLink, TheConditionMayMoveTheDeadline) {
    // Quiet for 100 ms after the last of three events at 0, 60 and 120 ms.
    Deadline quiet(100);
    int events = 1;
    EXPECT_EQ(WaitUntil(
                  link, quiet,
                  [&] {
                      if (events < 3 && Elapsed() >= 60 * events) {
                          ++events;
                          quiet = Deadline(100);
                      }
                      return false;
                  },
                  20),
              kWaitExpired);
    EXPECT_EQ(Elapsed(), 220);
}

TEST_F(WaitOnTurnLink, AFailingIdleEndsTheWaitWithItsCode) {
    link.failAt = 2;
    EXPECT_EQ(WaitUntil(link, Deadline(10000), [] { return false; }, 10), LINK_READ_ERROR);
    EXPECT_EQ(link.bounds.size(), 3u);
    link.bounds.clear();
    link.failAt = 0;
    EXPECT_EQ(IdleFor(link, 10000), LINK_READ_ERROR);
}

TEST_F(WaitOnTurnLink, IdlingForAWhileIdlesAtLeastOnce) {
    EXPECT_EQ(IdleFor(link, 0), kWaitExpired);
    EXPECT_EQ(link.bounds.size(), 1u);
    link.bounds.clear();
    EXPECT_EQ(IdleFor(link, 300), kWaitExpired);
    EXPECT_EQ(link.bounds, std::vector<uint32_t>{300});
    EXPECT_EQ(Elapsed(), 300);
}

// A port on a paced virtual line, in simulated time; the test plays the far
// end's device.
class WaitOnPacedLine : public ::testing::Test {
protected:
    void SetUp() override {
        line = platform::VirtualLine::Create("", {.paced = true});
        std::unique_ptr<platform::SerialDevice> near;
        ASSERT_EQ(line->Open(LineSide::kNear, near), platform::kDeviceOk);
        ASSERT_EQ(line->Open(LineSide::kFar, far), platform::kDeviceOk);
        port = std::make_unique<Win32Port>(std::move(near), 4096, 32767);
        ASSERT_EQ(port->SetParameters(9600, 'N', 8, 1), SUCCESS);
        platform::ControlBlock block;
        far->GetControlBlock(block);
        block.baudRate = 9600;
        block.outX = true;  // the far end obeys XOFF
        block.inX = true;
        block.xonLimit = 10;
        block.xoffLimit = 4000;  // and sends XOFF once 96 bytes wait unread
        ASSERT_EQ(far->SetControlBlock(block), platform::kDeviceOk);
        ASSERT_EQ(far->SetQueueSizes(4096, 4096), platform::kDeviceOk);
    }
    int32_t Elapsed() const { return TickDifference(start, TickCount()); }

    ScopedSimulatedClock clock;
    const uint32_t start = TickCount();
    std::shared_ptr<platform::VirtualLine> line;
    std::unique_ptr<platform::SerialDevice> far;
    std::unique_ptr<Win32Port> port;
};

TEST_F(WaitOnPacedLine, WaitingUntilSentLastsAsLongAsTheQueueDrainsAndGivesUpWhenItStops) {
    // 96 bytes at 9600 8N1 take 100 ms, more than the stall allowed.
    const std::string block(96, 'b');
    ASSERT_EQ(port->WriteBuffer(block.data(), 96), 96);
    EXPECT_EQ(WaitUntilSent(*port, 30), kWaitMet);
    EXPECT_GE(Elapsed(), 99);
    EXPECT_LE(Elapsed(), 100 + static_cast<int32_t>(kQueueLookMs));

    // The far end, with 96 bytes unread, holds the line off with XOFF.
    ASSERT_EQ(port->SetHandshake(HANDSHAKE_NONE, HANDSHAKE_XONXOFF), SUCCESS);
    const uint32_t stalled = TickCount();
    ASSERT_EQ(port->WriteBuffer(block.data(), 96), 96);
    EXPECT_EQ(WaitUntilSent(*port, 30), kWaitExpired);
    QueueStatus queue;
    port->GetQueueStatus(queue, QUEUE_ALL);
    EXPECT_GT(queue.txCount, 0);
    EXPECT_NE(queue.holdFlags & HOLD_TRANSMIT_HELD, 0);
    EXPECT_LE(TickDifference(stalled, TickCount()), 30 + 2 * static_cast<int32_t>(kQueueLookMs) + 2);

    line->Disconnect();
    EXPECT_EQ(WaitUntilSent(*port, 30), LINK_GENERAL_ERROR);
}

// A device that counts how often a wait is asked of it.
class CountedWaits : public platform::DeviceDecorator {
public:
    CountedWaits(std::unique_ptr<platform::SerialDevice> inner, std::atomic<int>& waits)
        : DeviceDecorator(std::move(inner)), waits_(waits) {}
    platform::DeviceError WaitForActivity(uint32_t maxMs) override {
        ++waits_;
        return DeviceDecorator::WaitForActivity(maxMs);
    }

private:
    std::atomic<int>& waits_;
};

// In real time: a read that waits for input sleeps until it comes or the
// time is up, instead of waking every few milliseconds to look.
TEST(WaitInRealTime, AReadOnASilentLineSleepsUntilAByteComesOrItsTimeIsUp) {
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "unpaced");
        auto line = platform::VirtualLine::Create("", {.paced = paced});
        std::unique_ptr<platform::SerialDevice> near, far;
        ASSERT_EQ(line->Open(LineSide::kNear, near), platform::kDeviceOk);
        ASSERT_EQ(line->Open(LineSide::kFar, far), platform::kDeviceOk);
        std::atomic<int> waits{0};
        Win32Port port(std::make_unique<CountedWaits>(std::move(near), waits), 4096, 4096);
        SerialClient client(port);
        platform::ControlBlock block;
        far->GetControlBlock(block);
        block.baudRate = 9600;
        far->SetControlBlock(block);

        waits = 0;
        EXPECT_EQ(client.ReadChar(150), LINK_TIMEOUT);
        EXPECT_LE(waits.load(), 3);

        // The far end writes once and then leaves the line alone: the bytes
        // still come, when the line rate lets them.
        waits = 0;
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            testsupport::WriteTo(*far, "xyz");
        });
        char got[4] = {};
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(client.ReadBuffer(got, 3, 5000), 3);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
        writer.join();
        EXPECT_EQ(std::string(got), "xyz");
        EXPECT_LE(waits.load(), 12);
    }
}

}  // namespace
