/*
 * Tests the platform clock layer: the system clock's ticks and wall time, a simulated clock that
 * moves only when it is advanced or when threads pause, agents run after each move, a deadline
 * across the 32-bit tick wrap, what Idle's wait is given, and ClockThread under simulated time.
 * Each ScopedSimulatedClock installs its clock for its scope and puts the system clock back at the
 * end. The wrap test installs and removes its clock by hand. Threads that take part through
 * ClockParticipant hold time still until every one of them pauses, and time then jumps to the
 * earliest wake-up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/ClockThread.h"
#include "platform/Deadline.h"
#include "platform/SimulatedClock.h"

namespace {

using platform::Deadline;
using platform::ScopedSimulatedClock;

// Any installed clock that is not a SimulatedClock counts as the system clock, so a test that
// leaves a simulated clock installed makes the SystemClock test fail.
bool SystemClockInstalled() { return dynamic_cast<platform::SimulatedClock*>(&platform::CurrentClock()) == nullptr; }

TEST(SystemClock, TicksMoveForwardAndWallTimeIsNow) {
    ASSERT_TRUE(SystemClockInstalled());
    const uint32_t before = platform::TickCount();
    platform::Pause(5);
    const int32_t elapsed = platform::TickDifference(before, platform::TickCount());
    // 4 rather than 5 allows for a first tick that had already partly passed; the bound of 1000
    // only rules out a gross error.
    EXPECT_GE(elapsed, 4);
    EXPECT_LT(elapsed, 1000);
    EXPECT_NEAR(static_cast<double>(platform::WallTime()), static_cast<double>(time(nullptr)), 2.0);
}

TEST(SimulatedClock, MovesOnlyWhenPausedOrAdvancedAndIsUninstalledAfterItsScope) {
    {
        ScopedSimulatedClock clock;
        // The scope installs its clock at once, so the current clock is the very object it holds.
        EXPECT_EQ(&platform::CurrentClock(), &*clock);
        const uint32_t start = platform::TickCount();
        const int64_t wall = platform::WallTime();
        EXPECT_EQ(platform::TickCount(), start);
        platform::Pause(0);  // even a bare yield moves time, so loops end
        EXPECT_EQ(platform::TickDifference(start, platform::TickCount()), 1);
        clock->Advance(4999);
        // 1 tick from Pause(0) plus 4999 gives 5000 ms, which moves wall time by 5 seconds.
        EXPECT_EQ(platform::TickDifference(start, platform::TickCount()), 5000);
        EXPECT_EQ(platform::WallTime(), wall + 5);
    }
    EXPECT_TRUE(SystemClockInstalled());
}

TEST(SimulatedClock, RunsAgentsAfterEachAdvanceUntilRemoved) {
    ScopedSimulatedClock clock;
    std::vector<uint32_t> seen;
    // AddAgent returns the id that RemoveAgent takes below.
    const int id = clock->AddAgent([&](uint32_t now) { seen.push_back(now); });
    const uint32_t start = platform::TickCount();
    clock->Advance(10);
    platform::Pause(3);
    clock->RemoveAgent(id);
    clock->Advance(10);
    // The agent ran at start+10 after Advance and at start+13 after Pause(3); the Advance after
    // RemoveAgent adds no third entry.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], start + 10);
    EXPECT_EQ(seen[1], start + 13);
}

TEST(Deadline, ExpiresAfterItsLengthAcrossTheTickWrap) {
    // Starting 256 ticks below the wrap, the deadline ends at 0xFFFFFF00 + 1000, which wraps to
    // 744.
    platform::SimulatedClock clock(0xFFFFFF00u);
    platform::InstallClock(&clock);
    Deadline deadline(1000);
    EXPECT_FALSE(deadline.Expired());
    EXPECT_EQ(deadline.Remaining(), 1000u);
    clock.Advance(999);  // crosses the 32-bit wrap on the way
    EXPECT_FALSE(deadline.Expired());
    EXPECT_EQ(deadline.Remaining(), 1u);
    clock.Advance(1);
    EXPECT_TRUE(deadline.Expired());
    EXPECT_EQ(deadline.Remaining(), 0u);
    // No scope object removes this clock, so the test must do it before the clock goes out of
    // scope.
    platform::InstallClock(nullptr);
}

}  // namespace

namespace {

TEST(SimulatedClock, TimeWaitsForEveryParticipantToPause) {
    ScopedSimulatedClock clock;
    platform::ClockParticipant self;
    const uint32_t start = platform::TickCount();
    std::atomic<bool> otherJoined{false};
    std::atomic<uint32_t> otherWokeAt{0};
    std::thread other([&] {
        platform::ClockParticipant participant;
        otherJoined = true;
        platform::Pause(1000);
        otherWokeAt = platform::TickCount();
    });
    while (!otherJoined) {
        std::this_thread::yield();
    }
    // This thread is busy (not pausing): the other one's pause cannot move time.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // This participant is not pausing, so the other thread's 1000 ms pause cannot move time.
    EXPECT_EQ(platform::TickCount(), start);

    platform::Pause(5);  // the earliest wake-up point wins
    EXPECT_EQ(platform::TickDifference(start, platform::TickCount()), 5);
    platform::Pause(2000);
    // From tick 5 the other thread's wake-up at 1000 comes first, then this one at 5 + 2000.
    EXPECT_EQ(platform::TickDifference(start, platform::TickCount()), 2005);
    other.join();
    EXPECT_EQ(platform::TickDifference(start, otherWokeAt.load()), 1000);
}

TEST(SimulatedClock, AThreadOutsideTheParticipantsWaitsForThemToMoveTime) {
    ScopedSimulatedClock clock;
    const uint32_t start = platform::TickCount();
    std::atomic<bool> joined{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        platform::ClockParticipant participant;
        joined = true;
        while (!done) {
            platform::Pause(10);
        }
    });
    while (!joined) {
        std::this_thread::yield();
    }
    platform::Pause(500);
    // This thread is not a participant; it waits while the worker's 10 ms pauses move time, so the
    // last step may overshoot 500.
    EXPECT_GE(platform::TickDifference(start, platform::TickCount()), 500);
    done = true;
    worker.join();
}

}  // namespace

namespace {

// What each clock hands the wait of Idle, and what time that costs.
TEST(ClockIdle, TheSystemClockSleepsInTheWaitASimulatedOneLooksAndPausesOnlyWhenNothingHappened) {
    std::vector<uint32_t> bounds;
    platform::Idle(250, [&](uint32_t bound) {
        bounds.push_back(bound);
        return false;
    });
    // Under the system clock the callback is called once and handed the full 250 ms to wait.
    EXPECT_EQ(bounds, std::vector<uint32_t>{250});

    ScopedSimulatedClock clock;
    const uint32_t start = platform::TickCount();
    bounds.clear();
    platform::Idle(250, [&](uint32_t bound) {
        bounds.push_back(bound);
        return true;
    });
    EXPECT_EQ(platform::TickCount(), start) << "a caller busy with what happened costs no time";
    platform::Idle(250, [&](uint32_t bound) {
        bounds.push_back(bound);
        return false;
    });
    EXPECT_EQ(platform::TickDifference(start, platform::TickCount()), 1);
    // A simulated clock hands the callback 0, so it only looks. If the callback returns false,
    // nothing happened, and Idle pauses one tick.
    EXPECT_EQ(bounds, (std::vector<uint32_t>{0, 0}));
}

// Under a simulated clock a thread must take part in the time before its
// starter moves on, and a joiner must let time move for it to end.
TEST(ClockThread, TakesPartInTheClockFromItsStartAndIsJoinedWhileTimeMoves) {
    ScopedSimulatedClock clock;
    platform::ClockParticipant self;
    const uint32_t start = platform::TickCount();
    std::atomic<uint32_t> wokeAt{0};
    platform::ClockThread worker([&] {
        platform::Pause(1000);
        wokeAt = platform::TickCount();
        platform::Pause(4000);
    });
    // The worker already takes part in the time, so this thread's pause cannot run ahead of it.
    EXPECT_TRUE(worker.Joinable());
    // The worker has joined: this thread's longer pause ends at its wake-up.
    platform::Pause(3000);
    EXPECT_EQ(platform::TickDifference(start, wokeAt.load()), 1000);
    EXPECT_FALSE(worker.Ended());
    worker.Join();
    EXPECT_TRUE(worker.Ended());
    EXPECT_FALSE(worker.Joinable());
    // The joiner looks a millisecond at a time.
    EXPECT_GE(platform::TickDifference(start, platform::TickCount()), 5000);
    // The worker pauses from 1000 to 5000; Join pauses a tick at a time, so it ends at 5000 or
    // 5001.
    EXPECT_LE(platform::TickDifference(start, platform::TickCount()), 5001);

    const uint32_t second = platform::TickCount();
    platform::ClockThread moved([] { platform::Pause(200); });
    platform::ClockThread target = std::move(moved);
    // A moved-from ClockThread is no longer joinable; only the target owns the thread.
    EXPECT_FALSE(moved.Joinable());
    target.Join();
    EXPECT_GE(platform::TickDifference(second, platform::TickCount()), 200);
    EXPECT_LE(platform::TickDifference(second, platform::TickCount()), 201);
}

}  // namespace
