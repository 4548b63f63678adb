// The transfer framework: timed writes, abort and carrier polling, the
// common end of a transfer, file opening and the monitor, on the virtual
// line in simulated time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "LinePair.h"
#include "ScriptedPeer.h"
#include "TempDirectory.h"
#include "XmodemWire.h"
#include "platform/SimulatedClock.h"
#include "xfer/Transfer.h"
#include "xfer/Win32FileEngine.h"
#include "xfer/Xmodem.h"

namespace {

// Counts Update calls and abort polls and keeps every message. Update hands back the status it is
// given, so it never changes the outcome.
class RecordingMonitor : public TransferMonitor {
public:
    int Update(int currentStatus) override {
        ++updates;
        return currentStatus;
    }
    int ShowMessage(const char* text) override {
        messages.emplace_back(text);
        return 0;
    }
    // With abortAfter = 5 the first five polls return 0 and the sixth asks for the abort; with 0
    // the very first poll does.
    int UserAbort() override {
        ++abortPolls;
        return abortAfter >= 0 && abortPolls > abortAfter ? XFER_USER_ABORT : 0;
    }
    bool Said(const std::string& text) const {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }

    std::vector<std::string> messages;
    int updates = 0;
    int abortPolls = 0;
    int abortAfter = -1;  // UserAbort asks to abort after this many polls; -1 never
};

// A transfer that opens the framework's protected steps to the tests.
class ProbeTransfer : public FileTransfer {
public:
    // Every probe shares one static 16-byte buffer unless a test passes its own, or nullptr to see
    // a transfer without a buffer.
    ProbeTransfer(SerialClient& serialClient, TransferMonitor* transferMonitor, uint8_t* data = probeBuffer)
        : FileTransfer(serialClient, transferMonitor) {
        buffer = data;
    }
    // Send and Receive do nothing; only the framework steps brought out below are tested.
    int Send(const char*) override { return 0; }
    int Receive(const char*) override { return 0; }

    using FileTransfer::CheckAbort;
    using FileTransfer::Finish;
    using FileTransfer::OpenFile;
    using FileTransfer::PrintMessage;
    using FileTransfer::WriteBuffer;
    using FileTransfer::WriteChar;
    FileEngine* Engine() { return engine; }

