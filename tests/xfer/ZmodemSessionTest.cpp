// Zmodem sessions against scripted peers on the virtual line, in simulated
// time: what our sender puts on the wire for each kind of receiver, and how
// our receiver deals with offers, damage, silence and cancels.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "LinePair.h"
#include "ScriptedPeer.h"
#include "TempDirectory.h"
#include "WorkingDirectory.h"
#include "XmodemWire.h"
#include "ZmodemPeers.h"
#include "platform/SimulatedClock.h"
#include "xfer/Zmodem.h"

using namespace zmodem_wire;
using xmodem_wire::Pattern;

namespace {

// Records every message text in arrival order and the highest inherited blockNumber seen at any
// Update, so a test can inspect both after the session has ended.
class LogMonitor : public TransferMonitor {
public:
    // Returns the status it was given unchanged, so watching the block number never alters the
    // transfer.
    int Update(int currentStatus) override {
        maxBlockNumber = std::max(maxBlockNumber, blockNumber);
        return currentStatus;
    }
    int ShowMessage(const char* text) override {
        messages.emplace_back(text);
        return 0;
    }
    // Matches whole messages only: a message that merely contains the text does not count.
    bool Said(const std::string& text) const {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }
    // Counts exact repeats, which lets a test check how many times one step ran, such as one
    // message per silent round.
    int Count(const std::string& text) const {
        return static_cast<int>(std::count(messages.begin(), messages.end(), text));
    }
    std::vector<std::string> messages;
    int maxBlockNumber = 0;
};

// Gives -1 when stat fails, for example for a missing file, so a comparison with any real time
// fails instead of reading garbage.
int64_t ModificationTime(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mtime : -1;
}

// times[0] is the access time, left as it is by UTIME_OMIT; times[1] is the modification time, set
// to whole seconds with zero nanoseconds. The ASSERT only returns from this helper, not from the
// calling test.
void SetModificationTime(const std::string& path, int64_t seconds) {
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Builds an offer's info block: the name, a NUL, then size in decimal, time in octal and a mode of
// 0. For example, Info("a", 10, 8) yields "a", NUL, "10 10 0", because 8 is 10 in octal.
std::string Info(const std::string& name, size_t size, int64_t time) {
    char fields[64];
    std::snprintf(fields, sizeof fields, "%zu %llo 0", size, static_cast<unsigned long long>(time));
    return name + std::string(1, '\0') + fields;
}

// Members are built in declaration order, so the clock exists before the line, and on destruction
// the line goes before the clock.
class ZmodemSession : public testing::Test {
protected:
    // The scripted peers send whole bursts of frames at once.
    ZmodemSession() { line.FarDevice().SetQueueSizes(1 << 16, 1 << 16); }

    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    // Our Zmodem always works Near(); every scripted peer works the far end of this same line.
    LinePair line;
    LogMonitor monitor;
};

// ---- Our sender ------------------------------------------------------------

struct FrameLayout {
    const char* name;
    uint32_t flags;
    // Zero in every row but one. There, 1500 makes the sender close each frame once 1500 bytes
    // have gone out, which is one 1024-byte subpacket plus 476 more.
    uint32_t bufferSize;
    size_t size;
    std::vector<int> headers;                       // after ZRQINIT and ZFILE, up to ZEOF
    // Each pair holds a payload length and the ZCRC marker that ends that subpacket.
    std::vector<std::pair<size_t, char>> subpackets;  // of the data
    // The highest block number the monitor sees. In every row it is the number of data subpackets
    // less one: 3000 bytes in three subpackets gives 2, and an empty file gives 0.
    int blockNumber;
};

// Lets gtest name each case by its name field in failure output.
void PrintTo(const FrameLayout& tested, std::ostream* out) { *out << tested.name; }

class ZmodemSenderLayout : public ZmodemSession, public testing::WithParamInterface<FrameLayout> {};

// The scripted receiver advertises the row's flags and buffer size. The test then checks the
// header sequence, the subpacket lengths and markers, the delivered bytes and the CRC of every
// framed item.
TEST_P(ZmodemSenderLayout, FramesFollowTheReceiversCapabilities) {
    const FrameLayout& c = GetParam();
    const std::string content = Pattern(c.size);
    const std::string source = dir.MakeFile("f.bin", content);
    ScriptedReceiver receiver;
    receiver.flags = c.flags;
    receiver.bufferSize = c.bufferSize;
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    Zmodem sender(line.Near(), &monitor);
    ASSERT_EQ(sender.Send(source.c_str()), SUCCESS);

    std::vector<int> headers = HeaderTypes(receiver.items);
    // Four is the least possible count: ZRQINIT, ZFILE, one ZEOF for an empty file, and ZFIN.
    ASSERT_GE(headers.size(), 4u);
    EXPECT_EQ(headers.front(), ZRQINIT);
    EXPECT_EQ(headers[1], ZFILE);
    EXPECT_EQ(headers.back(), ZFIN);
    // Only the headers between the offer and the closing ZFIN are compared with the row.
    EXPECT_EQ(std::vector<int>(headers.begin() + 2, headers.end() - 1), c.headers);
    EXPECT_EQ(receiver.DataSubpackets(), c.subpackets);
    EXPECT_EQ(receiver.files["f.bin"], content);
    EXPECT_EQ(monitor.maxBlockNumber, c.blockNumber);
    for (const Item& item : receiver.items) {
        EXPECT_TRUE(item.kind == Item::Kind::kByte || item.crcOk);
        // Headers not in format 'B' must use 'C' when the receiver advertises kCanFc32, and 'A'
        // when it does not.
        if (item.kind == Item::Kind::kHeader && item.format != 'B') {
            EXPECT_EQ(item.format, (c.flags & kCanFc32) ? 'C' : 'A');
        }
    }
    // A successful send leaves the far side of the line open.
    EXPECT_EQ(line.Line().IsOpen(platform::LineSide::kFar), true);
}

// Short aliases keep the header lists in the table below readable.
const int D = ZDATA;
const int E = ZEOF;

// 3000 bytes split as 1024, 1024 and 952. With kCanOvio the data streams in one ZDATA frame, and
// ZCRCQ or ZCRCG ends every subpacket but the last. Without kCanOvio every subpacket is its own
// frame ending ZCRCW. Without kCanFdx the markers are ZCRCG. In the 10 KiB row, ten ZCRCQ-marked
// subpackets still fit one frame, because the receiver answers them.
INSTANTIATE_TEST_SUITE_P(
    Receivers, ZmodemSenderLayout,
    testing::Values(
        FrameLayout{"FullDuplexStreamsOneFrameOfZcrcq", kCanFdx | kCanOvio | kCanFc32, 0, 3000, {D, E},
                    {{1024, ZCRCQ}, {1024, ZCRCQ}, {952, ZCRCW}}, 2},
        FrameLayout{"WithoutOverlappedIoEveryBlockIsAFrame", kCanFdx | kCanFc32, 0, 3000, {D, D, D, E},
                    {{1024, ZCRCW}, {1024, ZCRCW}, {952, ZCRCW}}, 2},
        FrameLayout{"HalfDuplexStreamsZcrcg", kCanOvio | kCanFc32, 0, 3000, {D, E},
                    {{1024, ZCRCG}, {1024, ZCRCG}, {952, ZCRCW}}, 2},
        FrameLayout{"BufferSizeEndsFrames", kCanFdx | kCanOvio | kCanFc32, 1500, 3000, {D, D, E},
                    {{1024, ZCRCQ}, {476, ZCRCW}, {1024, ZCRCQ}, {476, ZCRCW}}, 3},
        FrameLayout{"Crc16ForAReceiverWithoutCrc32", kCanFdx | kCanOvio, 0, 2048, {D, E},
                    {{1024, ZCRCQ}, {1024, ZCRCW}}, 1},
        FrameLayout{"ZeroLengthFileHasNoData", kCanFdx | kCanOvio | kCanFc32, 0, 0, {E}, {}, 0},
        FrameLayout{"WindowOfFourBlocksWithAcknowledgements", kCanFdx | kCanOvio | kCanFc32, 0, 10 * 1024,
                    {D, E}, {{1024, ZCRCQ}, {1024, ZCRCQ}, {1024, ZCRCQ}, {1024, ZCRCQ}, {1024, ZCRCQ},
                             {1024, ZCRCQ}, {1024, ZCRCQ}, {1024, ZCRCQ}, {1024, ZCRCQ}, {1024, ZCRCW}}, 9}),
    [](const testing::TestParamInfo<FrameLayout>& tested) { return tested.param.name; });

// Two files in a subdirectory, with times of 0 and 1700000000. The offers must carry only the base
// name. The lengths count the NUL: for the first, 5 name bytes, 1 NUL and 6 for "10 0 0" make 12.
TEST_F(ZmodemSession, OfferCarriesNameSizeAndOctalTime) {
    const std::string source = dir.MakeFile("sub/a.txt", "0123456789");
    SetModificationTime(source, 0);
    const std::string later = dir.MakeFile("sub/b.bin", "x");
    SetModificationTime(later, 1700000000);
    ScriptedReceiver receiver;
    std::vector<std::string> offers;
    // Answering each offer with ZRPOS 0 accepts it from its first byte.
    receiver.onOffer = [&](const std::string& info) {
        offers.push_back(info);
        return HexHeader(ZRPOS, 0);
    };
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    Zmodem sender(line.Near(), &monitor);
    // A comma separates the two paths here, as a space does in SkippedFilesAreNotSent.
    ASSERT_EQ(sender.Send((dir / "sub/a.txt") .append(",") .append(dir / "sub/b.bin").c_str()), SUCCESS);
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[0], std::string("a.txt\0" "10 0 0", 12));
    EXPECT_EQ(offers[1], std::string("b.bin\0" "1 14524770400 0", 21));
    EXPECT_TRUE(monitor.Said("Stripped filename: a.txt"));
    EXPECT_EQ(receiver.files["a.txt"], "0123456789");
}

// The out-of-range management value leaves FILE_NEWER in place, so the offer's flags show both the
// resume request and the management choice.
TEST_F(ZmodemSession, OfferAsksForResumeAndManagementWhenSet) {
    const std::string source = dir.MakeFile("f.bin", "data");
    ScriptedReceiver receiver;
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    Zmodem sender(line.Near(), &monitor);
    sender.SetRequestResume(1);
    sender.SetFileManagement(FILE_NEWER);
    sender.SetFileManagement(99);  // ignored
    ASSERT_EQ(sender.Send(source.c_str()), SUCCESS);
    const auto offer = std::find_if(receiver.items.begin(), receiver.items.end(),
                                    [](const Item& item) { return item.type == ZFILE; });
    ASSERT_NE(offer, receiver.items.end());
    EXPECT_EQ(offer->value, 0x03050000u);  // ZF0 ZCRESUM, ZF1 ZMNEW
}

// The offset the scripted receiver asks for in its answer to the offer.
struct Reposition {
    const char* name;
    uint32_t at;
};

class ZmodemSenderReposition : public ZmodemSession, public testing::WithParamInterface<Reposition> {};

// At 2500 only bytes from 2500 on are compared. At or beyond the end nothing is delivered. ZEOF
// carries the larger of the offset and the size, so the BeyondTheEnd row expects 9000, not 5000.
TEST_P(ZmodemSenderReposition, DataStartsWhereTheReceiverAsks) {
    const std::string content = Pattern(5000);
    const std::string source = dir.MakeFile("f.bin", content);
    ScriptedReceiver receiver;
    receiver.onOffer = [at = GetParam().at](const std::string&) { return HexHeader(ZRPOS, at); };
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    Zmodem sender(line.Near(), &monitor);
    ASSERT_EQ(sender.Send(source.c_str()), SUCCESS);
    const std::string& received = receiver.files["f.bin"];
    // Only the part from the asked offset on is compared; what the receiver holds before it is not
    // checked.
    if (GetParam().at < content.size()) {
        EXPECT_TRUE(received.substr(GetParam().at) == content.substr(GetParam().at));
    } else {
        EXPECT_EQ(received, "");
    }
    const auto eof = std::find_if(receiver.items.begin(), receiver.items.end(),
                                  [](const Item& item) { return item.type == ZEOF; });
    ASSERT_NE(eof, receiver.items.end());
    EXPECT_EQ(eof->value, std::max<uint32_t>(GetParam().at, 5000));
}

INSTANTIATE_TEST_SUITE_P(Positions, ZmodemSenderReposition,
                         testing::Values(Reposition{"Middle", 2500}, Reposition{"AtTheEnd", 5000},
                                         Reposition{"BeyondTheEnd", 9000}),
                         [](const testing::TestParamInfo<Reposition>& tested) { return tested.param.name; });

TEST_F(ZmodemSession, ZrposDuringDataResendsFromThere) {
    const std::string content = Pattern(20000, 7);
    const std::string source = dir.MakeFile("f.bin", content);
    ScriptedReceiver receiver;
    int seen = 0;
    // repositionAt is asked once per item; -1 means no reposition. Only the sixth call asks for
    // 2048.
    receiver.repositionAt = [&](const Item&) { return ++seen == 6 ? int64_t{2048} : int64_t{-1}; };
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    Zmodem sender(line.Near(), &monitor);
    ASSERT_EQ(sender.Send(source.c_str()), SUCCESS);
    EXPECT_TRUE(monitor.Said("SendFileData: ZRPOS location 2048"));
    EXPECT_EQ(receiver.files["f.bin"], content);
    // After the ZRPOS an empty frame, then the data again from 2048.
    std::vector<uint32_t> frames;
    for (const Item& item : receiver.items) {
        if (item.type == ZDATA) {
            frames.push_back(item.value);
        }
    }
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0], 0u);
    EXPECT_EQ(frames[1], 2048u);
    EXPECT_EQ(frames[2], 2048u);
}

