/*
 * Tests VirtualLine, an in-process cable whose near and far ends open as SerialDevice objects,
 * either through Open on the line or through OpenSerialDevice with a "virtual:" path. Bytes
 * written at one end reach the other end's receive queue, and differing framings at the two ends
 * garble them deterministically. A tap sees the sent side and the received side. With the paced
 * option, bytes move at the line rate only when the ScopedSimulatedClock advances, so queue counts
 * can be checked at exact moments. Fixture tests open both ends through LineTest::Open and move
 * strings with WriteTo and ReadFrom.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/SimulatedClock.h"
#include "platform/VirtualLine.h"
#include "support/DeviceIo.h"

namespace {

using platform::ControlBlock;
using platform::DeviceStatus;
using platform::LineSide;
using platform::SerialDevice;
using platform::VirtualLine;

using testsupport::ReadFrom;
using testsupport::WriteTo;

// Ignores the result of ClearErrors. That call also clears the errors it reports, so a second
// Status shows an error only if it happened again.
DeviceStatus Status(SerialDevice& end) {
    DeviceStatus status;
    end.ClearErrors(status);
    return status;
}

// Edits the end's current block, so any field that neither the rate nor the optional change
// touches keeps its value. A refusal stops the calling test, which ASSERT allows here because the
// function returns void.
void Configure(SerialDevice& end, uint32_t baud, void (*change)(ControlBlock&) = nullptr) {
    ControlBlock block;
    end.GetControlBlock(block);
    block.baudRate = baud;
    if (change) change(block);
    ASSERT_EQ(end.SetControlBlock(block), platform::kDeviceOk);
}

class LineTest : public ::testing::Test {
protected:
    // Any failure to open either end stops the test before it touches near or far.
    void Open(platform::VirtualLineOptions options = {}) {
        line = VirtualLine::Create("", options);
        ASSERT_EQ(line->Open(LineSide::kNear, near), platform::kDeviceOk);
        ASSERT_EQ(line->Open(LineSide::kFar, far), platform::kDeviceOk);
    }
    // Holds the test's reference to the line. The registry test shows that releasing the line
    // disconnects any ends still open.
    std::shared_ptr<VirtualLine> line;
    std::unique_ptr<SerialDevice> near;
    std::unique_ptr<SerialDevice> far;
};

TEST(VirtualLineRegistry, NamesReachLivingLinesAndEachEndOpensOnce) {
    auto line = VirtualLine::Create("registry");
    ASSERT_TRUE(line);
    // A second Create under a live name returns null, and Find returns the line already made.
    EXPECT_EQ(VirtualLine::Create("registry"), nullptr);
    EXPECT_EQ(VirtualLine::Find("registry"), line);

    std::unique_ptr<SerialDevice> near, far, again;
    // "virtual:name" opens the near end and the ":far" suffix opens the far end. Describe returns
    // the same path.
    EXPECT_EQ(platform::OpenSerialDevice("virtual:registry", near), platform::kDeviceOk);
    EXPECT_EQ(platform::OpenSerialDevice("virtual:registry:far", far), platform::kDeviceOk);
    EXPECT_EQ(near->Describe(), "virtual:registry");
    EXPECT_EQ(far->Describe(), "virtual:registry:far");
    // Each end opens once: reopening a held end gives EBUSY, and an unknown name gives ENOENT.
    EXPECT_EQ(line->Open(LineSide::kNear, again), EBUSY);
    EXPECT_EQ(platform::OpenSerialDevice("virtual:nothing", again), ENOENT);
    // Destroying an end's device frees that end to be opened again.
    far.reset();
    EXPECT_FALSE(line->IsOpen(LineSide::kFar));
    EXPECT_EQ(line->Open(LineSide::kFar, far), platform::kDeviceOk);

    // After the test's pointer is released, the near device stays alive but its Write takes
    // nothing and its wait fails with EIO. The name can then be used again.
    line.reset();  // pulls the cable and frees the name
    EXPECT_EQ(VirtualLine::Find("registry"), nullptr);
    EXPECT_EQ(WriteTo(*near, "x"), 0u);
    EXPECT_EQ(near->WaitForActivity(1000), EIO);
    EXPECT_TRUE(VirtualLine::Create("registry"));
}

TEST_F(LineTest, BytesCrossAtOnceAndASlowReaderHoldsTheSenderBackWithoutLoss) {
    Open();
    // Gives the far end a receive queue of only 100 bytes.
    ASSERT_EQ(far->SetQueueSizes(100, 100), platform::kDeviceOk);
    std::string sent;
    for (int i = 0; i < 1000; ++i) sent.push_back(static_cast<char>(i * 13));
    ASSERT_EQ(near->SetQueueSizes(4096, 4096), platform::kDeviceOk);
    // All 1000 bytes count as written: 100 fill the far receive queue and 900 wait in the near
    // transmit queue. Each 37-byte read frees room for held bytes, and at most 100 rounds must
    // deliver everything intact with no errors.
    EXPECT_EQ(WriteTo(*near, sent), 1000u);
    EXPECT_EQ(Status(*far).rxCount, 100u);
    EXPECT_EQ(Status(*near).txCount, 900u);
    std::string got;
    for (int i = 0; i < 100 && got.size() < sent.size(); ++i) got += ReadFrom(*far, 37);
    EXPECT_EQ(got, sent);
    EXPECT_EQ(Status(*far).errors, 0u);
}

TEST_F(LineTest, MismatchedSettingsGarbleTheSameWayEveryTimeAndTheTapSeesBothSides) {
    Open();
    // A 38400 sender into a 9600 receiver makes each ESC read as a single 0xFF.
    Configure(*near, 38400);
    Configure(*far, 9600);
    std::vector<platform::LineEvent> events;
    line->SetTap([&](const platform::LineEvent& e) { events.push_back(e); });
    const std::string escape = "\x1b";
    WriteTo(*near, escape);
    WriteTo(*near, escape);
    EXPECT_EQ(ReadFrom(*far), "\xFF\xFF");
    // Each of the two writes gives one kSent and one kReceived event, and each event carries the
    // settings of the end where it happened.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, platform::LineEvent::Kind::kSent);
    EXPECT_EQ(events[0].bytes, escape);
    EXPECT_EQ(events[0].settings.baudRate, 38400u);
    EXPECT_EQ(events[1].kind, platform::LineEvent::Kind::kReceived);
    EXPECT_EQ(events[1].bytes, "\xFF");
    EXPECT_EQ(events[1].settings.baudRate, 9600u);

    // Data bits and parity matter as much as the rate.
    line->SetTap(nullptr);
    // 7E1 sent into the far end's 8-bit framing turns the parity bit into the eighth data bit, so
    // "C" arrives as 0xC3.
    Configure(*near, 9600, [](ControlBlock& b) { b.byteSize = 7; b.parity = platform::kParityEven; });
    Configure(*far, 9600, [](ControlBlock& b) { b.parityCheck = true; });
    WriteTo(*near, "C");
    EXPECT_EQ(ReadFrom(*far), "\xC3");
    // With seven data bits on both ends but odd parity against even, the value arrives right but
    // is flagged as a parity error.
    Configure(*far, 9600, [](ControlBlock& b) { b.byteSize = 7; b.parity = platform::kParityOdd; b.parityCheck = true; });
    WriteTo(*near, "C");
    EXPECT_EQ(ReadFrom(*far), "C");
    EXPECT_EQ(Status(*far).errors, platform::kErrorParity);
}

TEST_F(LineTest, AFarEndThatFollowsTakesTheNearEndsFramingAtOnce) {
    // With farFollowsNear set, the far end's own 1200 setting is replaced by whatever framing the
    // near end sets.
    Open({.farFollowsNear = true});
    Configure(*far, 1200);
    // The near end changes its framing and sends right away: intact.
    Configure(*near, 115200, [](ControlBlock& b) { b.byteSize = 7; b.parity = platform::kParityEven; });
    WriteTo(*near, "AT\r");
    EXPECT_EQ(ReadFrom(*far), "AT\r");
    const ControlBlock followed = line->Settings(LineSide::kFar);
    EXPECT_EQ(followed.baudRate, 115200u);
    EXPECT_EQ(followed.byteSize, 7);
    EXPECT_EQ(followed.parity, platform::kParityEven);
    WriteTo(*far, "OK");
    EXPECT_EQ(ReadFrom(*near), "OK");
    // The far end may still choose other settings of its own, and garbles.
    Configure(*far, 9600);
    WriteTo(*near, "\x1b");
    EXPECT_NE(ReadFrom(*far), "\x1b");
}

TEST_F(LineTest, ABreakIsSeenAtTheOtherEndAndHoldsTheBytesQueuedMeanwhile) {
    Open();
    // Both break and received-character events are enabled, so the single kEventBreak taken below
    // shows that no byte has arrived yet.
    ASSERT_EQ(far->SetEventMask(platform::kEventBreak | platform::kEventRxChar), platform::kDeviceOk);
    ASSERT_EQ(near->SetBreak(true), platform::kDeviceOk);
    EXPECT_TRUE(line->BreakArriving(LineSide::kFar));
    // Bytes written during the break are accepted but held. The break error is reported by the
    // first Status only.
    EXPECT_EQ(WriteTo(*near, "after"), 5u);
    EXPECT_EQ(ReadFrom(*far), "");
    uint32_t events = 0;
    far->TakeEvents(events);
    EXPECT_EQ(events, platform::kEventBreak);
    EXPECT_EQ(Status(*far).errors, platform::kErrorBreak);
    EXPECT_EQ(Status(*far).errors, 0u);  // reported once
    // Ending the break releases the held bytes, and their arrival raises kEventRxChar.
    near->SetBreak(false);
    EXPECT_EQ(ReadFrom(*far), "after");
    far->TakeEvents(events);
    EXPECT_EQ(events, platform::kEventRxChar);
}

TEST_F(LineTest, DtrAndRtsShowAsDsrDcdAndCtsAtTheOtherEnd) {
    Open();
    // Starts at 0xFF so that GetModemStatus must visibly clear every bit.
    uint32_t lines = 0xFF;
    far->GetModemStatus(lines);
    EXPECT_EQ(lines, 0u);
    // Near DTR shows at the far end as DSR together with DCD, and near RTS shows as CTS. SetRing
    // sets RI at the far end directly.
    near->SetDtr(true);
    far->GetModemStatus(lines);
    EXPECT_EQ(lines, platform::kModemDsr | platform::kModemDcd);
    near->SetRts(true);
    near->SetDtr(false);
    far->GetModemStatus(lines);
    EXPECT_EQ(lines, platform::kModemCts);
    line->SetRing(LineSide::kFar, true);
    far->GetModemStatus(lines);
    EXPECT_EQ(lines, platform::kModemCts | platform::kModemRi);
    // Closing an end drops its lines.
    near.reset();
    far->GetModemStatus(lines);
    EXPECT_EQ(lines, platform::kModemRi);
}

TEST_F(LineTest, PacedBytesTravelAtTheLineRateOnTheSimulatedClock) {
    platform::ScopedSimulatedClock clock;
    Open({.paced = true});
    Configure(*near, 9600);
    Configure(*far, 9600);
    ASSERT_EQ(near->SetQueueSizes(4096, 4096), platform::kDeviceOk);
    // 9600 baud at 10 bits per 8N1 character is 960 characters a second, so nothing moves until
    // the clock advances.
    EXPECT_EQ(WriteTo(*near, std::string(960, 'p')), 960u);  // one second at 9600 8N1
    EXPECT_EQ(Status(*far).rxCount, 0u);
    // Half of the 1000 clock units moves 480 of the 960 characters out of the near queue into the
    // far one.
    clock->Advance(500);
    EXPECT_EQ(Status(*far).rxCount, 480u);
    EXPECT_EQ(Status(*near).txCount, 480u);
    clock->Advance(500);
    EXPECT_EQ(Status(*far).rxCount, 960u);
    EXPECT_EQ(Status(*near).txCount, 0u);
}

TEST_F(LineTest, PacedBytesOverflowAFullQueueUnlessFlowControlHoldsTheSenderOff) {
    platform::ScopedSimulatedClock clock;
    Open({.paced = true});
    Configure(*near, 115200);
    Configure(*far, 115200);
    ASSERT_EQ(far->SetQueueSizes(100, 100), platform::kDeviceOk);
    // At 115200, 100 clock units carry all 300 bytes, but the far queue keeps only 100 and flags
    // kErrorRxOverflow. ReadFrom then empties it before the flow-control modes run.
    WriteTo(*near, std::string(300, 'o'));
    clock->Advance(100);
    const DeviceStatus overflowed = Status(*far);
    EXPECT_EQ(overflowed.rxCount, 100u);
    EXPECT_EQ(overflowed.errors, platform::kErrorRxOverflow);
    ReadFrom(*far);

    struct Mode {
        const char* name;
        void (*sender)(ControlBlock&);
        void (*receiver)(ControlBlock&);
    } modes[] = {
        {"XON/XOFF", [](ControlBlock& b) { b.outX = true; },
         [](ControlBlock& b) { b.inX = true; b.xoffLimit = 40; b.xonLimit = 10; }},
        {"RTS/CTS", [](ControlBlock& b) { b.outCtsFlow = true; },
         [](ControlBlock& b) { b.rtsControl = platform::kControlHandshake; b.xoffLimit = 40; b.xonLimit = 10; }},
        {"DTR/DSR", [](ControlBlock& b) { b.outDsrFlow = true; },
         [](ControlBlock& b) { b.dtrControl = platform::kControlHandshake; b.xoffLimit = 40; b.xonLimit = 10; }},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        // The sender end obeys XOFF, CTS or DSR, while the receiver end drives it with limits of
        // 40 and 10. After 20 units the sender is held with bytes still queued. Reading 7 bytes
        // per unit must then deliver all 3000 with no overflow.
        Configure(*near, 115200, mode.sender);
        Configure(*far, 115200, mode.receiver);
        std::string sent;
        for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
        EXPECT_EQ(WriteTo(*near, sent), 3000u);
        clock->Advance(20);
        const DeviceStatus held = Status(*near);
        EXPECT_TRUE(held.xoffHold || held.ctsHold || held.dsrHold);
        EXPECT_GT(held.txCount, 0u);
        std::string got;
        for (int i = 0; i < 2000 && got.size() < sent.size(); ++i) {
            got += ReadFrom(*far, 7);
            clock->Advance(1);
        }
        EXPECT_EQ(got, sent);
        EXPECT_EQ(Status(*far).errors, 0u);
    }
}

TEST_F(LineTest, TransmitImmediateGoesAheadOfTheQueueAndPurgeEmptiesIt) {
    platform::ScopedSimulatedClock clock;
    Open({.paced = true});
    WriteTo(*near, "queued");
    // The immediate byte goes out ahead of the six already queued.
    near->TransmitImmediate('!');
    clock->Advance(1000);
    EXPECT_EQ(ReadFrom(*far), "!queued");
    WriteTo(*near, "dropped");
    // Purging the transmit side drops "dropped" before it is paced out, and purging the receive
    // side discards "unread" after it has arrived.
    near->Purge(false, true);
    clock->Advance(1000);
    EXPECT_EQ(ReadFrom(*far), "");
    WriteTo(*far, "unread");
    clock->Advance(1000);
    near->Purge(true, false);
    EXPECT_EQ(ReadFrom(*near), "");
}

TEST_F(LineTest, AWaitReturnsWhenInputArrivesOrTheCableIsPulled) {
    Open();
    // With a zero timeout and nothing pending, the wait returns ETIMEDOUT at once.
    EXPECT_EQ(near->WaitForActivity(0), ETIMEDOUT);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WriteTo(*far, "x");
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(near->WaitForActivity(5000), platform::kDeviceOk);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    writer.join();
    EXPECT_EQ(ReadFrom(*near), "x");
    // Disconnect ends the 5 s wait with EIO. It leaves a zero receive count, and Read fails with
    // EIO too.
    line->Disconnect();
    EXPECT_EQ(near->WaitForActivity(5000), EIO);
    EXPECT_EQ(Status(*near).rxCount, 0u);
    size_t got = 0;
    char byte;
    EXPECT_EQ(near->Read(&byte, 1, got), EIO);
}

TEST_F(LineTest, SettingsTheDeviceCannotTakeAreRefusedAndLeaveTheEndAsItWas) {
    Open();
    // The rate is set to 4800 first, so each refusal can be seen to leave both the rate and the 8
    // data bits in place.
    Configure(*near, 4800);
    struct Case {
        const char* name;
        void (*change)(ControlBlock&);
        platform::DeviceError error;
    } cases[] = {
        {"baud 0", [](ControlBlock& b) { b.baudRate = 0; }, platform::kErrorBaudRate},
        {"9 data bits", [](ControlBlock& b) { b.byteSize = 9; }, platform::kErrorByteSize},
        {"4 data bits", [](ControlBlock& b) { b.byteSize = 4; }, platform::kErrorByteSize},
        {"parity 5", [](ControlBlock& b) { b.parity = 5; }, platform::kErrorDefaultParams},
        {"1.5 stop bits with 8 data bits", [](ControlBlock& b) { b.stopBits = platform::kOneAndHalfStopBits; },
         platform::kErrorDefaultParams},
    };
    // Each case starts from the end's current block and changes one field. 1.5 stop bits are
    // refused only together with 8 data bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlBlock block;
        near->GetControlBlock(block);
        c.change(block);
        EXPECT_EQ(near->SetControlBlock(block), c.error);
        EXPECT_EQ(line->Settings(LineSide::kNear).baudRate, 4800u);
        EXPECT_EQ(line->Settings(LineSide::kNear).byteSize, 8);
    }
}

}  // namespace
