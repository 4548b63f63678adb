/*
 * Tests Win32Port on two backends: a virtual line reached through a port map that turns COM names
 * into device specs, and a pseudo-terminal opened through the POSIX backend. Win32PortOnLine maps
 * COM10 and COM1 to two named lines, creates the line for COM10 and opens its far end, so each
 * test builds a port by index or over an already open device and then checks the results from the
 * far side: bytes, modem lines, breaks and settings. The tests cover the per-index open count, the
 * open defaults, and the checks on parameters and handshakes, where a refused call must leave the
 * old state in place. They also cover queue limits, control lines, events, flushing and loss of
 * the line. Win32PortOnPty maps COM3 to the pty's slave path to test the real backend, locking by
 * another holder, and a device that vanishes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "platform/PortMap.h"
#include "platform/VirtualLine.h"
#include "support/DeviceIo.h"
#include "support/LockHolder.h"
#include "support/MappedPorts.h"
#include "support/Pty.h"

namespace {

using platform::LineSide;
using platform::VirtualLine;

// A Win32Port on COM10, which the port map sends to the near end of a
// virtual line; the test plays the far end.
class Win32PortOnLine : public ::testing::Test {
protected:
    // The line's name must match the "virtual:w32" entry of the map, or index 9 would open
    // nothing. The far end is opened here and the near end is left for the port. A far rate other
    // than the port's garbles the bytes, as the baud-rate test shows.
    void SetUp() override {
        line = VirtualLine::Create("w32");
        ASSERT_TRUE(line);
        ASSERT_EQ(line->Open(LineSide::kFar, far), platform::kDeviceOk);
        SetFarBaud(19200);  // the port's own rate after opening
    }

    // Changes only the baud rate and keeps every other field of the far end's control block. An
    // ASSERT inside a void helper returns from the helper only, so the calling test goes on.
    void SetFarBaud(uint32_t baud) {
        platform::ControlBlock block;
        far->GetControlBlock(block);
        block.baudRate = baud;
        ASSERT_EQ(far->SetControlBlock(block), platform::kDeviceOk);
    }

    // Returns whatever the far end has pending, which may be only part of what was sent. The
    // large-write test therefore calls it in a loop.
    std::string FarRead() { return testsupport::ReadFrom(*far); }
    // Fails the test unless the far end takes every byte.
    void FarWrite(const std::string& bytes) { ASSERT_EQ(testsupport::WriteTo(*far, bytes), bytes.size()); }
    // The port's DTR shows here as DSR and DCD, and its RTS as CTS. If GetModemStatus fails, the
    // result stays 0.
    uint32_t FarModem() {
        uint32_t lines = 0;
        far->GetModemStatus(lines);
        return lines;
    }
    // Gathers each text line that DumpState hands to the callback, in order. Index 4 holds the XON
    // and XOFF limits, and index 5 the queue sizes and counts.
    static std::vector<std::string> Dump(Win32Port& port) {
        std::vector<std::string> lines;
        port.DumpState([&](const char* text) { lines.emplace_back(text); });
        return lines;
    }

    // These are the mappings that port indices open through: index 9 reaches "w32" and index 0
    // reaches "w32-other".
    testsupport::MappedPorts ports{{"COM10", "virtual:w32"}, {"COM1", "virtual:w32-other"}};
    std::shared_ptr<VirtualLine> line;
    std::unique_ptr<platform::SerialDevice> far;
};

// Indices count from zero, so 9 opens COM10. DeviceName gives the Win32 device path, and
// DeviceDescription gives the mapped spec. The other line's near end stays closed until index 0 is
// opened.
TEST_F(Win32PortOnLine, PortIndexNineOpensComTenAndIndexZeroComOne) {
    auto other = VirtualLine::Create("w32-other");
    Win32Port com10(9, 4096, 32767, 0);
    ASSERT_EQ(com10.GetStatus(), SUCCESS);
    EXPECT_EQ(com10.DeviceName(), "\\\\.\\COM10");
    EXPECT_EQ(com10.DeviceDescription(), "virtual:w32");
    EXPECT_TRUE(line->IsOpen(LineSide::kNear));
    EXPECT_FALSE(other->IsOpen(LineSide::kNear));

    Win32Port com1(0, 4096, 32767, 0);
    ASSERT_EQ(com1.GetStatus(), SUCCESS);
    EXPECT_EQ(com1.DeviceName(), "\\\\.\\COM1");
    EXPECT_TRUE(other->IsOpen(LineSide::kNear));
}

// The open count for index 9 rises to 1. The near end's settings and the far modem bits show the
// defaults: 19200 8N1, and DTR and RTS raised.
TEST_F(Win32PortOnLine, OpensAt19200EightNoneOneWithDtrAndRtsRaisedAndTheQueueLimits) {
    Win32Port port(9, 4096, 32767, 0);
    ASSERT_EQ(port.GetStatus(), SUCCESS);
    EXPECT_EQ(PortOpenCount(9), 1);
    const platform::ControlBlock settings = line->Settings(LineSide::kNear);
    EXPECT_EQ(settings.baudRate, 19200u);
    EXPECT_EQ(settings.byteSize, 8);
    EXPECT_EQ(settings.parity, platform::kParityNone);
    EXPECT_EQ(settings.stopBits, platform::kOneStopBit);
    EXPECT_EQ(FarModem(), platform::kModemCts | platform::kModemDsr | platform::kModemDcd);

    // XonLim 1024 is a quarter of the 4096-byte receive size.
    const std::vector<std::string> expected = {
        "Port type: MS Win32  BaudRate: 19200   ByteSize: 8  Parity: 0",
        "StopBits: 0  fBinary: 1  fRtsControl: 1",
        "Parity: 0  OutCtsFlow: 0  OutDsrFlow: 0  DtrControl: 1  OutX: 0  InX: 0",
        "Null: 0  XonChar: 11  XoffChar: 13",
        "XonLim: 1024  XoffLim: 128   EofChr: 00  EvtChr: 00",
        "RX sz/ct:  4096/0      TX sz/ct: 32767/0      BLOCK SENT:0  BLOCK RECEIVED:0",
    };
    EXPECT_EQ(Dump(port), expected);

    // Receive size kept, transmit size changed: the XON limit stays a
    // quarter of 4096.
    ASSERT_EQ(port.SetBufferSizes(0, 0, 8192), SUCCESS);
    // A zero argument leaves that size or limit as it was, so both limits stay the same.
    EXPECT_EQ(Dump(port)[4], "XonLim: 1024  XoffLim: 128   EofChr: 00  EvtChr: 00");
    EXPECT_EQ(Dump(port)[5], "RX sz/ct:  4096/0      TX sz/ct:  8192/0      BLOCK SENT:0  BLOCK RECEIVED:0");
    ASSERT_EQ(port.SetBufferSizes(2000, 300, 0), SUCCESS);
    // A receive size of 2000 gives an XON limit of 500, a quarter of it, and the second argument
    // sets the XOFF limit to 300 directly.
    EXPECT_EQ(Dump(port)[4], "XonLim: 500   XoffLim: 300   EofChr: 00  EvtChr: 00");
    // Sizes keep their low 16 bits.
    ASSERT_EQ(port.SetBufferSizes(65536 + 100, 0, 0), SUCCESS);
    // 65636 keeps its low 16 bits, which is 100, and a quarter of that is 25. XoffLim stays 300
    // because the zero argument keeps it.
    EXPECT_EQ(Dump(port)[4], "XonLim: 25    XoffLim: 300   EofChr: 00  EvtChr: 00");
}

// A port built over an open device takes the same setup as one opened by index, but it has index
// -1 and counts no index. Once closed, it cannot be opened again.
TEST_F(Win32PortOnLine, APortOverAnOpenDeviceIsSetUpAlikeButNamelessAndClosesWhenDestroyed) {
    {
        std::unique_ptr<platform::SerialDevice> near;
        ASSERT_EQ(line->Open(LineSide::kNear, near), platform::kDeviceOk);
        Win32Port port(std::move(near), 4096, 32767);
        ASSERT_EQ(port.GetStatus(), SUCCESS);
        EXPECT_EQ(port.PortIndex(), -1);
        EXPECT_EQ(port.DeviceDescription(), "virtual:w32");
        EXPECT_EQ(line->Settings(LineSide::kNear).baudRate, 19200u);
        EXPECT_EQ(FarModem(), platform::kModemCts | platform::kModemDsr | platform::kModemDcd);
        EXPECT_EQ(Dump(port)[4], "XonLim: 1024  XoffLim: 128   EofChr: 00  EvtChr: 00");
        EXPECT_EQ(port.Open(0), LINK_ALREADY_OPEN);
        // The device-built port must have left the open count of every index at zero.
        for (int index = 0; index < kPortOpenCountSize; ++index) ASSERT_EQ(PortOpenCount(index), 0) << index;

        ASSERT_EQ(port.Close(), SUCCESS);
        EXPECT_FALSE(line->IsOpen(LineSide::kNear));
        EXPECT_EQ(port.Open(0), LINK_OPEN_FAILED);  // there is no name to open it by
    }
    {
        std::unique_ptr<platform::SerialDevice> near;
        ASSERT_EQ(line->Open(LineSide::kNear, near), platform::kDeviceOk);
        Win32Port port(std::move(near), 4096, 32767);
        EXPECT_TRUE(line->IsOpen(LineSide::kNear));
    }
    // Leaving the scope destroyed the port, which closed the near end and dropped its DTR and RTS.
    EXPECT_FALSE(line->IsOpen(LineSide::kNear));
    EXPECT_EQ(FarModem(), 0u);

    // With a null device the status is LINK_GENERAL_ERROR, and a write fails with the same code.
    Win32Port none(std::unique_ptr<platform::SerialDevice>{}, 4096, 32767);
    EXPECT_EQ(none.GetStatus(), LINK_GENERAL_ERROR);
    EXPECT_EQ(none.WriteChar('x'), LINK_GENERAL_ERROR);
}

// WriteString returns a count and WriteChar returns SUCCESS. ReadBuffer returns only what is
// queued: 2 bytes, then 0. Reading an empty queue gives LINK_TIMEOUT or 0 and leaves the status at
// SUCCESS.
TEST_F(Win32PortOnLine, BytesCrossBothWaysAndTheQueuesCountThem) {
    Win32Port port(9, 4096, 32767, 0);
    EXPECT_EQ(port.WriteString("abc"), 3);
    EXPECT_EQ(port.WriteChar('!'), SUCCESS);
    EXPECT_EQ(FarRead(), "abc!");

    FarWrite("xyz");
    QueueStatus queue;
    ASSERT_EQ(port.GetQueueStatus(queue, QUEUE_ALL), SUCCESS);
    EXPECT_EQ(queue.rxCount, 3);
    EXPECT_EQ(port.ReadChar(), 'x');
    char buffer[8] = {};
    EXPECT_EQ(port.ReadBuffer(buffer, 8), 2);
    EXPECT_EQ(std::string(buffer, 2), "yz");
    EXPECT_EQ(port.ReadChar(), LINK_TIMEOUT);
    EXPECT_EQ(port.ReadBuffer(buffer, 8), 0);
    EXPECT_EQ(port.GetStatus(), SUCCESS);
}

TEST_F(Win32PortOnLine, BytesSentAtAnotherBaudRateArriveGarbledTheSameWayEachTime) {
    Win32Port port(9, 4096, 32767, 0);
    SetFarBaud(9600);
    // The far end is at 9600 and the port at 38400, and the virtual line turns the mismatch into
    // the same bytes on each write.
    ASSERT_EQ(port.SetParameters(38400, 'N', 8, 1), SUCCESS);
    port.WriteChar(0x1B);
    const std::string first = FarRead();
    port.WriteChar(0x1B);
    EXPECT_EQ(FarRead(), first);
    EXPECT_EQ(first, "\xFF");

    // A slow sender makes framing errors the port latches.
    ASSERT_EQ(port.SetParameters(115200, 'N', 8, 1), SUCCESS);
    // The far end sends these NULs at 9600 while the port expects 115200.
    FarWrite(std::string(4, '\0'));
    LineStatus status;
    port.GetLineStatus(status);
    EXPECT_EQ(status.Get(FIELD_BREAK_RECEIVED), 1);  // a NUL twelve times too slow is a break
    port.GetLineStatus(status);
    EXPECT_EQ(status.Get(FIELD_BREAK_RECEIVED), 0);  // reading cleared the latch
}

// One row per change tried. The result is both what SetParameters returns and what GetStatus holds
// afterwards.
struct ParameterCase {
    const char* name;
    int baud;
    char parity;
    int dataBits;
    int stopBits;
    int result;
    // What GetParameters reports afterwards (the old values when refused).
    int baudAfter;
    char parityAfter;
    int dataAfter;
    int stopAfter;
};

// Each case starts from a fresh port set to 2400 E 7 1, so a refusal can be seen to keep those
// values.
TEST_F(Win32PortOnLine, SetParametersFollowsTheParityWordLengthAndStopBitRules) {
    const ParameterCase cases[] = {
        {"lower-case parity letter", 9600, 'n', 8, 1, LINK_BAD_PARITY, 2400, 'E', 7, 1},
        {"unknown parity letter", 9600, 'X', 8, 1, LINK_BAD_PARITY, 2400, 'E', 7, 1},
        {"nine data bits", 9600, 'E', 9, 1, LINK_BAD_WORD_LENGTH, 2400, 'E', 7, 1},
        {"three data bits", 9600, 'N', 3, 1, LINK_BAD_WORD_LENGTH, 2400, 'E', 7, 1},
        {"four data bits: the device refuses", 9600, 'N', 4, 1, LINK_BAD_WORD_LENGTH, 2400, 'E', 7, 1},
        {"three stop bits", 9600, 'N', 8, 3, LINK_BAD_STOP_BITS, 2400, 'E', 7, 1},
        {"baud 0", 0, 'N', 8, 1, LINK_BAD_BAUD, 2400, 'E', 7, 1},
        {"negative baud", -9600, 'N', 8, 1, LINK_BAD_BAUD, 2400, 'E', 7, 1},
        {"five data bits take one and a half stop bits", 1200, 'N', 5, 2, SUCCESS, 1200, 'N', 5, 1},
        {"mark parity, two stop bits", 4800, 'M', 7, 2, SUCCESS, 4800, 'M', 7, 2},
        {"space parity", 4800, 'S', 8, 1, SUCCESS, 4800, 'S', 8, 1},
        {"odd parity, non-standard baud", 12345, 'O', 6, 1, SUCCESS, 12345, 'O', 6, 1},
    };
    for (const ParameterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Win32Port port(9, 4096, 32767, 0);
        ASSERT_EQ(port.SetParameters(2400, 'E', 7, 1), SUCCESS);
        const platform::ControlBlock before = line->Settings(LineSide::kNear);
        EXPECT_EQ(port.SetParameters(c.baud, c.parity, c.dataBits, c.stopBits), c.result);
        EXPECT_EQ(port.GetStatus(), c.result);
        int baud = 0, dataBits = 0, stopBits = 0;
        char parity = 0;
        EXPECT_EQ(port.GetParameters(baud, parity, dataBits, stopBits), SUCCESS);
        EXPECT_EQ(baud, c.baudAfter);
        EXPECT_EQ(parity, c.parityAfter);
        EXPECT_EQ(dataBits, c.dataAfter);
        EXPECT_EQ(stopBits, c.stopAfter);
        // A refused call must leave the near end's control block exactly as it was.
        if (c.result != SUCCESS) {
            EXPECT_EQ(line->Settings(LineSide::kNear), before);
            // The refused values do not travel with a later change either.
            EXPECT_EQ(port.SetHandshake(HANDSHAKE_NONE, HANDSHAKE_NONE), SUCCESS);
            EXPECT_EQ(line->Settings(LineSide::kNear).baudRate, 2400u);
            EXPECT_EQ(line->Settings(LineSide::kNear).byteSize, 7);
        } else if (c.dataBits == 5) {
            EXPECT_EQ(line->Settings(LineSide::kNear).stopBits, platform::kOneAndHalfStopBits);
        }
    }
}

// The result is what SetHandshake returns, and stored is what GetStatus holds; these can differ.
// For input 2 the call returns LINK_GENERAL_ERROR but stores LINK_BAD_HANDSHAKE.
struct HandshakeCase {
    const char* name;
    int input;
    int output;
    int result;
    int stored;
};

// The baseline is XON/XOFF on input and CTS on output. Input accepts XON/XOFF, RTS or DTR, and
// output accepts XON/XOFF, CTS or DSR. Input DSR and output DCD are not supported, and output RI
// or 99 is a bad argument.
TEST_F(Win32PortOnLine, SetHandshakeAcceptsTheModesItCanDoAndRefusesTheOthersWithTheirCodes) {
    const HandshakeCase cases[] = {
        {"input DSR", LINE_DSR, HANDSHAKE_NONE, LINK_NOT_SUPPORTED, LINK_NOT_SUPPORTED},
        {"input 2", 2, HANDSHAKE_NONE, LINK_GENERAL_ERROR, LINK_BAD_HANDSHAKE},
        {"output RI", HANDSHAKE_NONE, LINE_RI, LINK_BAD_ARGUMENT, LINK_BAD_ARGUMENT},
        {"output DCD", HANDSHAKE_NONE, LINE_DCD, LINK_NOT_SUPPORTED, LINK_NOT_SUPPORTED},
        {"output 99", HANDSHAKE_NONE, 99, LINK_BAD_ARGUMENT, LINK_BAD_ARGUMENT},
        {"XON/XOFF both ways", HANDSHAKE_XONXOFF, HANDSHAKE_XONXOFF, SUCCESS, SUCCESS},
        {"RTS in, CTS out", LINE_RTS, LINE_CTS, SUCCESS, SUCCESS},
        {"DTR in, DSR out", LINE_DTR, LINE_DSR, SUCCESS, SUCCESS},
    };
    for (const HandshakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Win32Port port(9, 4096, 32767, 0);
        ASSERT_EQ(port.SetHandshake(HANDSHAKE_XONXOFF, LINE_CTS), SUCCESS);
        const platform::ControlBlock before = line->Settings(LineSide::kNear);
        EXPECT_EQ(port.SetHandshake(c.input, c.output), c.result);
        EXPECT_EQ(port.GetStatus(), c.stored);
        int input = -1, output = -1;
        EXPECT_EQ(port.GetHandshake(input, output), SUCCESS);
        const platform::ControlBlock after = line->Settings(LineSide::kNear);
        // On success each mode sets exactly one control-block flag and clears the flags of the
        // others.
        if (c.result == SUCCESS) {
            EXPECT_EQ(input, c.input);
            EXPECT_EQ(output, c.output);
            EXPECT_EQ(after.inX, c.input == HANDSHAKE_XONXOFF);
            EXPECT_EQ(after.outX, c.output == HANDSHAKE_XONXOFF);
            EXPECT_EQ(after.rtsControl == platform::kControlHandshake, c.input == LINE_RTS);
            EXPECT_EQ(after.dtrControl == platform::kControlHandshake, c.input == LINE_DTR);
            EXPECT_EQ(after.outCtsFlow, c.output == LINE_CTS);
            EXPECT_EQ(after.outDsrFlow, c.output == LINE_DSR);
        } else {
            EXPECT_EQ(input, HANDSHAKE_XONXOFF);
            EXPECT_EQ(output, LINE_CTS);
            EXPECT_EQ(after, before);
            // A later change of parameters does not carry half of the refused modes.
            ASSERT_EQ(port.SetParameters(9600, 'N', 8, 1), SUCCESS);
            EXPECT_TRUE(line->Settings(LineSide::kNear).inX);
            EXPECT_TRUE(line->Settings(LineSide::kNear).outCtsFlow);
        }
    }
}

// The write takes as much as fits in the 32767-byte transmit queue and stores LINK_BUFFER_FULL.
TEST_F(Win32PortOnLine, AWriteLargerThanTheTransmitQueueTakesWhatFitsAndReportsBufferFull) {
    Win32Port port(9, 4096, 32767, 0);
    const std::string data(40000, 'x');
    EXPECT_EQ(port.WriteBuffer(data.data(), 40000), 32767);
    EXPECT_EQ(port.GetStatus(), LINK_BUFFER_FULL);
    // Nothing is lost: the far end gets the 32767 bytes as it reads them.
    size_t total = 0;
    // Each far read can return part of the data, so up to 100 reads are tried until all 32767
    // bytes arrive.
    for (int i = 0; i < 100 && total < 32767; ++i) total += FarRead().size();
    EXPECT_EQ(total, 32767u);
}

// ControlLine with -1 only queries. For the outputs DTR and RTS it sets the line and returns the
// new state; for inputs it ignores the value and returns the current state. The far end's RTS
// shows as CTS, and its DTR as DSR and DCD.
TEST_F(Win32PortOnLine, ControlLineSetsOutputsOnlyAndReadsInputsAndLatchedErrors) {
    Win32Port port(9, 4096, 32767, 0);
    far->SetRts(false);
    far->SetDtr(false);
    EXPECT_EQ(port.ControlLine(LINE_CTS, -1), 0);
    EXPECT_EQ(port.ControlLine(LINE_DCD, -1), 0);
    far->SetRts(true);
    far->SetDtr(true);
    const uint32_t farSees = FarModem();
    EXPECT_EQ(port.ControlLine(LINE_CTS, 1), 1);
    // Asking to raise CTS, which is an input, changes nothing the far end can see.
    EXPECT_EQ(FarModem(), farSees);
    EXPECT_EQ(port.ControlLine(LINE_CTS, 0), 1);  // an input cannot be changed
    EXPECT_EQ(port.ControlLine(LINE_DSR, 0), 1);
    EXPECT_EQ(port.ControlLine(LINE_DCD, -1), 1);
    EXPECT_EQ(port.ControlLine(LINE_RI, -1), 0);
    line->SetRing(LineSide::kNear, true);
    EXPECT_EQ(port.ControlLine(LINE_RI, -1), 1);
    EXPECT_EQ(port.ControlLine(LINE_DELTA_CTS, -1), 0);
    EXPECT_EQ(port.ControlLine(5, -1), 2);
    EXPECT_EQ(port.ControlLine(LINE_OVERRUN, -1), 0);

    // Lowering DTR drops the far end's DSR and DCD, and lowering RTS drops its CTS. Any nonzero
    // value, such as 5, raises RTS again.
    EXPECT_EQ(port.ControlLine(LINE_DTR, 0), 0);
    EXPECT_EQ(FarModem() & (platform::kModemDsr | platform::kModemDcd), 0u);
    EXPECT_EQ(port.ControlLine(LINE_RTS, 0), 0);
    EXPECT_EQ(FarModem() & platform::kModemCts, 0u);
    EXPECT_EQ(port.ControlLine(LINE_DTR, -1), 0);
    EXPECT_EQ(port.ControlLine(LINE_RTS, 5), 1);
    EXPECT_EQ(FarModem() & platform::kModemCts, platform::kModemCts);
    EXPECT_EQ(port.GetModemBit(2), 1);
    EXPECT_EQ(port.GetModemBit(0x10), 1);  // the far end's RTS
}

TEST_F(Win32PortOnLine, BreaksGoToTheFarEndAndTheStateCanBeQueriedWithoutTouchingTheDevice) {
    Win32Port port(9, 4096, 32767, 0);
    // -1 queries the break state, and 1 starts a break that the far end sees arriving.
    EXPECT_EQ(port.SetBreak(-1), 0);
    EXPECT_EQ(port.SetBreak(1), 1);
    EXPECT_TRUE(line->BreakArriving(LineSide::kFar));
    int lineEvents = 0;
    line->SetTap([&](const platform::LineEvent&) { ++lineEvents; });
    EXPECT_EQ(port.SetBreak(-1), 1);
    line->SetTap(nullptr);
    EXPECT_EQ(lineEvents, 0);  // a query does not touch the device
    EXPECT_TRUE(line->BreakArriving(LineSide::kFar));
    platform::DeviceStatus status;
    // The far end's error bits record the break it received.
    far->ClearErrors(status);
    EXPECT_EQ(status.errors, platform::kErrorBreak);
    // Clearing LINE_BREAK ends the break at the far end.
    EXPECT_EQ(port.ControlLine(LINE_BREAK, 0), 0);
    EXPECT_FALSE(line->BreakArriving(LineSide::kFar));

    // A break from the far end is latched, reported once and cleared.
    far->SetBreak(true);
    far->SetBreak(false);
    EXPECT_EQ(port.ControlLine(LINE_BREAK_DETECT, -1), 0);  // not polled yet
    LineStatus line_status;
    // GetLineStatus polls the device, latches the far end's break and reports it.
    port.GetLineStatus(line_status);
    EXPECT_EQ(line_status.Get(FIELD_BREAK_RECEIVED), 1);
    port.GetLineStatus(line_status);
    EXPECT_EQ(line_status.Get(FIELD_BREAK_RECEIVED), 0);
}

// WaitEvent fails while the mask is empty. Otherwise it reports only bits in the mask: the event
// character '\r' gives kEventRxFlag, a far-end break gives kEventBreak, and a disconnect gives
// LINK_GENERAL_ERROR.
TEST_F(Win32PortOnLine, WaitEventReportsTheEventsOfTheMaskAndRefusesAnEmptyMask) {
    Win32Port port(9, 4096, 32767, 0);
    uint32_t events = 0;
    EXPECT_EQ(port.WaitEvent(events), LINK_GENERAL_ERROR);  // the mask is 0 after opening
    EXPECT_EQ(port.SetEventMask(platform::kEventRxFlag | platform::kEventBreak), SUCCESS);
    uint32_t mask = 0;
    EXPECT_EQ(port.GetEventMask(mask), SUCCESS);
    EXPECT_EQ(mask, platform::kEventRxFlag | platform::kEventBreak);
    EXPECT_NE(port.SetEventChar('\r'), 0);
    FarWrite("no end yet");
    FarWrite("line\r");
    EXPECT_EQ(port.WaitEvent(events), SUCCESS);
    EXPECT_EQ(events, platform::kEventRxFlag);
    far->SetBreak(true);
    EXPECT_EQ(port.WaitEvent(events), SUCCESS);
    EXPECT_EQ(events, platform::kEventBreak);
    line->Disconnect();
    EXPECT_EQ(port.WaitEvent(events), LINK_GENERAL_ERROR);
}

// Flush discards at most the limit. It returns SUCCESS when the input ran dry within the limit,
// and LINK_GENERAL_ERROR when bytes remain: with "abcde" and a limit of 3, "abc" goes and 'd' is
// read next. A limit of 0 discards everything.
TEST_F(Win32PortOnLine, FlushWithALimitDiscardsUpToTheLimitAndSaysWhetherTheInputRanDry) {
    Win32Port port(9, 4096, 32767, 0);
    FarWrite("ab");
    EXPECT_EQ(port.Flush(0, 3), SUCCESS);
    EXPECT_EQ(port.ReadChar(), LINK_TIMEOUT);
    FarWrite("abcde");
    EXPECT_EQ(port.Flush(0, 3), LINK_GENERAL_ERROR);
    EXPECT_EQ(port.ReadChar(), 'd');
    FarWrite("xyz");
    EXPECT_EQ(port.Flush(0, 0), SUCCESS);
    EXPECT_EQ(port.ReadChar(), LINK_TIMEOUT);
}

// A second port on index 9 fails with LINK_ALREADY_OPEN and does not raise the count. With a last
// argument of 1 the constructor reports SUCCESS even while the first port holds index 9.
TEST_F(Win32PortOnLine, ASecondLinkOnAnOpenPortFailsAndTheCountIsGivenBack) {
    {
        Win32Port first(9, 4096, 32767, 0);
        ASSERT_EQ(first.GetStatus(), SUCCESS);
        Win32Port second(9, 4096, 32767, 0);
        EXPECT_EQ(second.GetStatus(), LINK_ALREADY_OPEN);
        EXPECT_EQ(PortOpenCount(9), 1);
        Win32Port bare(9, 4096, 32767, 1);
        EXPECT_EQ(bare.GetStatus(), SUCCESS);
    }
    // After all three ports are destroyed the count is back to zero, so index 9 opens again.
    EXPECT_EQ(PortOpenCount(9), 0);
    // Closing dropped the port's DTR and RTS.
    EXPECT_EQ(FarModem(), 0u);
    Win32Port again(9, 4096, 32767, 0);
    EXPECT_EQ(again.GetStatus(), SUCCESS);
}

// Index 199 is not in the map, so opening fails with ENOENT and is not counted. Writes then fail,
// while reads report LINK_TIMEOUT rather than an error.
TEST_F(Win32PortOnLine, APortThatMapsNowhereFailsToOpenWithoutCounting) {
    Win32Port port(199, 4096, 32767, 0);
    EXPECT_EQ(port.GetStatus(), LINK_GENERAL_ERROR);
    EXPECT_EQ(port.LastSystemError(), ENOENT);
    EXPECT_EQ(PortOpenCount(199), 0);
    EXPECT_EQ(port.WriteChar('x'), LINK_GENERAL_ERROR);
    EXPECT_EQ(port.ReadChar(), LINK_TIMEOUT);
}

// After Disconnect, Idle and WriteChar return LINK_GENERAL_ERROR with EIO, while ReadChar still
// reports LINK_TIMEOUT.
TEST_F(Win32PortOnLine, APulledCableEndsWaitsWithAStatus) {
    Win32Port port(9, 4096, 32767, 0);
    EXPECT_EQ(port.Idle(), SUCCESS);
    line->Disconnect();
    EXPECT_EQ(port.Idle(), LINK_GENERAL_ERROR);
    EXPECT_EQ(port.ReadChar(), LINK_TIMEOUT);
    EXPECT_EQ(port.WriteChar('x'), LINK_GENERAL_ERROR);
    EXPECT_EQ(port.LastSystemError(), EIO);
}

// The real POSIX backend on a pseudo-terminal.
class Win32PortOnPty : public ::testing::Test {
protected:
    // pty is declared before ports because members are built in declaration order, so SlavePath
    // exists when the map is made.
    testsupport::Pty pty;
    testsupport::MappedPorts ports{{"COM3", pty.SlavePath()}};
};

// Index 2 is COM3. The pty delivers input on its own schedule, so the read loop tries up to 200
// times and calls Idle between tries.
TEST_F(Win32PortOnPty, CarriesBytesBothWaysAndDrainsItsQueueWhileNobodyCalls) {
    Win32Port port(2, 4096, 32767, 0);
    ASSERT_EQ(port.GetStatus(), SUCCESS);
    EXPECT_EQ(port.DeviceDescription(), pty.SlavePath());
    // Without modem lines the inputs are unknown, not off.
    EXPECT_EQ(port.ControlLine(LINE_DCD, -1), 2);
    EXPECT_EQ(port.ControlLine(LINE_CTS, -1), 2);
    // Linux has no DTR flow control on the input side.
    EXPECT_EQ(port.SetHandshake(LINE_DTR, HANDSHAKE_NONE), LINK_NOT_SUPPORTED);
    EXPECT_EQ(port.SetHandshake(LINE_RTS, LINE_CTS), SUCCESS);

    pty.Send("ping");
    char buffer[16] = {};
    int got = 0;
    for (int i = 0; i < 200 && got < 4; ++i) {
        got += port.ReadBuffer(buffer + got, 4 - got);
        port.Idle();
    }
    EXPECT_EQ(std::string(buffer, got), "ping");

    // The pattern i*7 makes dropped or reordered bytes show up in the comparison.
    std::string data(40000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    EXPECT_EQ(port.WriteBuffer(data.data(), 40000), 32767);
    EXPECT_EQ(port.GetStatus(), LINK_BUFFER_FULL);
    // More than a pty holds: the rest goes out in the background.
    EXPECT_EQ(pty.Receive(32767), data.substr(0, 32767));
}

// While another holder has the slave locked, ProbePort says kInUse and opening fails with EBUSY
// and no count. After release the port is available, and an open Win32Port itself makes ProbePort
// say kInUse.
TEST_F(Win32PortOnPty, APortHeldByAnotherProcessIsInUse) {
    testsupport::LockHolder holder(pty.SlavePath());
    ASSERT_TRUE(holder.Locked());
    EXPECT_EQ(platform::ProbePort("COM3"), platform::PortPresence::kInUse);
    {
        Win32Port port(2, 4096, 32767, 0);
        EXPECT_EQ(port.GetStatus(), LINK_GENERAL_ERROR);
        EXPECT_EQ(port.LastSystemError(), EBUSY);
        EXPECT_EQ(PortOpenCount(2), 0);
    }
    holder.Release();
    EXPECT_EQ(platform::ProbePort("COM3"), platform::PortPresence::kAvailable);
    Win32Port port(2, 4096, 32767, 0);
    EXPECT_EQ(port.GetStatus(), SUCCESS);
    EXPECT_EQ(platform::ProbePort("COM3"), platform::PortPresence::kInUse);
}

TEST_F(Win32PortOnPty, AMissingDeviceIsAbsent) {
    // This mapping points COM7 at a path that does not exist, so the port is absent and opening
    // fails with ENOENT.
    testsupport::MappedPorts missing{{"COM7", "/dev/rq-no-such-device"}};
    EXPECT_EQ(platform::ProbePort("COM7"), platform::PortPresence::kAbsent);
    Win32Port port(6, 4096, 32767, 0);
    EXPECT_EQ(port.GetStatus(), LINK_GENERAL_ERROR);
    EXPECT_EQ(port.LastSystemError(), ENOENT);
}

TEST_F(Win32PortOnPty, AVanishedDeviceEndsAPendingReadQuickly) {
    Win32Port port(2, 4096, 32767, 0);
    ASSERT_EQ(port.GetStatus(), SUCCESS);
    SerialClient client(port);
    // Both sides of the pty close 50 ms into the read. ReadChar(10000) must end with
    // LINK_GENERAL_ERROR well before its 10 s are up, and later writes fail with EIO.
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.CloseSlave();
        pty.CloseMaster();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.ReadChar(10000), LINK_GENERAL_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    unplug.join();
    EXPECT_EQ(port.WriteChar('x'), LINK_GENERAL_ERROR);
    EXPECT_EQ(port.LastSystemError(), EIO);
}

}  // namespace