TEST_F(ZmodemSession, SkippedFilesAreNotSent) {
    const std::string first = dir.MakeFile("a.bin", "aaa");
    const std::string second = dir.MakeFile("b.bin", "bbb");
    ScriptedReceiver receiver;
    receiver.onOffer = [](const std::string& info) {
        // rfind with position 0 is a prefix test, and the info block begins with the file name.
        return info.rfind("a.bin", 0) == 0 ? HexHeader(ZSKIP) : HexHeader(ZRPOS, 0);
    };
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    Zmodem sender(line.Near(), &monitor);
    ASSERT_EQ(sender.Send((first + " " + second).c_str()), SUCCESS);
    EXPECT_TRUE(monitor.Said("SendFile: received a ZSKIP frame"));
    // operator[] yields an empty string for a file that never arrived.
    EXPECT_EQ(receiver.files["a.bin"], "");
    EXPECT_EQ(receiver.files["b.bin"], "bbb");
    // fileCount counts files actually sent, not files offered.
    EXPECT_EQ(monitor.fileCount, 1);

    // The same sender object runs a second session in which every offer is skipped.
    receiver.onOffer = [](const std::string&) { return HexHeader(ZSKIP); };
    EXPECT_EQ(sender.Send(first.c_str()), XFER_SENT_NO_FILES);
}

