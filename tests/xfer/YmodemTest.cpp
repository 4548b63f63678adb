// YMODEM and YMODEM-G batches on the virtual line in simulated time: our
// sender against our receiver, and each side against a scripted peer that
// checks the bytes on the wire (built with XmodemWire, apart from the code
// under test).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "LinePair.h"
#include "LogMonitor.h"
#include "ScriptedPeer.h"
#include "TempDirectory.h"
#include "XmodemWire.h"
#include "platform/SimulatedClock.h"
#include "xfer/Ymodem.h"

using namespace xmodem_wire;
using namespace std::string_literals;

namespace {

// A modification time in the middle of a year, away from any change of
// daylight saving time: 2021-06-15 10:20:31 UTC (odd seconds on purpose).
constexpr int64_t kFileTime = 1623752431;

void SetModified(const std::string& path, int64_t seconds) {
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

int64_t Modified(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mtime : -1;
}

// The files a directory holds, by their paths relative to it.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().lexically_relative(folder).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::unique_ptr<Ymodem> MakeYmodem(bool streaming, SerialClient& client, TransferMonitor& monitor) {
    if (streaming) {
        return std::make_unique<YmodemG>(client, &monitor);
    }
    return std::make_unique<Ymodem>(client, &monitor);
}

// The data of a header block as a sender writes it: the name, a NUL, then
// the fields.
std::string Header(const std::string& name, const std::string& fields) { return name + '\0' + fields; }

// A scripted YMODEM receiver for our sender: asks with `start`, answers
// every header with ACK and the start character again, every data block
// with ACK (nothing when streaming), every EOT with ACK and the start
// character for the next header. Keeps every frame.
struct ScriptedBatchReceiver {
    char start = 'C';
    std::function<std::string(const Frame&, int index)> reply;  // overrides the answers above when set
    std::vector<Frame> frames;
    bool started = false;

    ScriptedPeer::Reaction Reaction() {
        return [this](std::string& pending) {
            std::string out;
            if (!started) {
                started = true;
                out += start;
            }
            while (auto frame = TakeFrame(pending)) {
                frames.push_back(*frame);
                const int index = static_cast<int>(frames.size()) - 1;
                const bool block = frame->start == SOH || frame->start == STX;
                if (reply) {
                    out += reply(*frame, index);
                } else if (frame->start == EOT) {
                    out += std::string(1, ACK) + start;
                } else if (block && frame->seq == 0) {
                    out += ACK;
                    if (frame->data[0] != '\0') {
                        out += start;
                    }
                } else if (block && start != 'G') {
                    out += ACK;
                }
            }
            return out;
        };
    }

    // The start byte of every frame, '0' for a header.
    std::string Layout() const {
        std::string layout;
        for (const auto& frame : frames) {
            layout += frame.seq == 0 ? '0' : frame.start;
        }
        return layout;
    }
};

// A scripted sender for our receiver: answers each byte it hears from the
// receiver (start character, ACK or NAK) with the next item, "" to stay
// silent.
struct ScriptedBatchSender {
    std::vector<std::string> items;
    size_t next = 0;
    std::string heard;

    ScriptedPeer::Reaction Reaction() {
        return [this](std::string& pending) {
            std::string out;
            for (size_t i = 0; i < pending.size() && next < items.size(); ++i) {
                out += items[next++];
            }
            heard += pending;
            pending.clear();
            return out;
        };
    }
};

class YmodemTest : public testing::Test {
protected:
    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    LinePair line;
    LogMonitor monitor;
};

// ---- Our sender against our receiver ------------------------------------

struct BatchFile {
    std::string name;
    size_t size;
};

// Runs a send of `fileList` on one end and a receive into `into` on the
// other, each on a thread of its own in simulated time; `setUp` is applied
// to both transfers.
struct RoundTrip {
    int sent = 1;
    int received = 1;
    LogMonitor senderMonitor;
    LogMonitor receiverMonitor;

