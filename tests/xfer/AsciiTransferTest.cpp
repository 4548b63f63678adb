// The ASCII transfer on the virtual line in simulated time: how text goes
// out in lines with their pauses and character delays, what an echo shows,
// and a capture that ends after ten seconds of silence.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "LinePair.h"
#include "LogMonitor.h"
#include "ScriptedPeer.h"
#include "TempDirectory.h"
#include "platform/SimulatedClock.h"
#include "xfer/AsciiTransfer.h"
#include "xfer/FileEngine.h"

namespace {

// What arrived at the far end and when: bytes that arrive within one
// millisecond of each other form one burst.
struct Arrivals {
    // Each pair holds the elapsed milliseconds at which a burst began and the bytes it holds.
    std::vector<std::pair<uint64_t, std::string>> bursts;

    // The returned reaction keeps this object and the clock by reference, so both must outlive the
    // peer that calls it. Pending bytes are cleared once recorded, so no byte is counted twice.
    // The reply holds the echo string once for each byte received.
    ScriptedPeer::Reaction Recorder(platform::SimulatedClock& clock, std::string echo = "") {
        return [this, &clock, echo](std::string& pending) {
            std::string reply;
            if (!pending.empty()) {
                const uint64_t now = clock.Elapsed();
                // The test is against the time the last burst began, not the time of its last
                // byte. A byte 2 ms after a burst's start starts a new burst, even if bytes kept
                // coming every millisecond.
                if (!bursts.empty() && now - bursts.back().first <= 1) {
                    bursts.back().second += pending;
                } else {
                    bursts.emplace_back(now, pending);
                }
                // With an empty echo the loop never runs and the reply stays empty.
                for (size_t i = 0; i < pending.size() && !echo.empty(); ++i) {
                    reply += echo;
                }
                pending.clear();
            }
            return reply;
        };
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& burst : bursts) {
            texts.push_back(burst.second);
        }
        return texts;
    }

    // n bursts give n - 1 gaps, and none at all for zero or one burst.
    std::vector<uint64_t> Gaps() const {
        std::vector<uint64_t> gaps;
        for (size_t i = 1; i < bursts.size(); ++i) {
            gaps.push_back(bursts[i].first - bursts[i - 1].first);
        }
        return gaps;
    }
};

class AsciiTransferTest : public testing::Test {
protected:
    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    LinePair line;
    LogMonitor monitor;
    Arrivals arrivals;
};

struct LineCase {
    const char* name;
    std::string text;
    bool dropLineFeeds;
    // The bursts that must arrive, in order.
    std::vector<std::string> lines;
};

// Names the case in test listings.
void PrintTo(const LineCase& tested, std::ostream* out) { *out << tested.name; }

class AsciiLines : public AsciiTransferTest, public testing::WithParamInterface<LineCase> {};

TEST_P(AsciiLines, EachLineFollowedByThePause) {
    const LineCase& c = GetParam();
    const std::string source = dir.MakeFile("text.txt", c.text);
    ScriptedPeer peer(*clock, line, arrivals.Recorder(*clock));
    AsciiTransfer transfer(line.Near(), &monitor, 500);
    transfer.SetDropLineFeeds(c.dropLineFeeds);

    EXPECT_EQ(transfer.Send(source.c_str()), SUCCESS);
    EXPECT_EQ(arrivals.Texts(), c.lines);
    for (uint64_t gap : arrivals.Gaps()) {
        // The upper bound of 502 leaves room for the one-millisecond burst window and the time a
        // line takes to go out.
        EXPECT_GE(gap, 500u);
        EXPECT_LE(gap, 502u);
    }
    // Counts the bytes of the file, not the bytes sent: "ab\r\ncd\r\nef" counts 10 even though
    // only 8 go out when line feeds are dropped.
    EXPECT_EQ(monitor.byteCount, c.text.size());
}

// One line is 82 characters: 100 characters go as 82 and 18, and 81 characters plus a CR go as one
// line. A CR ends a line, so the LF after it starts the next one; an LF alone ends nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, AsciiLines,
    testing::Values(LineCase{"LongLineIsCutAt82", std::string(100, 'x'), false,
                             {std::string(82, 'x'), std::string(18, 'x')}},
                    LineCase{"CrLfEndsAtTheCr", "ab\r\ncd\r\n", false, {"ab\r", "\ncd\r", "\n"}},
                    LineCase{"LineFeedsDropped", "ab\r\ncd\r\nef", true, {"ab\r", "cd\r", "ef"}},
                    LineCase{"LineFeedsAloneDoNotEndALine", "ab\ncd\n", false, {"ab\ncd\n"}},
                    LineCase{"ExactlyOneLongLine", std::string(81, 'y') + "\r", false,
                             {std::string(81, 'y') + "\r"}}),
    [](const testing::TestParamInfo<LineCase>& tested) { return tested.param.name; });