TEST_F(ZmodemSession, ListMatchingNothingSendsNoFile) {
    ScriptedReceiver receiver;
    ScriptedPeer peer(*clock, line, receiver.Reaction());
    Zmodem sender(line.Near(), &monitor);
    // A wildcard with no match still opens and closes a session, with no offer between ZRQINIT and
    // ZFIN.
    EXPECT_EQ(sender.Send((dir / "missing*.bin").c_str()), XFER_SENT_NO_FILES);
    EXPECT_EQ(HeaderTypes(receiver.items), (std::vector<int>{ZRQINIT, ZFIN}));
}

TEST_F(ZmodemSession, BackChannelGarbageEndsTheFrameAtThe52ndCharacter) {
    const std::string content = Pattern(8000);
    const std::string source = dir.MakeFile("f.bin", content);
    ScriptedReceiver receiver;
    bool sent = false;
    // Only the first data subpacket is answered, with 60 garbage bytes. That is more than the 52
    // after which the sender gives up on the frame.
    receiver.onData = [&](const Item&) {
        if (sent) {
            return std::string();
        }
        sent = true;
        return std::string(60, 'g');
    };
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    Zmodem sender(line.Near(), &monitor);
    ASSERT_EQ(sender.Send(source.c_str()), SUCCESS);
    EXPECT_EQ(monitor.Count("BackChannel: garbage detected"), 7);  // the 1st, 9th, ... 49th
    EXPECT_TRUE(monitor.Said("BackChannel: exceeded garbage count"));
    // The window was full: the frame ends with an empty ZCRCE after it.
    const auto subpackets = receiver.DataSubpackets();
    // Four full-window subpackets come before the closing empty one.
    ASSERT_GE(subpackets.size(), 5u);
    EXPECT_EQ(subpackets[4], std::make_pair(size_t{0}, ZCRCE));
    EXPECT_EQ(receiver.files["f.bin"], content);
}