    RoundTrip(bool streaming, const std::string& fileList, const std::string& into,
              const std::function<void(Ymodem&)>& setUp = nullptr) {
        LinePair line(LinePair::FarEnd::kClient);
        std::latch ready(2);
        std::thread sender([&] {
            platform::ClockParticipant participant;
            auto transfer = MakeYmodem(streaming, line.Near(), senderMonitor);
            if (setUp) {
                setUp(*transfer);
            }
            ready.arrive_and_wait();
            sent = transfer->Send(fileList.c_str());
        });
        std::thread receiver([&] {
            platform::ClockParticipant participant;
            auto transfer = MakeYmodem(streaming, line.FarClient(), receiverMonitor);
            if (setUp) {
                setUp(*transfer);
            }
            ready.arrive_and_wait();
            received = transfer->Receive(into.c_str());
        });
        sender.join();
        receiver.join();
    }
};

class YmodemRoundTrip : public testing::TestWithParam<bool> {};

TEST_P(YmodemRoundTrip, BatchArrivesWithNamesExactSizesAndTimes) {
    const bool streaming = GetParam();
    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    const std::vector<BatchFile> files = {{"empty.bin", 0},   {"one.bin", 1},     {"b127.bin", 127},
                                          {"b128.bin", 128},  {"b1000.bin", 1000}, {"b1024.bin", 1024},
                                          {"b1025.bin", 1025}, {"big.bin", 300 * 1024 + 17}};
    std::string fileList;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string path = dir.MakeFile("out/" + files[i].name, Pattern(files[i].size, static_cast<unsigned>(i)));
        SetModified(path, kFileTime + static_cast<int64_t>(i) * 86400);
        fileList += path + " ";
    }
    dir.MakeDirectory("in");

    RoundTrip run(streaming, fileList, dir / "in");

    EXPECT_EQ(run.sent, SUCCESS);
    EXPECT_EQ(run.received, SUCCESS);
    EXPECT_EQ(run.receiverMonitor.fileCount, static_cast<int>(files.size()));
    std::vector<std::string> expectedNames;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        expectedNames.push_back(files[i].name);
        EXPECT_EQ(dir.Content("in/" + files[i].name), Pattern(files[i].size, static_cast<unsigned>(i)));
        // Stamped as an MS-DOS time is: to the even second below.
        EXPECT_EQ(Modified(dir / ("in/" + files[i].name)), (kFileTime + static_cast<int64_t>(i) * 86400) & ~1);
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(FilesIn(dir / "in"), expectedNames);
}

INSTANTIATE_TEST_SUITE_P(Protocols, YmodemRoundTrip, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& tested) {
                             return tested.param ? "YmodemG" : "Ymodem";
                         });

TEST(YmodemRoundTripTest, EmptyBatchSucceedsOnBothSides) {
    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    for (const bool streaming : {false, true}) {
        RoundTrip run(streaming, dir / "nothing*.bin", dir.Path());
        EXPECT_EQ(run.sent, SUCCESS);
        EXPECT_EQ(run.received, SUCCESS);
        EXPECT_EQ(run.receiverMonitor.fileCount, 0);
        EXPECT_TRUE(run.senderMonitor.Said("Sending YMODEM termination block"));
        EXPECT_TRUE(FilesIn(dir.Path()).empty());
    }
}

// The receiver's name buffer of old held 64 characters: longer names arrive
// whole, in a 1024-byte header when the 128 bytes do not hold them.
TEST(YmodemRoundTripTest, NamesLongerThanSixtyFourCharactersArriveWhole) {
    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    const std::string medium = std::string(90, 'm') + ".bin";
    const std::string longest = std::string(200, 'l') + ".bin";
    dir.MakeFile("out/" + medium, "medium");
    dir.MakeFile("out/" + longest, "longest");
    dir.MakeDirectory("in");

    RoundTrip run(false, dir / "out/*.bin", dir / "in");

    EXPECT_EQ(run.sent, SUCCESS);
    EXPECT_EQ(run.received, SUCCESS);
    EXPECT_EQ(dir.Content("in/" + medium), "medium");
    EXPECT_EQ(dir.Content("in/" + longest), "longest");
    EXPECT_EQ(FilesIn(dir / "in").size(), 2u);
}