TEST_F(AsciiTransferTest, PacedSendKeepsItsCharacterAndLineDelays) {
    const std::string source = dir.MakeFile("text.txt", "abc\rde\r");
    ScriptedPeer peer(*clock, line, arrivals.Recorder(*clock));
    // Each character waits 20 ms, well over the one-millisecond window, so every character arrives
    // as a burst of its own.
    line.Near().SetPaceDelay(20);
    AsciiTransfer transfer(line.Near(), &monitor, 300);

    EXPECT_EQ(transfer.Send(source.c_str()), SUCCESS);
    EXPECT_EQ(arrivals.Texts(), (std::vector<std::string>{"a", "b", "c", "\r", "d", "e", "\r"}));
    // 20 ms after every character, 300 ms more after every line.
    const std::vector<uint64_t> expected = {20, 20, 20, 320, 20, 20};
    // Seven characters give six gaps.
    const std::vector<uint64_t> gaps = arrivals.Gaps();
    ASSERT_EQ(gaps.size(), expected.size());
    for (size_t i = 0; i < gaps.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(gaps[i]), static_cast<double>(expected[i]), 1.0) << i;
    }
}

TEST_F(AsciiTransferTest, TwoFilesGoOneAfterTheOtherOnce) {
    dir.MakeFile("a.txt", "first\rfile\r");
    dir.MakeFile("b.txt", "second\r");
    ScriptedPeer peer(*clock, line, arrivals.Recorder(*clock));
    AsciiTransfer transfer(line.Near(), &monitor, 10);

    // Two quoted names joined by a space form the list; both files go in that order, each once.
    EXPECT_EQ(transfer.Send(QuotedFileListItem(dir / "a.txt").append(" ").append(QuotedFileListItem(dir / "b.txt")).c_str()),
              SUCCESS);
    EXPECT_EQ(arrivals.Texts(), (std::vector<std::string>{"first\r", "file\r", "second\r"}));
    EXPECT_EQ(monitor.fileCount, 2);
}

TEST_F(AsciiTransferTest, NoMatchingFileSendsNothing) {
    ScriptedPeer peer(*clock, line, arrivals.Recorder(*clock));
    AsciiTransfer transfer(line.Near(), &monitor);
    // A pattern that matches no file fails before anything is written.
    EXPECT_EQ(transfer.Send((dir / "missing*.txt").c_str()), XFER_FILE_NOT_FOUND);
    // Lets the peer run once more, so any byte that had been sent would be recorded before the
    // check.
    clock->Advance(10);
    EXPECT_TRUE(arrivals.bursts.empty());
}

TEST_F(AsciiTransferTest, EchoOfTheFarEndIsShown) {
    const std::string source = dir.MakeFile("text.txt", "hi\r");
    ScriptedPeer peer(*clock, line, arrivals.Recorder(*clock, "*"));
    AsciiTransfer transfer(line.Near(), &monitor, 100);
    EXPECT_EQ(transfer.Send(source.c_str()), SUCCESS);
    // "hi\r" is three bytes and the far end answers each with '*', so the monitor shows three
    // stars.
    EXPECT_EQ(monitor.shown, "***");
}

TEST(AsciiTransfer, SendOnAHeldLineWaitsWithoutLosingText) {
    // The far end holds CTS off for two seconds, and the port's transmit
    // queue holds only 100 bytes: the text waits and goes whole.
    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    LinePair line(LinePair::FarEnd::kDevice, 100);
    LogMonitor monitor;
    const std::string text = std::string(3000, 'q') + "\r";
    const std::string source = dir.MakeFile("text.txt", text);
    ASSERT_GE(line.Near().GetLineControl()->SetHandshake(HANDSHAKE_NONE, LINE_CTS), 0);
    // Lowering the far device's RTS is what holds the near side's CTS off, and with a CTS
    // handshake set the near side must wait.
    ASSERT_EQ(line.FarDevice().SetRts(false), platform::kDeviceOk);
    std::string received;
    ScriptedPeer peer(*clock, line, [&](std::string& pending) {
        received += pending;
        pending.clear();
        // The reaction runs only when the peer is called, so CTS comes back at the first call
        // after 2000 ms.
        if (clock->Elapsed() >= 2000) {
            line.FarDevice().SetRts(true);
        }
        return std::string();
    });
    AsciiTransfer transfer(line.Near(), &monitor);
    EXPECT_EQ(transfer.Send(source.c_str()), SUCCESS);
    // Send returns only after the hold has ended.
    EXPECT_GE(clock->Elapsed(), 2000u);
    // Gives the last bytes in the queue time to reach the peer before the whole text is compared.
    clock->Advance(10);
    EXPECT_EQ(received, text);
}