TEST_F(ZmodemSession, SenderGivesUpWhenNoAcknowledgementComes) {
    const std::string source = dir.MakeFile("f.bin", Pattern(100000));
    ScriptedReceiver receiver;
    // With acknowledge false the receiver never answers data, so the window fills and the sender
    // waits.
    receiver.acknowledge = false;
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    Zmodem sender(line.Near(), &monitor);
    const uint64_t start = clock->Elapsed();
    EXPECT_EQ(sender.Send(source.c_str()), XFER_TOO_MANY_RETRIES);
    // A window's worth went out, then ten waits of 1.5 s.
    EXPECT_EQ(receiver.DataSubpackets().size(), 4u);
    // The bounds treat Elapsed as milliseconds: ten waits of 1500 give the lower bound, and 20000
    // leaves room for the sending itself.
    EXPECT_GE(clock->Elapsed() - start, 15000u);
    EXPECT_LT(clock->Elapsed() - start, 20000u);
}

// The receiver lacks kCanFdx and stays silent for 90 s after the ZCRCW subpacket. This is far
// longer than the ten 1.5 s waits that end a full-duplex sender, yet the send must still succeed.
TEST_F(ZmodemSession, HalfDuplexSenderWaitsWithoutLimitForTheFinalAnswer) {
    const std::string source = dir.MakeFile("f.bin", Pattern(2000));
    ScriptedReceiver receiver;
    receiver.flags = kCanOvio | kCanFc32;
    receiver.acknowledge = false;
    uint64_t quietUntil = 0;
    receiver.onData = [&](const Item& item) {
        if (item.marker == ZCRCW) {
            quietUntil = clock->Elapsed() + 90000;
        }
        return std::string();
    };
    const auto react = receiver.Reaction();
    // Wraps the scripted reaction so the final ZACK can be delayed by simulated time.
    ScriptedPeer peer(*clock, line, [&](std::string& pending) {
        std::string out = react(pending);
        if (quietUntil != 0 && clock->Elapsed() >= quietUntil) {
            // Clearing quietUntil makes the ZACK go out exactly once.
            quietUntil = 0;
            // 2000 is the file size, so this acknowledges all the data.
            out += HexHeader(ZACK, 2000);
        }
        return out;
    });

    Zmodem sender(line.Near(), &monitor);
    EXPECT_EQ(sender.Send(source.c_str()), SUCCESS);
    EXPECT_EQ(receiver.files["f.bin"], Pattern(2000));
}

