/*
 * Tests the ComLink base class. Each operation a driver must supply ends the process with a fixed
 * message and status 1 when it is not overridden. Holding and releasing input default to not
 * supported. A failure code stays until it is taken. A per-port open count stops two links from
 * holding one port. BareLink tests the defaults, and CountingLink is a minimal driver built on the
 * count helpers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "comm/ComLink.h"

namespace {

// A driver that provides none of the abstract operations.
class BareLink : public ComLink {};

// A driver that counts itself open the way a real driver does.
class CountingLink : public ComLink {
public:
    // The port index is set at construction so Open, and the object's release of the count, refer
    // to that port.
    explicit CountingLink(int port) { SetPortIndex(port); }
    int Open(int) override {
        // Any nonzero count means another object holds the port. Fail records the code as the
        // status and returns it.
        if (PortOpenCount(PortIndex()) != 0) {
            return Fail(LINK_ALREADY_OPEN);
        }
        IncrementPortOpenCount(PortIndex());
        // MarkPortHeld lets this object give the count back; the test below shows that an object
        // which failed or never opened leaves the count alone.
        MarkPortHeld();
        return SUCCESS;
    }
    // Report exposes the protected Fail so the status rules can be tested directly.
    int Report(int code) { return Fail(code); }
};

struct PureVirtualCase {
    const char* operation;
    int line;
    std::function<void(ComLink&)> call;
};

// The exact text expected on standard error for an abstract operation, with the number each case
// lists.
std::string FatalText(int line) {
    return "Pure Virtual function called @COMLINK," + std::to_string(line) +
           "\nUnable to continue execution";
}

TEST(ComLinkDeathTest, EveryAbstractOperationReportsItsModuleAndLineAndExitsWithOne) {
    // The threadsafe style runs each death test in a fresh execution of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int i = 0;
    QueueStatus queue;
    LineStatus line;
    // i, queue and line only give the calls somewhere to write. Their values do not matter because
    // none of these calls returns.
    const PureVirtualCase cases[] = {
        {"Idle", 241, [](ComLink& l) { l.Idle(); }},
        {"PollStatus", 243, [](ComLink& l) { l.PollStatus(); }},
        {"Open", 245, [](ComLink& l) { l.Open(0); }},
        {"OpenDevice", 247, [](ComLink& l) { l.OpenDevice(); }},
        {"Close", 249, [](ComLink& l) { l.Close(); }},
        {"GetQueueStatus", 251, [&](ComLink& l) { l.GetQueueStatus(queue, QUEUE_ALL); }},
        {"SetBufferSizes", 255, [](ComLink& l) { l.SetBufferSizes(0, 0, 0); }},
        {"SetHandshake", 257, [](ComLink& l) { l.SetHandshake(0, 0); }},
        {"GetHandshake", 259, [&](ComLink& l) { l.GetHandshake(i, i); }},
        {"SetBreak", 261, [](ComLink& l) { l.SetBreak(-1); }},
        {"ControlLine", 263, [](ComLink& l) { l.ControlLine(LINE_DTR, -1); }},
        {"SetParameters", 265, [](ComLink& l) { l.SetParameters(9600, 'N', 8, 1); }},
        {"GetParameters", 267, [&](ComLink& l) {
             char parity;
             l.GetParameters(i, parity, i, i);
         }},
        {"GetLineStatus", 269, [&](ComLink& l) { l.GetLineStatus(line); }},
        {"WriteChar", 271, [](ComLink& l) { l.WriteChar('A'); }},
        {"WriteString", 273, [](ComLink& l) { l.WriteString("A"); }},
        {"WriteBuffer", 275, [](ComLink& l) { l.WriteBuffer("A", 1); }},
        {"TransmitImmediate", 277, [](ComLink& l) { l.TransmitImmediate('A'); }},
        {"ReadChar", 279, [](ComLink& l) { l.ReadChar(); }},
        {"ReadBuffer", 281, [](ComLink& l) {
             char b[4];
             l.ReadBuffer(b, 4);
         }},
        {"Flush", 283, [](ComLink& l) { l.Flush(0, 0); }},
        {"DumpState", 285, [](ComLink& l) { l.DumpState([](const char*) {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        BareLink link;
        // The pattern is anchored at both ends, so standard error must hold exactly the message
        // and one newline.
        EXPECT_EXIT(c.call(link), testing::ExitedWithCode(1), "^" + FatalText(c.line) + "\n$");
    }
}

TEST(ComLink, HoldAndReleaseInputDefaultToNotSupportedAndLeaveTheStatus) {
    BareLink link;
    EXPECT_EQ(link.HoldInput(), LINK_NOT_SUPPORTED);
    EXPECT_EQ(link.ReleaseInput(), LINK_NOT_SUPPORTED);
    // A not-supported default returns its code without recording it as the status.
    EXPECT_EQ(link.GetStatus(), SUCCESS);
}

TEST(ComLink, StatusIsKeptUntilTakenAndNotClearedBySuccess) {
    CountingLink link(200);
    EXPECT_EQ(link.GetStatus(), SUCCESS);
    // A later successful Open does not clear the recorded code. Only TakeStatus returns it and
    // resets the status to SUCCESS.
    EXPECT_EQ(link.Report(LINK_BUFFER_FULL), LINK_BUFFER_FULL);
    EXPECT_EQ(link.Open(0), SUCCESS);
    EXPECT_EQ(link.GetStatus(), LINK_BUFFER_FULL);
    EXPECT_EQ(link.TakeStatus(), LINK_BUFFER_FULL);
    EXPECT_EQ(link.GetStatus(), SUCCESS);
    EXPECT_EQ(link.TakeStatus(), SUCCESS);
}

TEST(ComLink, ASecondLinkOnAnOpenPortFailsAndOnlyTheHolderGivesTheCountBack) {
    // Each test uses its own port numbers (200, 201, 210) because the counts persist across tests.
    const int port = 201;
    ASSERT_EQ(PortOpenCount(port), 0);
    {
        CountingLink first(port);
        ASSERT_EQ(first.Open(port), SUCCESS);
        EXPECT_EQ(PortOpenCount(port), 1);
        {
            CountingLink second(port);
            EXPECT_EQ(second.Open(port), LINK_ALREADY_OPEN);
            EXPECT_EQ(second.GetStatus(), LINK_ALREADY_OPEN);
        }
        // The failed object leaves the holder's count alone.
        EXPECT_EQ(PortOpenCount(port), 1);
    }
    // Destroying the holder brings the count back to zero.
    EXPECT_EQ(PortOpenCount(port), 0);
    {
        CountingLink never(port);
    }
    EXPECT_EQ(PortOpenCount(port), 0);
}

TEST(PortOpenCount, CountsPerPortNeverGoesBelowZeroAndIgnoresIndicesOutsideTheTable) {
    EXPECT_EQ(PortOpenCount(210), 0);
    IncrementPortOpenCount(210);
    IncrementPortOpenCount(210);
    EXPECT_EQ(PortOpenCount(210), 2);
    EXPECT_EQ(PortOpenCount(211), 0);
    DecrementPortOpenCount(210);
    DecrementPortOpenCount(210);
    DecrementPortOpenCount(210);
    // The third decrement leaves the count at zero rather than below it.
    EXPECT_EQ(PortOpenCount(210), 0);

    // 0, 19 and 255 lie inside the table and count normally.
    for (int port : {0, 19, 255}) {
        IncrementPortOpenCount(port);
        EXPECT_EQ(PortOpenCount(port), 1) << port;
        DecrementPortOpenCount(port);
        EXPECT_EQ(PortOpenCount(port), 0) << port;
    }
    // Indices outside the table are ignored: an increment leaves the count reading 0, and a
    // decrement has no effect.
    for (int port : {-1, 256, 100000}) {
        IncrementPortOpenCount(port);
        EXPECT_EQ(PortOpenCount(port), 0) << port;
        DecrementPortOpenCount(port);
    }
}

}  // namespace