    static uint8_t probeBuffer[16];
};

uint8_t ProbeTransfer::probeBuffer[16];

// Each test gets its own simulated clock and temporary folder, plus a line whose near port has a
// 16-byte transmit queue and a raw device at the far end.
class TransferTest : public testing::Test {
protected:
    // Fills the line until the near end's link takes no more.
    void FillLine() {
        // Small far queues together with the near port's small transmit queue keep this loop
        // short; it stops once WriteBuffer reports nothing taken.
        ASSERT_EQ(line.FarDevice().SetQueueSizes(16, 16), platform::kDeviceOk);
        const std::string chunk(64, 'x');
        while (line.Near().WriteBuffer(chunk.data(), static_cast<int>(chunk.size())) > 0) {
        }
    }

    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    LinePair line{LinePair::FarEnd::kDevice, 16};
    RecordingMonitor monitor;
};

// WriteChar retries for 30 s of simulated time and reports every 5 s from 25 down to 0. It then
// fails with XFER_CANT_SEND_BYTE, and the upper bound checks that it gives up right after.
TEST_F(TransferTest, WriteCharGivesUpAfterThirtySecondsOfFullLink) {
    FillLine();
    ProbeTransfer transfer(line.Near(), &monitor);
    const uint64_t start = clock->Elapsed();

    EXPECT_LT(transfer.WriteChar('x'), 0);
    EXPECT_EQ(monitor.status, XFER_CANT_SEND_BYTE);
    EXPECT_GE(clock->Elapsed() - start, 30000u);
    EXPECT_LT(clock->Elapsed() - start, 31000u);
    const std::vector<std::string> expected = {
        "25 sec left to WriteChar", "20 sec left to WriteChar", "15 sec left to WriteChar",
        "10 sec left to WriteChar", "5 sec left to WriteChar",  "0 sec left to WriteChar",
        "Timeout error sending buffer"};
    EXPECT_EQ(monitor.messages, expected);
}

// With 60 s allowed and a report every 5 s, twelve countdown lines (55, 50 … 0) plus the timeout
// message make thirteen; the "0 sec" line is index 11.
TEST_F(TransferTest, WriteBufferGivesUpAfterSixtySecondsWithoutProgress) {
    FillLine();
    ProbeTransfer transfer(line.Near(), &monitor);
    const uint8_t data[40] = {};
    const uint64_t start = clock->Elapsed();

    EXPECT_EQ(transfer.WriteBuffer(data, sizeof data), XFER_CANT_SEND_BUFFER);
    EXPECT_EQ(monitor.status, XFER_CANT_SEND_BUFFER);
    EXPECT_GE(clock->Elapsed() - start, 60000u);
    EXPECT_LT(clock->Elapsed() - start, 61000u);
    ASSERT_EQ(monitor.messages.size(), 13u);
    EXPECT_EQ(monitor.messages.front(), "55 sec to complete WriteBuffer");
    EXPECT_EQ(monitor.messages[11], "0 sec to complete WriteBuffer");
    EXPECT_EQ(monitor.messages.back(), "Timeout error sending buffer");
}

// The peer opens with 'C' and acknowledges every frame, so only the abort the monitor asks for at
// its sixth poll can end the send. The last 20 bytes the peer got must then be the cancel
// sequence.
TEST_F(TransferTest, UserAbortEndsTheTransferAndCancelsTheFarEnd) {
    const std::string source = dir.MakeFile("f.bin", xmodem_wire::Pattern(5000));
    bool started = false;
    ScriptedPeer peer(*clock, line, [&](std::string& pending) {
        std::string out;
        if (!started) {
            started = true;
            out = "C";
        }
        while (auto frame = xmodem_wire::TakeFrame(pending)) {
            out += xmodem_wire::ACK;
        }
        pending.clear();
        return out;
    });
    monitor.abortAfter = 5;

    EXPECT_EQ(Xmodem1K(line.Near(), &monitor).Send(source.c_str()), XFER_USER_ABORT);
    EXPECT_TRUE(monitor.Said("Transfer aborted..."));
    const std::string& received = peer.Received();
    ASSERT_GE(received.size(), 20u);
    EXPECT_EQ(received.substr(received.size() - 20), xmodem_wire::CancelSequence());
}

// Once the status holds a failure, CheckAbort still calls Update but skips UserAbort. An abort
// asked for on the first poll is therefore never seen, and the status stays XFER_TIMEOUT.
TEST_F(TransferTest, AfterAFailureCheckAbortReportsProgressButPollsNoAbort) {
    ProbeTransfer transfer(line.Near(), &monitor);
    monitor.abortAfter = 0;
    monitor.status = XFER_TIMEOUT;

    EXPECT_EQ(transfer.CheckAbort(), 0);
    EXPECT_EQ(monitor.updates, 1);
    EXPECT_EQ(monitor.abortPolls, 0);
    EXPECT_EQ(monitor.status, XFER_TIMEOUT);
}

// Dropping the far DTR takes away the near end's carrier. CheckAbort ignores that until
// SetCarrierWatch(1), then returns 1 with XFER_LOST_CARRIER.
TEST_F(TransferTest, LostCarrierEndsAWatchedTransferOnly) {
    ProbeTransfer transfer(line.Near(), &monitor);
    ASSERT_EQ(line.FarDevice().SetDtr(false), platform::kDeviceOk);

    EXPECT_EQ(transfer.CheckAbort(), 0);
    transfer.SetCarrierWatch(1);
    EXPECT_EQ(transfer.CheckAbort(), 1);
    EXPECT_EQ(monitor.status, XFER_LOST_CARRIER);
    EXPECT_TRUE(monitor.Said("Transfer aborted..."));
}

// One way a transfer ends: the protocol and status Finish sees, whether the probe has a buffer,
// and whether Finish should send the cancel sequence and drain the input.
struct FinishCase {
    const char* name;
    int protocol;
    int status;
    bool withBuffer;
    bool cancels;
    bool waits;
};

// Names the case in test listings.
void PrintTo(const FinishCase& tested, std::ostream* out) { *out << tested.name; }

class TransferFinish : public TransferTest, public testing::WithParamInterface<FinishCase> {};

// Five bytes of noise wait at the near end before Finish runs. A successful end leaves them and
// takes no time; every failure row waits at least 1000 ms and leaves no input behind.
TEST_P(TransferFinish, CancelsAndDrainsOnlyAfterAFailure) {
    const FinishCase& c = GetParam();
    ProbeTransfer transfer(line.Near(), &monitor, c.withBuffer ? ProbeTransfer::probeBuffer : nullptr);
    monitor.protocol = c.protocol;
    monitor.status = c.status;
    line.SendFar("noise");
    // One millisecond lets the line carry the noise to the near end before the start time is
    // taken.
    clock->Advance(1);
    const uint64_t start = clock->Elapsed();

    transfer.Finish();
    const uint64_t waited = clock->Elapsed() - start;
    EXPECT_EQ(line.TakeFar(), c.cancels ? xmodem_wire::CancelSequence() : "");
    if (c.waits) {
        EXPECT_GE(waited, 1000u);
        EXPECT_EQ(line.Near().InputCount(), 0);
    } else {
        EXPECT_EQ(waited, 0u);
        EXPECT_EQ(line.Near().InputCount(), 5);
    }
}

// Kermit, a Zmodem failure the far end cancelled, and a probe without a buffer are drained but get
// no cancel sequence.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransferFinish,
    testing::Values(FinishCase{"Success", XMODEM_1K, SUCCESS, true, false, false},
                    FinishCase{"XmodemFailure", XMODEM_1K, XFER_TIMEOUT, true, true, true},
                    FinishCase{"YmodemGFailure", YMODEM_G, XFER_TIMEOUT, true, true, true},
                    FinishCase{"KermitFailure", KERMIT, XFER_TIMEOUT, true, false, true},
                    FinishCase{"ZmodemFailure", ZMODEM, XFER_TIMEOUT, true, true, true},
                    FinishCase{"ZmodemRemoteCancel", ZMODEM, XFER_REMOTE_CANCEL, true, false, true},
                    FinishCase{"ZmodemWithoutBuffer", ZMODEM, XFER_TIMEOUT, false, false, true}),
    [](const testing::TestParamInfo<FinishCase>& tested) { return tested.param.name; });