TEST_F(ZmodemSession, RemoteCancelDuringDataIsNotAnsweredWithACancel) {
    const std::string source = dir.MakeFile("f.bin", Pattern(50000));
    ScriptedReceiver receiver;
    int seen = 0;
    // ZDLE has the value of CAN, so ten of them on the back channel form a cancel. Only the third
    // data subpacket is answered this way.
    receiver.onData = [&](const Item&) { return ++seen == 3 ? std::string(10, ZDLE) : std::string(); };
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    Zmodem sender(line.Near(), &monitor);
    EXPECT_EQ(sender.Send(source.c_str()), XFER_REMOTE_CANCEL);
    EXPECT_TRUE(monitor.Said("GetPad: Remote end sent 5-CAN"));
    // Our sender must not echo a cancel sequence back to a peer that has already cancelled.
    EXPECT_EQ(peer.Received().find(xmodem_wire::CancelSequence()), std::string::npos);
}

// ---- Our receiver ----------------------------------------------------------

class ZmodemReceiverSession : public ZmodemSession {
protected:
    // The base fixture is built first, so dir already exists here; making it the working directory
    // is what puts received files under dir.
    ZmodemReceiverSession() : inDir(dir.Path()) {}
    WorkingDirectory inDir;
};

// Three offers: an odd time, an empty file and a time of 0. Files land in the working directory,
// whatever string Receive is given.
TEST_F(ZmodemReceiverSession, StoresFilesWithTheSendersTimes) {
    ScriptedSender sender;
    const std::string content = Pattern(5000, 3);
    sender.files = {{Info("one.bin", 5000, 1600000001), content},
                    {Info("empty.bin", 0, 1600000000), ""},
                    {Info("untimed.bin", 3, 0), "abc"}};
    ScriptedPeer peer(*clock, line, sender.Reaction());

    Zmodem receiver(line.Near(), &monitor);
    ASSERT_EQ(receiver.Receive("ignored"), SUCCESS);
    EXPECT_EQ(dir.Content("one.bin"), content);
    EXPECT_EQ(ModificationTime(dir / "one.bin"), 1600000000);  // even seconds
    EXPECT_EQ(dir.Content("empty.bin"), "");
    EXPECT_EQ(ModificationTime(dir / "empty.bin"), 1600000000);
    EXPECT_EQ(dir.Content("untimed.bin"), "abc");
    EXPECT_GT(ModificationTime(dir / "untimed.bin"), 1600000000);  // a time of 0 is no time
    EXPECT_EQ(monitor.fileCount, 3);
    // Each of the three files takes a ZRINIT and its ZRPOS. A last ZRINIT is sent for the next
    // offer, and ZFIN ends: 8 headers in all.
    EXPECT_EQ(HeaderTypes(sender.items),
              (std::vector<int>{ZRINIT, ZRPOS, ZRINIT, ZRPOS, ZRINIT, ZRPOS, ZRINIT, ZFIN}));
}

