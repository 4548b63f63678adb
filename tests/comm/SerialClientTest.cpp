/*
 * Exercises SerialClient, PortSettings and LineControl over a Win32Port. Most tests use the
 * ClientOnLine fixture, in which COM4 is mapped to a virtual line whose far end the test reads,
 * writes and drives, and in which time is simulated so that waits can be checked in ticks. Further
 * tests cover a port index with no mapping, the step-by-step restore of a pseudo-terminal read
 * back with tcgetattr, and breaks on a socket pair that cannot carry one.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "platform/FdDevice.h"
#include "platform/SimulatedClock.h"
#include "platform/VirtualLine.h"
#include "support/DeviceIo.h"
#include "support/MappedPorts.h"
#include "support/Pty.h"

namespace {

using platform::LineSide;
using platform::ScopedSimulatedClock;
using platform::TickCount;
using platform::TickDifference;
using platform::VirtualLine;

// A client over a Win32Port on COM4, the near end of a virtual line whose far
// end the test plays at the client's 9600 8N1; time is simulated.
class ClientOnLine : public ::testing::Test {
protected:
    void SetUp() override {
        // The test owns the far end. Port index 3 opens COM4 through the mapping in ports, just as
        // index 4 opens COM5 in the pty test.
        line = VirtualLine::Create("client");
        ASSERT_EQ(line->Open(LineSide::kFar, far), platform::kDeviceOk);
        port = std::make_unique<Win32Port>(3, 4096, 32767, 0);
        ASSERT_EQ(port->GetStatus(), SUCCESS);
        client = std::make_unique<SerialClient>(*port);
    }
    void TearDown() override {
        // The client was built on a reference to the port, so it is destroyed first.
        client.reset();
        port.reset();
    }

    std::string FarRead() { return testsupport::ReadFrom(*far); }
    void FarWrite(const std::string& bytes) { testsupport::WriteTo(*far, bytes); }

    // Declared first, so the simulated clock is built before every later member and destroyed
    // after all of them.
    ScopedSimulatedClock clock;
    // Built before SetUp runs, so the port opened there can find COM4.
    testsupport::MappedPorts ports{{"COM4", "virtual:client"}};
    std::shared_ptr<VirtualLine> line;
    std::unique_ptr<platform::SerialDevice> far;
    std::unique_ptr<Win32Port> port;
    std::unique_ptr<SerialClient> client;
};

TEST_F(ClientOnLine, ReadBufferReturnsTheBytesThatArrivedWhenTheTimeOutEnds) {
    // Ten of thirty-two bytes arrive, in two bursts, during the wait.
    const uint32_t start = TickCount();
    // The agent is called with the simulated time while the client waits; it writes five bytes at
    // tick 30 after start and five more at tick 60.
    const int agent = clock->AddAgent([&](uint32_t now) {
        const int32_t at = TickDifference(start, now);
        if (at == 30) FarWrite("01234");
        if (at == 60) FarWrite("56789");
    });
    char buffer[33];
    // Pre-filling with x means the string compare below stops at 10 only if ReadBuffer itself
    // wrote a terminator after the bytes.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(client->ReadBuffer(buffer, 32, 100), 10);
    clock->RemoveAgent(agent);
    const int32_t waited = TickDifference(start, TickCount());
    // With fewer bytes than asked for, ReadBuffer waits out the whole 100-tick time-out, give or
    // take one tick.
    EXPECT_GE(waited, 100);
    EXPECT_LE(waited, 101);
    EXPECT_EQ(std::string(buffer), "0123456789");  // NUL at position 10

    FarWrite("abc");
    EXPECT_EQ(client->ReadBuffer(buffer, 3, 5000), 3);  // a full buffer returns at once
    EXPECT_EQ(std::string(buffer), "abc");
    EXPECT_EQ(client->ReadBuffer(nullptr, 3, 100), 0);
}

TEST_F(ClientOnLine, ReadCharWithTimeOutZeroTakesAWaitingByteOrTimesOutAtOnce) {
    const uint32_t start = TickCount();
    // With nothing waiting, a zero time-out returns LINK_TIMEOUT without moving the clock.
    EXPECT_EQ(client->ReadChar(0), LINK_TIMEOUT);
    EXPECT_EQ(TickCount(), start);
    FarWrite("\xE9");
    // The byte comes back as 0xE9, unsigned, not as the negative value that a signed char would
    // give.
    EXPECT_EQ(client->ReadChar(0), 0xE9);
    EXPECT_EQ(client->ReadChar(250), LINK_TIMEOUT);
    EXPECT_GE(TickDifference(start, TickCount()), 250);
}

TEST_F(ClientOnLine, ReadStringStopsAtTheTerminatorTheCapacityOrTheSilence) {
    char buffer[16];
    FarWrite("ok\r\n>rest");
    // The count includes the terminator: o, k, CR and LF make 4.
    EXPECT_EQ(client->ReadString(buffer, 15, '\n', 100), 4);
    EXPECT_EQ(std::string(buffer), "ok\r\n");
    // -1 means no terminator, so only the capacity of 3 ends this read.
    EXPECT_EQ(client->ReadString(buffer, 3, -1, 100), 3);
    EXPECT_EQ(std::string(buffer), ">re");
    uint32_t start = TickCount();
    // Only two bytes remain, so the read ends on 100 ticks of silence and returns what it has.
    EXPECT_EQ(client->ReadString(buffer, 15, '\n', 100), 2);
    EXPECT_EQ(std::string(buffer), "st");
    EXPECT_GE(TickDifference(start, TickCount()), 100);

    // Taking bytes that have arrived costs no time, however many there are.
    std::vector<char> big(1001);
    FarWrite(std::string(1000, 'b'));
    start = TickCount();
    EXPECT_EQ(client->ReadString(big.data(), 1000, -1, 100), 1000);
    EXPECT_LT(TickDifference(start, TickCount()), 10);
}

TEST_F(ClientOnLine, WriteStringAppendsTheLineEndAndRefusesUnknownCodes) {
    struct Case {
        int lineEnd;
        std::string wire;
        int count;
    } cases[] = {
        {EOL_CRLF, "text\r\n", 6}, {EOL_LF, "text\n", 5},     {EOL_NONE, "text", 4},
        {0, std::string("text\0", 5), 5}, {255, "text\xFF", 5}, {300, "", 0},
        {-4, "", 0},
    };
    // EOL_CRLF, EOL_LF and EOL_NONE choose a line end, and other codes from 0 to 255 are sent as
    // one byte. 300 and -4 send nothing at all, not even the text, and return 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lineEnd);
        EXPECT_EQ(client->WriteString("text", c.lineEnd), c.count);
        EXPECT_EQ(FarRead(), c.wire);
    }
    EXPECT_EQ(client->WriteString(nullptr, EOL_LF), 0);
}

TEST_F(ClientOnLine, APaceDelayFollowsEveryCharacterAndAFullQueueStillSaysSo) {
    client->SetPaceDelay(20);
    uint32_t start = TickCount();
    EXPECT_EQ(client->WriteChar('a'), SUCCESS);
    // With a pace delay of 20, a single character costs at least 20 ticks.
    EXPECT_GE(TickDifference(start, TickCount()), 20);

    // The line ends go through WriteChar and are paced; the text itself is not.
    start = TickCount();
    EXPECT_EQ(client->WriteString("xyz", EOL_CRLF), 5);
    const int32_t took = TickDifference(start, TickCount());
    // The two paced line-end characters account for 40 ticks, and less than 20 ticks of slack is
    // allowed.
    EXPECT_GE(took, 40);
    EXPECT_LT(took, 60);
    EXPECT_EQ(FarRead(), "axyz\r\n");

    // Fill the far end's receive queue and then our transmit queue.
    const std::string lots(1000, 'q');
    int queued = 0;
    // The increment adds n after each pass, so the last, short write is counted before the loop
    // stops. The total must come to 4096 + 32767 = 36863.
    for (int n = 1000; n == 1000; queued += n) {
        n = client->WriteBuffer(lots.data(), 1000);
    }
    EXPECT_EQ(queued, 4096 + 32767);
    start = TickCount();
    // Even when refused with LINK_BUFFER_FULL, WriteChar still waits out the pace delay.
    EXPECT_EQ(client->WriteChar('z'), LINK_BUFFER_FULL);
    EXPECT_GE(TickDifference(start, TickCount()), 20);
}

TEST_F(ClientOnLine, PrintfAndTheStreamOperatorsWriteAndRead) {
    // Printf returns the count written, and baud=9600; is 10 characters.
    EXPECT_EQ(client->Printf("%s=%d;", "baud", 9600), 10);
    EXPECT_EQ(FarRead(), "baud=9600;");
    // The formatted text is cut to the 511 characters the buffer holds.
    EXPECT_EQ(client->Printf("%600s", "x"), 511);
    EXPECT_EQ(FarRead().size(), 511u);

    *client << 'A' << "line";
    // A string written with << gets a newline added, while a char does not.
    EXPECT_EQ(FarRead(), "Aline\n");
    FarWrite("Q");
    int c = 0, d = 0;
    *client >> c >> d;
    EXPECT_EQ(c, 'Q');
    // >> reads one character into each int; the second finds nothing and gets LINK_TIMEOUT.
    EXPECT_EQ(d, LINK_TIMEOUT);
}

TEST_F(ClientOnLine, QueueCountsFlushesAndBufferSizesGoToTheLink) {
    FarWrite("12345");
    EXPECT_EQ(client->InputCount(), 5);
    // Flushing 2 bytes reports LINK_GENERAL_ERROR yet still drops them, so 5 waiting become 3. A
    // count of 0 then flushes everything.
    EXPECT_EQ(client->FlushInput(2), LINK_GENERAL_ERROR);
    EXPECT_EQ(client->InputCount(), 3);
    EXPECT_EQ(client->FlushInput(0), SUCCESS);
    EXPECT_EQ(client->InputCount(), 0);
    EXPECT_EQ(client->OutputCount(), 0);

    EXPECT_EQ(client->SetBufferSizes(8000, 200), SUCCESS);
    // SetOutputBufferSize replaces the 200 just set, so the transmit size reads back as 1000 while
    // the receive size keeps 8000.
    EXPECT_EQ(client->SetOutputBufferSize(1000), SUCCESS);
    QueueStatus status;
    EXPECT_EQ(client->GetQueueStatus(status), SUCCESS);
    EXPECT_EQ(status.rxSize, 8000);
    EXPECT_EQ(status.txSize, 1000);
    EXPECT_EQ(client->HoldInput(), LINK_NOT_SUPPORTED);
    EXPECT_EQ(client->ReleaseInput(), LINK_NOT_SUPPORTED);
    EXPECT_EQ(client->ProcessKey(), LINK_NOT_SUPPORTED);
    EXPECT_EQ(client->TransmitImmediate('!'), SUCCESS);
    EXPECT_EQ(FarRead(), "!");
}

TEST_F(ClientOnLine, GetLineErrorsTakesTheLinkStatusFirstThenTheLatchedErrors) {
    uint16_t errors = 0xFFFF;
    // errors is preset to 0xFFFF so that a success must clear it.
    EXPECT_EQ(client->GetLineErrors(errors), SUCCESS);
    EXPECT_EQ(errors, 0);

    // The far end at another rate: framing trouble and a break.
    platform::ControlBlock block;
    // With the far end at 1200 and the client at 9600, the two bytes arrive malformed; only the
    // break bit 0x10 is checked.
    far->GetControlBlock(block);
    block.baudRate = 1200;
    far->SetControlBlock(block);
    FarWrite(std::string("\x00\x0F", 2));
    EXPECT_EQ(client->GetLineErrors(errors), SUCCESS);
    EXPECT_EQ(errors & 0x10, 0x10);  // break received

    EXPECT_EQ(client->GetPortSettings()->SetBaud(0), LINK_GENERAL_ERROR);
    // The refused SetBaud left LINK_BAD_BAUD as the link status. The next GetLineErrors returns it
    // with errors 0, and the call after that returns SUCCESS, so the status is reported only once.
    EXPECT_EQ(client->GetLineErrors(errors), LINK_BAD_BAUD);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(client->GetLineErrors(errors), SUCCESS);
}

TEST_F(ClientOnLine, PortSettingsKeepTheOldValueWhenTheLinkRefusesOne) {
    PortSettings& settings = *client->GetPortSettings();
    EXPECT_EQ(settings.GetBaud(), 9600);
    EXPECT_EQ(settings.SetBaud(19200), SUCCESS);
    // A refused baud returns a negative status and leaves the stored 19200.
    EXPECT_LT(settings.SetBaud(0), 0);
    EXPECT_EQ(settings.GetBaud(), 19200);
    EXPECT_EQ(settings.SetParity('x'), -1);
    EXPECT_EQ(settings.GetParity(), 'N');
    EXPECT_EQ(settings.SetParity('E'), 0);
    EXPECT_EQ(settings.SetDataBits(9), LINK_GENERAL_ERROR);
    EXPECT_EQ(settings.GetDataBits(), 8);
    EXPECT_EQ(settings.SetStopBits(2), SUCCESS);
    // Stop bits set here reach the near side of the virtual line.
    EXPECT_EQ(line->Settings(LineSide::kNear).stopBits, platform::kTwoStopBits);
    // Set keeps what it was given, refused or not.
    EXPECT_EQ(settings.Set(0, 'N', 8, 1), LINK_GENERAL_ERROR);
    EXPECT_EQ(settings.GetBaud(), 0);
    EXPECT_EQ(line->Settings(LineSide::kNear).baudRate, 19200u);

    // A PortSettings built without a client has no link to apply to or read back from, and it
    // starts at 1200 baud.
    PortSettings unbound;
    EXPECT_EQ(unbound.Apply(), LINK_GENERAL_ERROR);
    EXPECT_EQ(unbound.ReadBack(), LINK_GENERAL_ERROR);
    EXPECT_EQ(unbound.GetBaud(), 1200);
}

TEST_F(ClientOnLine, LineControlDrivesTheOutputsAndBreaksAndReadsTheInputs) {
    LineControl control(*client);
    far->SetDtr(false);
    far->SetRts(true);
    // With the far end's DTR low and its RTS high, only CTS reads 1 here.
    control.Refresh();
    EXPECT_EQ(control.Cts(), 1);
    EXPECT_EQ(control.Dsr(), 0);
    EXPECT_EQ(control.Dcd(), 0);
    EXPECT_EQ(control.Ri(), 0);

    // SetDtr returns the new state, and the far end then reads DSR as low.
    EXPECT_EQ(control.SetDtr(0), 0);
    uint32_t modem = 0;
    far->GetModemStatus(modem);
    EXPECT_EQ(modem & platform::kModemDsr, 0u);
    EXPECT_EQ(control.SetRts(1), 1);

    std::vector<std::pair<platform::LineEvent::Kind, uint32_t>> breaks;
    // The tap records the simulated tick of each break start and end, so the length of the held
    // break can be measured.
    line->SetTap([&](const platform::LineEvent& e) {
        if (e.kind == platform::LineEvent::Kind::kBreakStart || e.kind == platform::LineEvent::Kind::kBreakEnd) {
            breaks.emplace_back(e.kind, e.tick);
        }
    });
    EXPECT_EQ(control.SendBreak(300), 0);
    line->SetTap(nullptr);
    ASSERT_EQ(breaks.size(), 2u);
    EXPECT_GE(TickDifference(breaks[0].second, breaks[1].second), 300);
    // SetBreak(1) leaves the break on, so the far end sees it arriving until SetBreak(0).
    EXPECT_EQ(control.SetBreak(1), 1);
    EXPECT_TRUE(line->BreakArriving(LineSide::kFar));
    EXPECT_EQ(control.SetBreak(0), 0);
}

TEST_F(ClientOnLine, DumpPrintsTheLinkTheSettingsAndTheFlowModes) {
    client->GetLineControl()->SetHandshake(HANDSHAKE_XONXOFF, LINE_CTS);
    far->SetDtr(true);
    far->SetRts(true);
    std::vector<std::string> lines;
    client->Dump([&](const char* text) { lines.emplace_back(text); });
    // A blank line comes first; from index 7 on come the old and new port settings, the old and
    // new flow modes, and the states of the outputs and then the inputs.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1].rfind("Port type: MS Win32  BaudRate: 9600", 0), 0u);
    // Old shows 19200, and New shows the 9600 the client is running at.
    EXPECT_EQ(lines[7], "Old Port - Baud:  19200    Parity: N    Data: 8    Stop: 1    ");
    EXPECT_EQ(lines[8], "New Port - Baud:   9600    Parity: N    Data: 8    Stop: 1    ");
    EXPECT_EQ(lines[9], "Old Flow IN: NONE     OUT: NONE      New Flow IN: XONXOFF  OUT: CTS       ");
    EXPECT_EQ(lines[10], "DTR: 1  RTS: 1  OE: 0  PE: 0  FE: 0  BD: 0  OV: 0  ");
    EXPECT_EQ(lines[11], "DSR: 1  CTS: 1  RI: 0  CD: 1  DDSR: 0  DCTS: 0  DRI: 0  DCD: 0  ");
}

TEST_F(ClientOnLine, DelayWaitsOnTheClockAndStopsWhenTheDeviceGoes) {
    const uint32_t start = TickCount();
    EXPECT_EQ(Delay(*client, 250), SUCCESS);
    EXPECT_GE(TickDifference(start, TickCount()), 250);
    // Once disconnected, waits fail with LINK_GENERAL_ERROR at once instead of running for 10000
    // ticks; both calls together stay under 50 ticks beyond the first delay.
    line->Disconnect();
    EXPECT_EQ(Delay(*client, 10000), LINK_GENERAL_ERROR);
    EXPECT_EQ(client->ReadChar(10000), LINK_GENERAL_ERROR);
    EXPECT_LT(TickDifference(start, TickCount()), 300);
}

TEST(ClientOnFailedLink, HasNoSettingsAndReportsTheLinkFailure) {
    // An empty mapping leaves port index 150 unopened, so the client has no PortSettings or
    // LineControl.
    testsupport::MappedPorts none{};
    Win32Port port(150, 4096, 32767, 0);
    SerialClient client(port);
    EXPECT_EQ(client.GetPortSettings(), nullptr);
    EXPECT_EQ(client.GetLineControl(), nullptr);
    uint16_t errors = 0;
    EXPECT_EQ(client.GetLineErrors(errors), LINK_GENERAL_ERROR);
}

// The restore chain on the real backend, read back with tcgetattr.
speed_t PtySpeed(const testsupport::Pty& pty) {
    // Reads the current output speed of the pseudo-terminal through its master side.
    termios t{};
    tcgetattr(pty.Master(), &t);
    return cfgetospeed(&t);
}

TEST(ClientOnPty, DestroyingTheObjectsPutsThePortBackStepByStep) {
    testsupport::Pty pty;
    testsupport::MappedPorts ports{{"COM5", pty.SlavePath()}};
    termios original{};
    tcgetattr(pty.Master(), &original);
    {
        Win32Port port(4, 4096, 32767, 0);
        ASSERT_EQ(port.GetStatus(), SUCCESS);
        // Opening the port sets 19200 and creating the client sets 9600. Each object destroyed
        // afterwards puts back what was in place when it was created, innermost first.
        EXPECT_EQ(PtySpeed(pty), B19200);
        {
            auto client = std::make_unique<SerialClient>(port);
            EXPECT_EQ(PtySpeed(pty), B9600);
            auto settings = std::make_unique<PortSettings>(*client);
            auto control = std::make_unique<LineControl>(*client);
            settings->Set(9600, 'N', 8, 1);
            settings->SetBaud(1200);
            control->SetHandshake(HANDSHAKE_XONXOFF, LINE_CTS);
            EXPECT_EQ(PtySpeed(pty), B1200);
            termios t{};
            tcgetattr(pty.Master(), &t);
            EXPECT_TRUE(t.c_cflag & CRTSCTS);

            // Destroying the LineControl drops the CTS hardware handshake it turned on.
            control.reset();
            tcgetattr(pty.Master(), &t);
            EXPECT_FALSE(t.c_cflag & CRTSCTS);
            settings.reset();
            // PortSettings puts back 9600, the speed when it was created, not the 1200 set through
            // it.
            EXPECT_EQ(PtySpeed(pty), B9600);
            client.reset();
            EXPECT_EQ(PtySpeed(pty), B19200);
        }
        int baud = 0, dataBits = 0, stopBits = 0;
        char parity = 0;
        port.GetParameters(baud, parity, dataBits, stopBits);
        EXPECT_EQ(baud, 19200);
    }
    // With the port gone, the pty's speed and its local and input flags match those read before
    // the port opened.
    termios after{};
    tcgetattr(pty.Master(), &after);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&original));
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_EQ(after.c_iflag, original.c_iflag);
}

}  // namespace

namespace {

// A line without breaks: standard input and output over a socket pair.
TEST(LineControlOnALineWithoutBreaks, ARefusedBreakIsItsStatusNotABreakThatIsOn) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::unique_ptr<platform::SerialDevice> device;
    // The same descriptor serves for both input and output.
    ASSERT_EQ(platform::OpenFdDevice(fds[0], fds[0], device), platform::kDeviceOk);
    {
        Win32Port port(std::move(device), 4096, 4096);
        // LineControl is built on the port itself here.
        LineControl control(port);
        EXPECT_EQ(control.SetBreak(1), LINK_BREAK_ERROR);
        // The port reports 0 for -1, so the refused break left no break on.
        EXPECT_EQ(port.SetBreak(-1), 0);
        // The clock starts only after the refused SetBreak, and the failing SendBreak must leave
        // it at start.
        ScopedSimulatedClock clock;
        const uint32_t start = TickCount();
        EXPECT_EQ(control.SendBreak(300), LINK_BREAK_ERROR);
        EXPECT_EQ(TickCount(), start) << "no break was held";
    }
    // Both ends are closed only after the port, declared in the inner block, has been destroyed.
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