// With strip path off and recurse on, a tree arrives as a tree, inside the
// receive folder although the sender names its files by absolute paths.
TEST(YmodemRoundTripTest, WithoutStripPathSubfoldersStayInsideTheReceiveFolder) {
    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    const std::string source = dir.MakeFile("out/top.bin", "top");
    dir.MakeFile("out/sub/deep.bin", "deep");
    const std::string into = dir.MakeDirectory("in");
    // The folders the sender's paths name must exist on the receiving side,
    // in lower case as the names go on the line.
    std::string relativeOut = std::filesystem::path(source).parent_path().relative_path().string();
    std::transform(relativeOut.begin(), relativeOut.end(), relativeOut.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::filesystem::create_directories(into + "/" + relativeOut + "/sub");

    RoundTrip run(false, dir / "out/*.bin", into, [](Ymodem& transfer) {
        transfer.SetRecurse(1);
        transfer.SetStripPath(0);
    });

    EXPECT_EQ(run.sent, SUCCESS);
    EXPECT_EQ(run.received, SUCCESS) << run.receiverMonitor.messages.back();
    EXPECT_EQ(FilesIn(into), (std::vector<std::string>{relativeOut + "/sub/deep.bin", relativeOut + "/top.bin"}));
}

// ---- Sending side --------------------------------------------------------

TEST_F(YmodemTest, TwoFilesGoAsHeaderDataEotEachThenTheEmptyHeader) {
    const std::string first = dir.MakeFile("First.BIN", Pattern(1000, 1));
    const std::string second = dir.MakeFile("second.bin", Pattern(1025, 2));
    SetModified(first, kFileTime);
    SetModified(second, kFileTime + 1);
    ScriptedBatchReceiver receiver;
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    EXPECT_EQ(Ymodem(line.Near(), &monitor).Send((first + "," + second).c_str()), SUCCESS);

    ASSERT_EQ(receiver.Layout(), "0"s + STX + EOT + "0" + STX + SOH + EOT + "0");
    // Names go in lower case; the time in octal; the mode is 0.
    char time[2][16];
    std::snprintf(time[0], sizeof time[0], "%llo", static_cast<unsigned long long>(kFileTime));
    std::snprintf(time[1], sizeof time[1], "%llo", static_cast<unsigned long long>(kFileTime + 1));
    const std::string headers[] = {Header("first.bin", "1000 "s + time[0] + " 0"),
                                   Header("second.bin", "1025 "s + time[1] + " 0"), ""};
    const size_t headerAt[] = {0, 3, 7};
    for (int i = 0; i < 3; ++i) {
        const Frame& header = receiver.frames[headerAt[i]];
        EXPECT_EQ(header.start, SOH);
        EXPECT_TRUE(header.checkOk);
        std::string expected = headers[i];
        expected.resize(128, '\0');
        EXPECT_EQ(header.data, expected) << "header " << i;
    }
    EXPECT_EQ(receiver.frames[1].data.substr(0, 1000), Pattern(1000, 1));
    EXPECT_EQ(receiver.frames[4].data + receiver.frames[5].data.substr(0, 1), Pattern(1025, 2));
    EXPECT_TRUE(monitor.Said("Stripped name: first.bin"));
    EXPECT_TRUE(monitor.Said("Sending YMODEM startup block"));
    EXPECT_TRUE(monitor.Said("Sending YMODEM termination block"));
    EXPECT_EQ(monitor.fileCount, 2);
}

TEST_F(YmodemTest, EmptyBatchSendsOnlyTheEmptyHeader) {
    ScriptedBatchReceiver receiver;
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    EXPECT_EQ(Ymodem(line.Near(), &monitor).Send((dir / "*.none").c_str()), SUCCESS);
    clock->Advance(1);
    ASSERT_EQ(receiver.frames.size(), 1u);
    EXPECT_EQ(receiver.frames[0].start, SOH);
    EXPECT_EQ(receiver.frames[0].seq, 0);
    EXPECT_EQ(receiver.frames[0].data, std::string(128, '\0'));
    EXPECT_EQ(peer.Received(), Block(0, ""));
}

// An empty file is announced with size 0 and ends at once with EOT.
TEST_F(YmodemTest, EmptyFileIsAHeaderAndAnEot) {
    const std::string empty = dir.MakeFile("empty.bin", "");
    ScriptedBatchReceiver receiver;
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    EXPECT_EQ(Ymodem(line.Near(), &monitor).Send(empty.c_str()), SUCCESS);
    ASSERT_EQ(receiver.Layout(), "0"s + EOT + "0");
    EXPECT_EQ(receiver.frames[0].data.substr(0, 12), "empty.bin\0" "0 "s);
}

TEST_F(YmodemTest, StreamingSenderWaitsOnlyForHeadersAndEot) {
    const std::string source = dir.MakeFile("f.bin", Pattern(5000));
    ScriptedBatchReceiver receiver;
    receiver.start = 'G';
    ScriptedPeer peer(*clock, line, receiver.Reaction());
    const uint64_t start = clock->Elapsed();

    EXPECT_EQ(YmodemG(line.Near(), &monitor).Send(source.c_str()), SUCCESS);
    EXPECT_EQ(receiver.Layout(), "0"s + STX + STX + STX + STX + STX + EOT + "0");
    EXPECT_EQ(monitor.errorCount, 0);
    EXPECT_LT(clock->Elapsed() - start, 1000u);
}

TEST_F(YmodemTest, HeaderNeverAcknowledgedEndsTheSendAfterTenTries) {
    const std::string source = dir.MakeFile("f.bin", "data");
    ScriptedBatchReceiver receiver;
    receiver.reply = [](const Frame&, int) { return std::string(1, NAK); };
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    EXPECT_EQ(Ymodem(line.Near(), &monitor).Send(source.c_str()), XFER_TOO_MANY_ERRORS);
    EXPECT_EQ(receiver.Layout().substr(0, 11), std::string(10, '0') + CAN);
    EXPECT_EQ(peer.Received().substr(peer.Received().size() - 20), CancelSequence());
}

// A receiver that made the last batch fall back to checksums must not keep
// the next batch, whose receiver asks for CRC, from starting.
TEST_F(YmodemTest, NextBatchStartsInCrcModeAfterAChecksumFallback) {
    const std::string source = dir.MakeFile("f.bin", "data");
    Ymodem transfer(line.Near(), &monitor);
    {
        bool started = false;
        ScriptedPeer peer(*clock, line, [&](std::string& pending) {
            std::string out;
            if (!started) {
                started = true;
                out += NAK;
            }
            // Every frame is acknowledged; a header of a file and an EOT
            // are followed by the next start character.
            while (auto frame = TakeFrame(pending, false)) {
                out += ACK;
                if (frame->start == EOT || (frame->seq == 0 && frame->data[0] != '\0')) {
                    out += NAK;
                }
            }
            return out;
        });
        EXPECT_EQ(transfer.Send(source.c_str()), SUCCESS);
        EXPECT_EQ(monitor.checkKind, CHECK_SUM8);
    }
    ScriptedBatchReceiver receiver;
    ScriptedPeer peer(*clock, line, receiver.Reaction());
    EXPECT_EQ(transfer.Send(source.c_str()), SUCCESS);
    EXPECT_EQ(monitor.checkKind, CHECK_CRC16);
    EXPECT_EQ(receiver.Layout(), "0"s + SOH + EOT + "0");
    for (const Frame& frame : receiver.frames) {
        EXPECT_TRUE(frame.start == EOT || frame.checkOk);
    }
}

// ---- Receiving side ------------------------------------------------------

struct HeaderCase {
    const char* name;
    std::string fields;      // after the name's NUL
    size_t dataSize;         // bytes the sender sends, padded to 1024
    size_t writtenSize;      // what the file must hold
    bool stamped;            // the file gets the header's time
};

// Names the case in test listings.
void PrintTo(const HeaderCase& tested, std::ostream* out) { *out << tested.name; }

class YmodemReceiveHeader : public YmodemTest, public testing::WithParamInterface<HeaderCase> {};

TEST_P(YmodemReceiveHeader, SizeCutsThePaddingAndTimeStampsTheFile) {
    const HeaderCase& c = GetParam();
    const std::string content = Pattern(c.dataSize);
    ScriptedBatchSender sender;
    sender.items = {Block(0, Header("f.bin", c.fields)),  // C
                    "",                                  // ACK
                    Block(1, content, 1024),             // C
                    std::string(1, EOT),                 // ACK
                    std::string(1, EOT),                 // NAK
                    "",                                  // ACK
                    Block(0, "")};                       // C
    ScriptedPeer peer(*clock, line, sender.Reaction());
    const int64_t before = ::time(nullptr);

    EXPECT_EQ(Ymodem(line.Near(), &monitor).Receive(dir.Path().c_str()), SUCCESS);
    clock->Advance(1);
    std::string expected = content;
    expected.resize(c.writtenSize, '\0');
    EXPECT_EQ(dir.Content("f.bin"), expected);
    if (c.stamped) {
        EXPECT_EQ(Modified(dir / "f.bin"), kFileTime & ~1);
    } else {
        EXPECT_GE(Modified(dir / "f.bin"), before - 1);
    }
    EXPECT_EQ(sender.heard, "C"s + ACK + "C" + ACK + NAK + ACK + "C" + ACK);
}

std::string Octal(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llo", static_cast<unsigned long long>(value));
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, YmodemReceiveHeader,
    testing::Values(HeaderCase{"SizeAndTime", "1000 " + Octal(kFileTime) + " 0", 1000, 1000, true},
                    HeaderCase{"OnlyASize", "1000", 1000, 1000, false},
                    HeaderCase{"TimeZeroIsUnknown", "1000 0 0", 1000, 1000, false},
                    HeaderCase{"NoFields", "", 1000, 1024, false},
                    HeaderCase{"SizeOfAWholeBlock", "1024 " + Octal(kFileTime), 1024, 1024, true}),
    [](const testing::TestParamInfo<HeaderCase>& tested) { return tested.param.name; });

TEST_F(YmodemTest, StreamingReceiverAcknowledgesOnlyHeadersAndTheLastEot) {
    const std::string content = Pattern(3000);
    ScriptedBatchSender sender;
    sender.items = {Block(0, Header("g.bin", "3000")),  // G
                    "",                                // ACK
                    Block(1, content.substr(0, 1024), 1024) + Block(2, content.substr(1024, 1024), 1024) +
                        Block(3, content.substr(2048), 1024) + EOT,  // G
                    "",                                               // ACK
                    Block(0, "")};                                    // G
    ScriptedPeer peer(*clock, line, sender.Reaction());

    EXPECT_EQ(YmodemG(line.Near(), &monitor).Receive(dir.Path().c_str()), SUCCESS);
    clock->Advance(1);
    EXPECT_EQ(dir.Content("g.bin"), content);
    EXPECT_EQ(sender.heard, "G"s + ACK + "G" + ACK + "G" + ACK);
}

// The sender did not hear our ACK of its EOT and sends it again where we
// wait for the next header: acknowledged again, the batch goes on.
TEST_F(YmodemTest, RepeatedEotBeforeTheNextHeaderIsAcknowledgedAgain) {
    ScriptedBatchSender sender;
    const std::string eot(1, EOT);
    sender.items = {Block(0, Header("a.bin", "3")), "", Block(1, "aaa"), eot,  // C ACK C ACK
                    eot,                                                       // NAK
                    "",                                                        // ACK, which the sender misses
                    eot,                                                       // C: the EOT again
                    eot,                                                       // NAK
                    "",                                                        // ACK
                    Block(0, Header("b.bin", "3")), "", Block(1, "bbb"), eot, eot, "", Block(0, "")};
    ScriptedPeer peer(*clock, line, sender.Reaction());

    EXPECT_EQ(Ymodem(line.Near(), &monitor).Receive(dir.Path().c_str()), SUCCESS);
    EXPECT_EQ(dir.Content("a.bin"), "aaa");
    EXPECT_EQ(dir.Content("b.bin"), "bbb");
    EXPECT_TRUE(monitor.Said("End of file again, waiting for the next header"));
}

TEST_F(YmodemTest, EotBeforeTheAnnouncedSizeIsAFailure) {
    ScriptedBatchSender sender;
    sender.items = {Block(0, Header("short.bin", "1000")), "", Block(1, "only this"), std::string(1, EOT),
                    std::string(1, EOT)};
    ScriptedPeer peer(*clock, line, sender.Reaction());

    EXPECT_EQ(Ymodem(line.Near(), &monitor).Receive(dir.Path().c_str()), XFER_RX_EOF_ERROR);
    EXPECT_TRUE(monitor.Said("File ended after 128 of 1000 bytes"));
    EXPECT_NE(sender.heard.find(CancelSequence()), std::string::npos);
}

// Whatever the header says, nothing is written outside the receive folder.
// Names with nothing safe left end the batch before their file is created.
TEST_F(YmodemTest, HostileNamesStayInsideTheReceiveFolder) {
    struct Case {
        std::string name;
        bool stripPath;
        std::string written;  // relative to the folder; "" refused
    } cases[] = {
        {"../../escaped.bin", true, "escaped.bin"},
        {"/tmp/absolute.bin", true, "absolute.bin"},
        {"a/../../b.bin", false, "a/b.bin"},
        {"/abs/x.bin", false, "abs/x.bin"},
        {"ctl\x1b[2J.bin", true, "ctl_[2J.bin"},
        {"..", true, ""},
        {"sub/..", false, "sub"},
        {"/", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory outer;
        const std::string into = outer.MakeDirectory("in/deeper");
        if (c.written.find('/') != std::string::npos) {
            std::filesystem::create_directories(std::filesystem::path(into + "/" + c.written).parent_path());
        }
        LinePair caseLine;
        ScriptedBatchSender sender;
        sender.items = {Block(0, Header(c.name, "4")), "", Block(1, "evil"), std::string(1, EOT),
                        std::string(1, EOT), "", Block(0, "")};
        ScriptedPeer peer(*clock, caseLine, sender.Reaction());
        LogMonitor caseMonitor;
        Ymodem transfer(caseLine.Near(), &caseMonitor);
        transfer.SetStripPath(c.stripPath ? 1 : 0);

        const int result = transfer.Receive(into.c_str());
        if (c.written.empty()) {
            EXPECT_EQ(result, XFER_BAD_FILE_HEADER);
            EXPECT_TRUE(caseMonitor.Said("Refused file name"));
            EXPECT_TRUE(FilesIn(outer.Path()).empty());
        } else {
            EXPECT_EQ(result, SUCCESS);
            EXPECT_EQ(FilesIn(outer.Path()), std::vector<std::string>{"in/deeper/" + c.written});
            EXPECT_EQ(outer.Content("in/deeper/" + c.written), "evil");
        }
    }
}

}  // namespace