// The timed file comes first, so a time wrongly kept from the previous offer would show on
// bare.bin. The explicit length of 9 keeps the NUL.
TEST_F(ZmodemReceiverSession, OfferWithoutSizeOrTimeCarriesNothingOver) {
    ScriptedSender sender;
    sender.files = {{Info("timed.bin", 3, 1600000000), "abc"}, {std::string("bare.bin\0", 9), "xyz"}};
    ScriptedPeer peer(*clock, line, sender.Reaction());

    Zmodem receiver(line.Near(), &monitor);
    ASSERT_EQ(receiver.Receive(""), SUCCESS);
    EXPECT_EQ(dir.Content("bare.bin"), "xyz");
    EXPECT_NE(ModificationTime(dir / "bare.bin"), 1600000000);
}

struct OfferedName {
    const char* name;
    std::string offered;
    std::string stored;  // "" when the file must be refused
};

void PrintTo(const OfferedName& tested, std::ostream* out) { *out << tested.name; }

class ZmodemReceivedName : public ZmodemReceiverSession, public testing::WithParamInterface<OfferedName> {};

// Receiving two levels deep means "../../" would reach dir itself. The offered name goes first,
// then next.txt, which must always arrive.
TEST_P(ZmodemReceivedName, StaysInsideTheReceiveFolder) {
    const OfferedName& c = GetParam();
    dir.MakeDirectory("deep/er");
    WorkingDirectory deeper(dir / "deep/er");
    ScriptedSender sender;
    sender.files = {{Info(c.offered, 2, 0), "ok"}, {Info("next.txt", 4, 0), "next"}};
    ScriptedPeer peer(*clock, line, sender.Reaction());

    Zmodem receiver(line.Near(), &monitor);
    ASSERT_EQ(receiver.Receive(""), SUCCESS);
    if (c.stored.empty()) {
        // Our second header is the answer to the first offer, so ZSKIP there means that offer was
        // refused.
        EXPECT_EQ(HeaderTypes(sender.items)[1], ZSKIP);
    } else {
        EXPECT_EQ(dir.Content("deep/er/" + c.stored), "ok");
    }
    EXPECT_EQ(dir.Content("deep/er/next.txt"), "next");
    // Nothing landed beside or above the folder.
    size_t entries = 0;
    // Counts regular files anywhere under dir, above deep/er too, so a file that escaped would
    // raise the count.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        entries += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(entries, c.stored.empty() ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ZmodemReceivedName,
    testing::Values(OfferedName{"WindowsPath", "C:\\dir\\name.txt", "name.txt"},
                    OfferedName{"ClimbingOut", "../../escape.txt", "escape.txt"},
                    OfferedName{"Absolute", "/tmp/abs.txt", "abs.txt"},
                    OfferedName{"NothingLeft", "dir/..", ""},
                    OfferedName{"ControlCharacters", "a\x1b[2Jb.txt", "a_[2Jb.txt"}),
    [](const testing::TestParamInfo<OfferedName>& tested) { return tested.param.name; });