// A received file is stamped with monitor.fileTime when Finish closes it. A sent file keeps its
// own mtime even though fileTime is set, and opening it shows a size of 7 bytes ("content") and a
// file count of 1.
TEST_F(TransferTest, ReceivedFileGetsTheSendersTimeStampSentFileKeepsItsOwn) {
    const std::string received = dir / "received.bin";
    const std::string sent = dir.MakeFile("sent.bin", "content");
    struct stat before {};
    ASSERT_EQ(stat(sent.c_str(), &before), 0);
    Win32FileEngine engine;
    ProbeTransfer transfer(line.Near(), &monitor);
    transfer.SetFileEngine(&engine);

    // Reset(0) marks a receive and Reset(1) a send. The name and time are set after Reset because
    // Reset puts "<None>" and -1 in their place.
    monitor.Reset(0);
    monitor.fileName = received.c_str();
    monitor.fileTime = 1700000000;
    ASSERT_EQ(transfer.OpenFile(), 1);
    transfer.Finish();
    struct stat after {};
    ASSERT_EQ(stat(received.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, 1700000000);

    monitor.Reset(1);
    monitor.fileTime = 1600000000;
    engine.SetFileSpec(sent.c_str(), 0);
    ASSERT_EQ(engine.NextFile(), 1);
    ASSERT_EQ(transfer.OpenFile(), 1);
    EXPECT_EQ(monitor.fileSize, 7u);
    EXPECT_EQ(monitor.fileCount, 1);
    transfer.Finish();
    ASSERT_EQ(stat(sent.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
}

// Prepare succeeds here with no engine attached. Opening a file in a folder that does not exist
// then fails with XFER_FILE_OPEN_ERROR after both messages are shown.
TEST_F(TransferTest, FileThatCannotBeOpenedEndsTheTransfer) {
    ProbeTransfer transfer(line.Near(), &monitor);
    ASSERT_EQ(transfer.SetFileEngine(nullptr), 0);
    ASSERT_EQ(transfer.Prepare(), 1);
    const std::string target = dir / "no-such-dir/in.bin";
    monitor.Reset(0);
    monitor.fileName = target.c_str();

    EXPECT_EQ(transfer.OpenFile(), 0);
    EXPECT_EQ(monitor.status, XFER_FILE_OPEN_ERROR);
    EXPECT_TRUE(monitor.Said("Opening file " + target));
    EXPECT_TRUE(monitor.Said("Failed to open file"));
}

TEST_F(TransferTest, PrepareNeedsABufferAndAnEngine) {
    ProbeTransfer withoutBuffer(line.Near(), &monitor, nullptr);
    // A probe built with nullptr has no buffer, so Prepare fails with XFER_NO_MEMORY.
    EXPECT_EQ(withoutBuffer.Prepare(), 0);
    EXPECT_EQ(monitor.status, XFER_NO_MEMORY);
    EXPECT_TRUE(monitor.Said("Failed to allocate XFER buffer(s)"));

    // An attached engine is used and stays the caller's.
    Win32FileEngine engine;
    ProbeTransfer attached(line.Near(), &monitor);
    EXPECT_EQ(attached.SetFileEngine(&engine), 1);
    EXPECT_EQ(attached.Prepare(), 1);
    EXPECT_EQ(attached.Engine(), &engine);

    // Once an engine was attached, none is created in its place.
    monitor.Reset(0);
    EXPECT_EQ(attached.SetFileEngine(nullptr), 0);
    EXPECT_EQ(attached.Prepare(), 0);
    EXPECT_EQ(monitor.status, XFER_NO_FILE_ENGINE);
    EXPECT_TRUE(monitor.Said("File engine is not available"));
}

// Without a monitor the transfer uses one of its own, which CheckAbort reads. Its XFER_TIMEOUT
// status makes CheckAbort return 0, as after any failure.
TEST_F(TransferTest, TransferWithoutMonitorUsesItsOwn) {
    ProbeTransfer transfer(line.Near(), nullptr);
    transfer.Monitor().status = XFER_TIMEOUT;
    EXPECT_EQ(transfer.CheckAbort(), 0);
    EXPECT_NE(&transfer.Monitor(), &monitor);
}

// A 200-character name pushes the formatted text past the limit, so the monitor sees only its
// first 83 characters.
TEST_F(TransferTest, LongMessagesAreCutTo83Characters) {
    ProbeTransfer transfer(line.Near(), &monitor);
    const std::string name(200, 'n');
    transfer.PrintMessage("Opening file %s", name.c_str());
    ASSERT_EQ(monitor.messages.size(), 1u);
    EXPECT_EQ(monitor.messages[0], ("Opening file " + name).substr(0, 83));
}

// The defaults checked first are an abort key of 27 and the CRC-32 check name. Reset(1) then sets
// sending, zeroes every counter, sets fileName to "<None>" and fileTime to -1, and leaves protocol
// and checkKind alone.
TEST(TransferMonitorTest, ResetClearsTheCountersAndKeepsProtocolAndCheck) {
    TransferMonitor monitor;
    EXPECT_EQ(monitor.abortKey, 27);
    EXPECT_STREQ(monitor.checkNames[CHECK_CRC32], "32 bit CRC");
    monitor.protocol = ZMODEM;
    monitor.checkKind = CHECK_CRC32;
    monitor.status = -1;
    monitor.blockNumber = monitor.blockSeq = monitor.blockSize = monitor.errorCount = monitor.retryCount = 5;
    monitor.byteCount = monitor.fileSize = monitor.checkValue = 5;
    monitor.fileCount = 5;
    monitor.fileTime = 5;
    monitor.fileName = "x";

    monitor.Reset(1);
    EXPECT_EQ(monitor.sending, 1);
    EXPECT_EQ(monitor.protocol, ZMODEM);
    EXPECT_EQ(monitor.checkKind, CHECK_CRC32);
    EXPECT_STREQ(monitor.fileName, "<None>");
    EXPECT_EQ(monitor.fileTime, -1);
    for (int value : {monitor.status, monitor.blockNumber, monitor.blockSeq, monitor.blockSize, monitor.errorCount,
                      monitor.retryCount, monitor.fileCount}) {
        EXPECT_EQ(value, 0);
    }
    for (uint32_t value : {monitor.byteCount, monitor.fileSize, monitor.checkValue}) {
        EXPECT_EQ(value, 0u);
    }
}

}  // namespace