// ---- Capture --------------------------------------------------------------

struct CaptureCase {
    const char* name;
    bool dropLineFeeds;
    std::string written;
};

// Names the case in test listings.
void PrintTo(const CaptureCase& tested, std::ostream* out) { *out << tested.name; }

class AsciiCapture : public AsciiTransferTest, public testing::WithParamInterface<CaptureCase> {};

TEST_P(AsciiCapture, EndsAfterTenSecondsOfSilence) {
    const CaptureCase& c = GetParam();
    // The far end talks in three bursts, the last 9.9 s after the second.
    const std::vector<std::pair<uint64_t, std::string>> script = {
        {100, "line one\r\n"}, {3000, "line two\r\n"}, {12900, "end\r\n"}};
    // The three bursts are 10, 10 and 5 bytes, 25 in all. The gap between the second and third is
    // 9900 ms, under the ten seconds that end a capture, so the capture waits for the third.
    size_t next = 0;
    uint64_t lastSent = 0;
    ScriptedPeer peer(*clock, line, [&](std::string&) {
        // What the near side sends is ignored. Each scripted burst goes once, at the first call on
        // or after its time, and lastSent keeps the time it actually went.
        if (next < script.size() && clock->Elapsed() >= script[next].first) {
            lastSent = clock->Elapsed();
            return script[next++].second;
        }
        return std::string();
    });
    AsciiTransfer transfer(line.Near(), &monitor);
    // With line feeds dropped, the file keeps only the CRs, but the monitor still shows the LFs.
    transfer.SetDropLineFeeds(c.dropLineFeeds);

    EXPECT_EQ(transfer.Receive((dir / "capture.txt").c_str()), XFER_TIMEOUT);
    EXPECT_EQ(dir.Content("capture.txt"), c.written);
    EXPECT_EQ(monitor.shown, "line one\r\nline two\r\nend\r\n") << "line feeds are shown either way";
    EXPECT_EQ(monitor.byteCount, 25u);
    // Ten seconds after the last character, and the one second of the end.
    EXPECT_GE(clock->Elapsed() - lastSent, 11000u);
    EXPECT_LE(clock->Elapsed() - lastSent, 11100u);
}

INSTANTIATE_TEST_SUITE_P(LineFeeds, AsciiCapture,
                         testing::Values(CaptureCase{"Kept", false, "line one\r\nline two\r\nend\r\n"},
                                         CaptureCase{"Dropped", true, "line one\rline two\rend\r"}),
                         [](const testing::TestParamInfo<CaptureCase>& tested) { return tested.param.name; });

TEST_F(AsciiTransferTest, CaptureOfNothingEndsWithAnEmptyFile) {
    ScriptedPeer peer(*clock, line, [](std::string&) { return std::string(); });
    const uint64_t start = clock->Elapsed();
    AsciiTransfer transfer(line.Near(), &monitor);
    EXPECT_EQ(transfer.Receive((dir / "capture.txt").c_str()), XFER_TIMEOUT);
    EXPECT_EQ(dir.Content("capture.txt"), "");
    // The file is made even when nothing arrives.
    EXPECT_TRUE(std::filesystem::exists(dir / "capture.txt"));
    // Between 10 and 11.1 seconds: the ten seconds of silence, and the second of the end.
    EXPECT_GE(clock->Elapsed() - start, 10000u);
    EXPECT_LE(clock->Elapsed() - start, 11100u);
}

TEST_F(AsciiTransferTest, CaptureOfEveryByteValue) {
    std::string all;
    for (int c = 0; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    // No peer is made; the 512 bytes are put on the line at once. They include the LF byte, and
    // the file must hold them all, so line feeds are kept when SetDropLineFeeds is not called.
    line.SendFar(all + all);
    AsciiTransfer transfer(line.Near(), &monitor);
    EXPECT_EQ(transfer.Receive((dir / "capture.bin").c_str()), XFER_TIMEOUT);
    EXPECT_EQ(dir.Content("capture.bin"), all + all);
}

TEST_F(AsciiTransferTest, AbortEndsTheCaptureKeepingWhatCame) {
    line.SendFar(std::string(1000, 'z'));
    // The file holds exactly 512 characters, so the abort is taken as soon as the count reaches
    // 512. Every character read before that is written, and none after it.
    monitor.abortWhen = [](const LogMonitor& m) { return m.byteCount >= 512; };
    AsciiTransfer transfer(line.Near(), &monitor);
    EXPECT_EQ(transfer.Receive((dir / "capture.txt").c_str()), XFER_USER_ABORT);
    EXPECT_TRUE(monitor.Said("Transfer aborted..."));
    EXPECT_EQ(dir.Content("capture.txt"), std::string(512, 'z')) << "every character read is kept";
}

}  // namespace