struct LocalCopy {
    const char* name;
    std::string local;       // the partial or whole copy already there
    std::string incoming;
    bool resume;
    std::vector<uint32_t> repositions;  // ZRPOS sent; empty: skipped
    // The message the monitor must have shown; "" means none is checked.
    std::string message;
};

void PrintTo(const LocalCopy& tested, std::ostream* out) { *out << tested.name; }

class ZmodemReceiverResume : public ZmodemReceiverSession, public testing::WithParamInterface<LocalCopy> {};

// The local copy is dated 1500000000 and the offer 1600000000. In every row the file ends up whole
// with the offer's time, even when it is skipped.
TEST_P(ZmodemReceiverResume, LocalCopyIsContinuedSkippedOrReplaced) {
    const LocalCopy& c = GetParam();
    dir.MakeFile("f.bin", c.local);
    SetModificationTime(dir / "f.bin", 1500000000);
    ScriptedSender sender;
    sender.files = {{Info("f.bin", c.incoming.size(), 1600000000), c.incoming}};
    ScriptedPeer peer(*clock, line, sender.Reaction());

    Zmodem receiver(line.Near(), &monitor);
    receiver.SetResume(c.resume);
    ASSERT_EQ(receiver.Receive(""), SUCCESS);
    EXPECT_EQ(dir.Content("f.bin"), c.incoming);
    EXPECT_EQ(sender.Repositions(), c.repositions);
    if (!c.message.empty()) {
        EXPECT_TRUE(monitor.Said(c.message)) << c.message;
    }
    // Skipped or received, the file ends up with the sender's time.
    EXPECT_EQ(ModificationTime(dir / "f.bin"), 1600000000);
}

const std::string kWhole = Pattern(3000, 5);

// A 1000-byte local copy with resume asks for ZRPOS 1000. An equal 3000-byte copy is skipped with
// no ZRPOS. A 3004-byte copy is replaced from 0. Without resume the short copy is replaced from 0
// too.
INSTANTIATE_TEST_SUITE_P(
    Copies, ZmodemReceiverResume,
    testing::Values(LocalCopy{"ShorterIsContinued", kWhole.substr(0, 1000), kWhole, true, {1000},
                              "Resuming at offset 1000"},
                    LocalCopy{"WholeIsSkipped", kWhole, kWhole, true, {}, ""},
                    LocalCopy{"LongerIsReplaced", kWhole + "tail", kWhole, true, {0}, ""},
                    LocalCopy{"WithoutResumeReplaced", kWhole.substr(0, 1000), kWhole, false, {0}, ""}),
    [](const testing::TestParamInfo<LocalCopy>& tested) { return tested.param.name; });

TEST_F(ZmodemReceiverSession, DamagedSubpacketIsAskedForAgain) {
    ScriptedSender sender;
    const std::string content = Pattern(8000, 9);
    sender.files = {{Info("f.bin", 8000, 0), content}};
    // Flips the low bit of byte 100 in the piece with index 3 only; every other piece crosses
    // untouched.
    sender.damage = [](const std::string& wire, int index) {
        std::string damaged = wire;
        if (index == 3) {
            damaged[100] ^= 0x01;
        }
        return damaged;
    };
    ScriptedPeer peer(*clock, line, sender.Reaction());

    Zmodem receiver(line.Near(), &monitor);
    ASSERT_EQ(receiver.Receive(""), SUCCESS);
    EXPECT_EQ(dir.Content("f.bin"), content);
    // The first ZRPOS accepts the offer. The second asks again from 3072, three whole 1024-byte
    // blocks in, which the damage did not reach.
    EXPECT_EQ(sender.Repositions(), (std::vector<uint32_t>{0, 3072}));
    EXPECT_TRUE(monitor.Said("Sending a new file offset!!!"));
    // Exactly one error: the single damaged piece, with no knock-on errors.
    EXPECT_EQ(monitor.errorCount, 1);
}

TEST_F(ZmodemReceiverSession, SilenceCountsTwiceAndEndsAfterFiveRounds) {
    // The peer never answers, whatever our receiver sends.
    ScriptedPeer silent(*clock, line, [](std::string&) { return std::string(); });
    Zmodem receiver(line.Near(), &monitor);
    const uint64_t start = clock->Elapsed();
    EXPECT_EQ(receiver.Receive(""), XFER_TOO_MANY_ERRORS);
    // Each ten silent seconds: counted by the header read and by the offer wait.
    EXPECT_EQ(monitor.Count("GetPad: timeout on ZPAD"), 5);
    EXPECT_EQ(monitor.Count("ReadFrameHeader: Frame type -802"), 5);
    EXPECT_EQ(monitor.Count("GetFileName: frame_type=-802"), 5);
    EXPECT_EQ(monitor.Count("GetFileName: sending RINIT"), 5);
    // Five rounds of ten silent seconds give at least 50000; 55000 bounds the extra time.
    EXPECT_GE(clock->Elapsed() - start, 50000u);
    EXPECT_LT(clock->Elapsed() - start, 55000u);
    // Before giving up, our receiver puts a cancel sequence on the line.
    EXPECT_NE(silent.Received().find(xmodem_wire::CancelSequence()), std::string::npos);
}

TEST_F(ZmodemReceiverSession, SinitIsAcknowledged) {
    ScriptedSender sender;
    sender.files = {{Info("f.bin", 1, 0), "z"}};
    // The session starts with ZSINIT before the offer.
    const auto react = sender.Reaction();
    bool first = true;
    ScriptedPeer peer(*clock, line, [&](std::string& pending) {
        std::string out = react(pending);
        // Only the first non-empty reply gets ZSINIT and its one-NUL ZCRCW subpacket put before
        // it.
        if (first && !out.empty()) {
            first = false;
            out = BinaryHeader(ZSINIT, 0, true) + Subpacket(std::string("\0", 1), ZCRCW, true) + out;
        }
        return out;
    });

    Zmodem receiver(line.Near(), &monitor);
    ASSERT_EQ(receiver.Receive(""), SUCCESS);
    EXPECT_TRUE(monitor.Said("GetFileName: good ZSINIT"));
    EXPECT_EQ(dir.Content("f.bin"), "z");
}

TEST_F(ZmodemReceiverSession, SenderCancelEndsTheReceive) {
    // Stays quiet until our receiver has sent something, then answers every burst with a cancel
    // sequence.
    ScriptedPeer canceller(*clock, line, [](std::string& pending) {
        return pending.empty() ? std::string() : xmodem_wire::CancelSequence();
    });
    Zmodem receiver(line.Near(), &monitor);
    EXPECT_EQ(receiver.Receive(""), XFER_REMOTE_CANCEL);
    EXPECT_TRUE(monitor.Said("GetPad: Remote end sent 5-CAN"));
}

TEST_F(ZmodemReceiverSession, Crc16SenderIsUnderstood) {
    ScriptedSender sender;
    // The scripted sender uses 16-bit CRCs, and the monitor's checkKind must report that.
    sender.crc32 = false;
    const std::string content = Pattern(3000, 11);
    sender.files = {{Info("f.bin", 3000, 0), content}};
    ScriptedPeer peer(*clock, line, sender.Reaction());

    Zmodem receiver(line.Near(), &monitor);
    ASSERT_EQ(receiver.Receive(""), SUCCESS);
    EXPECT_EQ(dir.Content("f.bin"), content);
    EXPECT_EQ(monitor.checkKind, CHECK_CRC16);
}

}  // namespace
