// Kermit on the virtual line, in simulated time: our sender against our
// receiver (clean and noisy lines, seven-bit mode), and each side against a
// scripted peer for the exchange, the negotiation, the error and time-out
// paths and hostile file names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "KermitWire.h"
#include "LinePair.h"
#include "LogMonitor.h"
#include "ScriptedPeer.h"
#include "TempDirectory.h"
#include "platform/Clock.h"
#include "platform/LineNoise.h"
#include "platform/SimulatedClock.h"
#include "xfer/Kermit.h"

using kermit_wire::Frame;
using kermit_wire::Packet;

namespace {

// ---- Our sender against our receiver -----------------------------------

// Both sides on their own threads; the sender sends `files` (names in the
// folder `from`), the receiver writes into `to`.
struct Outcome {
    // Start at 1 and are replaced by the results of Send and Receive once each thread has run.
    int sent = 1;
    int received = 1;
    // Filled from the monitors only after both threads are joined.
    int senderErrors = 0;
    int filesReceived = 0;
};

// Each thread creates its ClockParticipant before the latch, so neither side starts its transfer
// until both participants exist; both sides share the seven-bit setting.
Outcome SendAcross(SerialClient& near, SerialClient& far, const std::string& list, const std::string& to,
                   bool sevenBit) {
    Outcome outcome;
    TransferMonitor senderMonitor;
    TransferMonitor receiverMonitor;
    std::latch ready(2);
    std::thread sender([&] {
        platform::ClockParticipant participant;
        ready.arrive_and_wait();
        Kermit kermit(near, &senderMonitor);
        kermit.SetSevenBit(sevenBit);
        outcome.sent = kermit.Send(list.c_str());
    });
    std::thread receiver([&] {
        platform::ClockParticipant participant;
        ready.arrive_and_wait();
        Kermit kermit(far, &receiverMonitor);
        kermit.SetSevenBit(sevenBit);
        outcome.received = kermit.Receive(to.c_str());
    });
    // Both joins come before the monitor counts are read, since the threads write them.
    sender.join();
    receiver.join();
    outcome.senderErrors = senderMonitor.errorCount;
    outcome.filesReceived = receiverMonitor.fileCount;
    return outcome;
}

// Every byte value in order, repeated `times` over; EveryByte(4) is 1024 bytes.
std::string EveryByte(int times) {
    std::string bytes;
    for (int t = 0; t < times; ++t) {
        for (int i = 0; i < 256; ++i) {
            bytes += static_cast<char>(i);
        }
    }
    return bytes;
}

// NUL and space runs bracket runs of length 1 to 200; every third run is made of '~', the repeat
// prefix itself, e.g. run 3 is "~~~" and run 4 is four 0x04 bytes.
std::string Runs() {
    std::string bytes(5000, '\0');
    for (int run = 1; run <= 200; ++run) {
        bytes += std::string(static_cast<size_t>(run), static_cast<char>(run % 3 == 0 ? '~' : run));
    }
    return bytes + std::string(3000, ' ');
}

// Deterministic pseudo-random bytes: each step advances a 32-bit linear congruential state and
// keeps bits 16 to 23, so the same seed gives the same content.
std::string Pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

struct Batch {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    // Both sides run in seven-bit mode, and the check expects bit 7 of each byte cleared.
    bool sevenBit;
};

class KermitRoundTrip : public testing::TestWithParam<Batch> {};

TEST_P(KermitRoundTrip, EveryFileArrivesWhole) {
    const Batch& batch = GetParam();
    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    LinePair line(LinePair::FarEnd::kClient);
    std::string list;
    for (const auto& [name, content] : batch.files) {
        // MakeFile returns the full path; names are joined with spaces into the list Send takes.
        list += dir.MakeFile("from/" + name, content) + " ";
    }
    dir.MakeDirectory("to");

    const Outcome outcome = SendAcross(line.Near(), line.FarClient(), list, dir / "to", batch.sevenBit);

    EXPECT_EQ(outcome.sent, SUCCESS);
    EXPECT_EQ(outcome.received, SUCCESS);
    // One received file is counted per name sent, the empty file included.
    EXPECT_EQ(outcome.filesReceived, static_cast<int>(batch.files.size()));
    for (const auto& [name, content] : batch.files) {
        std::string expected = content;
        if (batch.sevenBit) {
            // On a seven-bit line the high bit is lost: 0xC1 arrives as 0x41.
            for (char& c : expected) {
                c = static_cast<char>(c & 0x7F);
            }
        }
        EXPECT_EQ(dir.Content("to/" + name), expected) << name;
    }
}

// The second batch puts the control, repeat and eighth-bit prefix characters ('#', '~', '&') into
// file names and includes an empty file.
INSTANTIATE_TEST_SUITE_P(
    Batches, KermitRoundTrip,
    testing::Values(Batch{"ThreeFiles",
                          {{"every-byte.bin", EveryByte(4)}, {"runs.bin", Runs()}, {"random.bin", Pattern(30000, 7)}},
                          false},
                    Batch{"EmptyFileAndNamesWithPrefixCharacters",
                          {{"empty.bin", ""}, {"a#b~~~c&.txt", "x"}, {"one", "1"}},
                          false},
                    Batch{"SevenBitLine", {{"text.txt", "Plain text\r\nover seven bits\r\n"}, {"high.bin", EveryByte(1)}},
                          true}),
    [](const testing::TestParamInfo<Batch>& tested) { return std::string(tested.param.name); });

// The far end's port wears line noise, which damages bytes in both
// directions.
struct Noise {
    const char* name;
    // Passed with seed to LineNoise; 200 splits the rows between a whole file and a failed
    // transfer.
    uint32_t ppm;
    uint32_t seed;
};

class KermitNoise : public testing::TestWithParam<Noise> {};

TEST_P(KermitNoise, RetriesRecoverOrTheTransferFailsWithAStatus) {
    const Noise& noise = GetParam();
    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    LinePair line;
    Win32Port noisy(std::make_unique<platform::LineNoise>(line.TakeFarDevice(), noise.ppm, noise.seed), 32767,
                    32767);
    SerialClient far(noisy);
    const std::string content = Pattern(20000, noise.seed);
    dir.MakeFile("from/noisy.bin", content);
    dir.MakeDirectory("to");

    const Outcome outcome = SendAcross(line.Near(), far, dir / "from/noisy.bin", dir / "to", false);

    if (noise.ppm <= 200) {
        // A little noise: a few retries, and the file arrives whole.
        EXPECT_EQ(outcome.sent, SUCCESS);
        EXPECT_EQ(outcome.received, SUCCESS);
        // At least one retry shows the noise actually reached the packets.
        EXPECT_GT(outcome.senderErrors, 0);
        EXPECT_EQ(dir.Content("to/noisy.bin"), content);
    } else {
        // More errors than a transfer tolerates: both sides end (the first
        // to reach the retry limit tells the other, if the line lets it)
        // and neither claims success.
        EXPECT_LT(outcome.sent, 0);
        EXPECT_LT(outcome.received, 0);
        // A failed run must not leave a file that matches the source.
        EXPECT_NE(dir.Content("to/noisy.bin"), content);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, KermitNoise,
                         testing::Values(Noise{"Light", 100, 1}, Noise{"LightOther", 150, 2},
                                         Noise{"Heavy", 3000, 3}),
                         [](const testing::TestParamInfo<Noise>& tested) { return std::string(tested.param.name); });

// ---- Each side against a scripted peer ---------------------------------

// A scripted receiver: answers every packet our sender puts on the wire,
// by default with an ACK (carrying `initData` for the S packet), and keeps
// the packets.
struct ScriptedReceiver {
    std::string initData = "~* @-#Y1~";
    // By default every packet is ACKed with its own sequence number; only the S packet's ACK
    // carries initData.
    std::function<std::string(const Frame&, int index)> reply = [this](const Frame& frame, int) {
        return Packet(frame.seq, 'Y', frame.type == 'S' ? initData : "");
    };
    std::vector<Frame> frames;

    // Each call takes every complete packet from pending, records it and appends the reply; index
    // is the packet's position among all frames so far, resends included.
    ScriptedPeer::Reaction Reaction() {
        return [this](std::string& pending) {
            std::string out;
            while (auto frame = kermit_wire::TakePacket(pending)) {
                frames.push_back(*frame);
                out += reply(*frame, static_cast<int>(frames.size()) - 1);
            }
            return out;
        };
    }

    // One letter per packet received, e.g. "SFDZB" for a single file.
    std::string Types() const {
        std::string types;
        for (const auto& frame : frames) {
            types += frame.type;
        }
        return types;
    }
};

// A scripted sender: sends its first item at once, and the next one
// whenever a packet from our receiver arrives; keeps our packets.
struct ScriptedSender {
    std::vector<std::string> items;
    size_t next = 0;
    std::vector<Frame> frames = {};

    ScriptedPeer::Reaction Reaction() {
        return [this](std::string& pending) {
            std::string out;
            // The first item goes out on the first call even with nothing pending, so the transfer
            // can start.
            if (next == 0 && !items.empty()) {
                out += items[next++];
            }
            while (auto frame = kermit_wire::TakePacket(pending)) {
                frames.push_back(*frame);
                // One item per packet from our receiver; once items run out, later packets are
                // still recorded but get no answer.
                if (next < items.size()) {
                    out += items[next++];
                }
            }
            return out;
        };
    }

    // Takes what our side sent after the peer's last turn (the last ACK of
    // a transfer that has ended).
    void CollectRest(LinePair& line) {
        // An incomplete packet left in rest is not recorded.
        std::string rest = line.TakeFar();
        while (auto frame = kermit_wire::TakePacket(rest)) {
            frames.push_back(*frame);
        }
    }

    // Type and sequence of each answer, e.g. "Y0 Y1 E2 ".
    std::string Answers() const {
        std::string answers;
        for (const auto& frame : frames) {
            answers += frame.type;
            answers += std::to_string(frame.seq);
            answers += ' ';
        }
        return answers;
    }
};

class KermitTest : public testing::Test {
protected:
    // Each test gets a fresh simulated clock, temporary folder, line and log.
    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    LinePair line;
    LogMonitor monitor;
};

TEST_F(KermitTest, SenderGoesThroughSFDZB) {
    // Three 'a's, a control byte, both prefix characters and a 300-byte run, so the D packet shows
    // each kind of encoding.
    const std::string content = std::string("aaab\x01#~") + std::string(300, 'z');
    const std::string source = dir.MakeFile("sub/hello.txt", content);
    ScriptedReceiver receiver;
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    EXPECT_EQ(Kermit(line.Near(), &monitor).Send(source.c_str()), SUCCESS);

    EXPECT_EQ(receiver.Types(), "SFDZB");
    ASSERT_EQ(receiver.frames.size(), 5u);
    EXPECT_EQ(receiver.frames[0].data, "~* @-#N1~");
    EXPECT_EQ(receiver.frames[1].data, "hello.txt");
    // Traced: "~#a" is three 'a's, "#A" the 0x01, "##" and "#~" the quoted prefixes, then
    // 94+94+94+18 'z's as "~~z" three times and "~2z".
    EXPECT_EQ(receiver.frames[2].data, "~#ab#A###~~~z~~z~~z~2z");
    std::string data;
    for (int seq = 0; seq < 5; ++seq) {
        EXPECT_TRUE(receiver.frames[seq].checkOk);
        EXPECT_EQ(receiver.frames[seq].seq, seq);
        if (receiver.frames[seq].type == 'D') {
            // Only D packets carry file content; S, F, Z and B data are left out.
            data += kermit_wire::Decode(receiver.frames[seq].data, 0, '~');
        }
    }
    EXPECT_EQ(data, content);
    EXPECT_TRUE(monitor.Said("Sending S-init packet"));
    // The file engine shows the name in lower case (the temporary folder's
    // may have capitals).
    EXPECT_TRUE(std::any_of(monitor.messages.begin(), monitor.messages.end(), [](const std::string& m) {
                    // rfind at position 0 tests that the message starts with the prefix.
                    return m.rfind("Sending file /", 0) == 0 && m.ends_with("/sub/hello.txt");
                }));
    EXPECT_TRUE(monitor.Said("Sending packet 2"));
    EXPECT_TRUE(monitor.Said("Sending end of file packet"));
}

struct PeerInit {
    const char* name;
    std::string initData;  // the receiver's ACK of our S packet
    // Each packet's data plus SEQ, TYPE and one check character must fit within it.
    int longestField;      // characters after LEN in any of our packets
    bool repeat;           // repeat counts appear in our data
};

class KermitPeerInit : public KermitTest, public testing::WithParamInterface<PeerInit> {};

TEST_P(KermitPeerInit, SenderKeepsToWhatThePeerAccepts) {
    const PeerInit& c = GetParam();
    const std::string content = std::string(500, 'r') + Pattern(3000, 5);
    const std::string source = dir.MakeFile("f.bin", content);
    ScriptedReceiver receiver;
    receiver.initData = c.initData;
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    EXPECT_EQ(Kermit(line.Near(), &monitor).Send(source.c_str()), SUCCESS);

    std::string data;
    for (const auto& frame : receiver.frames) {
        EXPECT_LE(static_cast<int>(frame.data.size()) + 3, c.longestField) << frame.type;
        if (frame.type == 'D') {
            data += kermit_wire::Decode(frame.data, 0, c.repeat ? '~' : 0);
        }
    }
    // The file starts with a run: folded into a repeat element, or not.
    ASSERT_GE(receiver.frames.size(), 3u);
    // Frame 2 is the first D packet, after S and F; 500 'r's lead the file, so its data starts
    // with '~' only when repeat counts were agreed.
    EXPECT_EQ(receiver.frames[2].data[0] == '~', c.repeat);
    EXPECT_EQ(data, content);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KermitPeerInit,
    testing::Values(PeerInit{"Basic", "~* @-#Y1~", 94, true},
                    PeerInit{"EightFieldsTurnRepeatCountsOff", "~* @-#Y1", 94, false},
                    PeerInit{"ShortPackets", "4* @-#Y1~", 20, true},
                    PeerInit{"MaxlAboveTheBufferIsBounded", "\xff* @-#Y1~", 94, true},
                    PeerInit{"BlankMaxlIsTheDefault", "  ", 80, false}),
    [](const testing::TestParamInfo<PeerInit>& tested) { return std::string(tested.param.name); });

TEST_F(KermitTest, SenderPadsEveryPacketAsThePeerAsks) {
    const std::string source = dir.MakeFile("f.bin", "data");
    ScriptedReceiver receiver;
    receiver.initData = "~*\"@-#Y1~";  // two NULs before each packet
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    EXPECT_EQ(Kermit(line.Near(), &monitor).Send(source.c_str()), SUCCESS);

    const std::string& wire = peer.Received();
    size_t packets = 0;
    // Counts SOHs; each after the first must follow two NULs, since the S packet goes out before
    // the peer has asked for padding.
    for (size_t at = wire.find('\x01'); at != std::string::npos; at = wire.find('\x01', at + 1), ++packets) {
        if (packets > 0) {
            EXPECT_EQ(wire.substr(at - 2, 2), std::string(2, '\0')) << "packet " << packets;
        }
    }
    // Five packets: S, F, D, Z, B.
    EXPECT_EQ(packets, 5u);
}

TEST_F(KermitTest, SenderWithoutFilesSendsSBAndE) {
    ScriptedReceiver receiver;
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    // The wildcard matches nothing; the sender still opens with S, then sends B and an E packet.
    EXPECT_EQ(Kermit(line.Near(), &monitor).Send((dir / "nothing-*.bin").c_str()), XFER_FILE_NOT_FOUND);
    EXPECT_EQ(receiver.Types(), "SBE");
}

TEST_F(KermitTest, SenderResendsOnNakAndStopsAtTheRemoteError) {
    const std::string source = dir.MakeFile("f.bin", "payload");
    ScriptedReceiver receiver;
    receiver.reply = [&](const Frame& frame, int index) {
        // Replies by position: S ACKed with init data, F ACKed, the first D NAKed, its resend
        // answered with an error.
        switch (index) {
            case 0: return Packet(frame.seq, 'Y', receiver.initData);
            case 2: return Packet(frame.seq, 'N');
            case 3: return Packet(frame.seq, 'E', "Disk full");
            default: return Packet(frame.seq, 'Y');
        }
    };
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    EXPECT_EQ(Kermit(line.Near(), &monitor).Send(source.c_str()), XFER_REMOTE_CANCEL);
    EXPECT_EQ(receiver.Types(), "SFDDE");
    // The resent D is identical to the NAKed one.
    EXPECT_EQ(receiver.frames[2].data, receiver.frames[3].data);
    EXPECT_TRUE(monitor.Said("Received a Nak packet"));
    EXPECT_TRUE(monitor.Said("Aborted from remote end"));
    EXPECT_TRUE(monitor.Said("Remote error: Disk full"));
}

TEST_F(KermitTest, SilentPeerEndsTheSendAfterTenRetriesWithoutAnErrorPacket) {
    const std::string source = dir.MakeFile("f.bin", "x");
    ScriptedReceiver receiver;
    receiver.reply = [](const Frame&, int) { return std::string(); };
    ScriptedPeer peer(*clock, line, receiver.Reaction());
    const uint32_t start = platform::TickCount();

    // With no replies the S packet goes out eleven times, the first try plus ten retries, and no E
    // follows.
    EXPECT_EQ(Kermit(line.Near(), &monitor).Send(source.c_str()), XFER_TOO_MANY_ERRORS);
    EXPECT_EQ(receiver.Types(), std::string(11, 'S'));
    EXPECT_TRUE(monitor.Said("Timed out waiting for packet"));
    // Eleven waits of TIME (10) times 2 s each.
    EXPECT_GE(platform::TickCount() - start, 11u * 20000u);
}

// The receive side: the folder it writes into, and our answers.
class KermitReceiveTest : public KermitTest {
protected:
    KermitReceiveTest() { dir.MakeDirectory("in"); }

    int Receive(ScriptedSender& sender) {
        ScriptedPeer peer(*clock, line, sender.Reaction());
        // The scripted peer lives only for this call; CollectRest then picks up our last answer.
        const int status = Kermit(line.Near(), &monitor).Receive((dir / "in").c_str());
        sender.CollectRest(line);
        return status;
    }

    const std::string kInit = Packet(0, 'S', "~* @-#Y1~");
};

TEST_F(KermitReceiveTest, DuplicateDataIsAcknowledgedAgainNotWrittenTwice) {
    // Seq 2 arrives twice; in "d~%ef" '%' is a count of 5, so the file is "abc" once plus
    // "deeeeef".
    ScriptedSender sender{{kInit, Packet(1, 'F', "dup.bin"), Packet(2, 'D', "abc"), Packet(2, 'D', "abc"),
                           Packet(3, 'D', "d~%ef"), Packet(4, 'Z'), Packet(5, 'B')}};

    EXPECT_EQ(Receive(sender), SUCCESS);
    EXPECT_EQ(dir.Content("in/dup.bin"), "abcdeeeeef");
    // Each packet is ACKed with its own number, the duplicate included.
    EXPECT_EQ(sender.Answers(), "Y0 Y1 Y2 Y2 Y3 Y4 Y5 ");
    EXPECT_EQ(sender.frames[0].data, "~* @-#Y1~");
    EXPECT_TRUE(monitor.Said("Received duplicate data block"));
    EXPECT_TRUE(monitor.Said("Received break command"));
}

TEST_F(KermitReceiveTest, DataWithAnotherSequenceEndsWithAProtocolError) {
    // Seq 7 where 3 was due: the data so far stays written and the answer is an E.
    ScriptedSender sender{{kInit, Packet(1, 'F', "f.bin"), Packet(2, 'D', "abc"), Packet(7, 'D', "xyz")}};

    EXPECT_EQ(Receive(sender), XFER_PROTOCOL_ERROR);
    EXPECT_EQ(sender.Answers(), "Y0 Y1 Y2 E2 ");
    EXPECT_EQ(dir.Content("in/f.bin"), "abc");
}

TEST_F(KermitReceiveTest, PacketOutOfPlaceIsAProtocolError) {
    // A D packet where F or B is due.
    ScriptedSender sender{{kInit, Packet(1, 'D', "abc")}};

    EXPECT_EQ(Receive(sender), XFER_PROTOCOL_ERROR);
    EXPECT_EQ(sender.Answers(), "Y0 E1 ");
    EXPECT_TRUE(monitor.Said("Protocol error"));
}

TEST_F(KermitReceiveTest, AttributesGiveTheSizeAndTheTimeStamp) {
    const std::string attributes = std::string("1$1234#1") + "20240229 13:45:07";
    // The A packet comes twice with one seq and is ACKed again; '$' gives size 1234 and '1' the
    // 17-character date.
    ScriptedSender sender{{kInit, Packet(1, 'F', "dated.bin"), Packet(2, 'A', attributes),
                           Packet(2, 'A', attributes), Packet(3, 'D', "x"), Packet(4, 'Z'), Packet(5, 'B')}};

    EXPECT_EQ(Receive(sender), SUCCESS);
    EXPECT_EQ(sender.Answers(), "Y0 Y1 Y2 Y2 Y3 Y4 Y5 ");
    EXPECT_EQ(monitor.fileSize, 1234u);
    struct stat status {};
    ASSERT_EQ(stat((dir / "in/dated.bin").c_str(), &status), 0);
    std::tm local{};
    localtime_r(&status.st_mtime, &local);
    EXPECT_EQ(local.tm_year + 1900, 2024);
    EXPECT_EQ(local.tm_mon + 1, 2);
    EXPECT_EQ(local.tm_mday, 29);
    EXPECT_EQ(local.tm_hour, 13);
    EXPECT_EQ(local.tm_min, 45);
    EXPECT_EQ(local.tm_sec, 6);  // the file system's stamp keeps even seconds
}

// Traced: "&A" is 0xC1; "~$&#M" is four copies of "&#M", control 'M' (0x0D) with bit 7, so 0x8D;
// "##" is a literal '#'.
TEST_F(KermitReceiveTest, PeerEighthBitPrefixIsDecoded) {
    ScriptedSender sender{{Packet(0, 'S', "~* @-#&1~"), Packet(1, 'F', "high.bin"), Packet(2, 'D', "&A~$&#M##"),
                           Packet(3, 'Z'), Packet(4, 'B')}};

    EXPECT_EQ(Receive(sender), SUCCESS);
    EXPECT_EQ(sender.frames[0].data, "~* @-#&1~");
    EXPECT_EQ(dir.Content("in/high.bin"), "\xc1\x8d\x8d\x8d\x8d#");
}

TEST_F(KermitReceiveTest, RemoteErrorEndsTheReceiveAndIsAnswered) {
    ScriptedSender sender{{kInit, Packet(1, 'F', "f.bin"), Packet(2, 'E', "Refused")}};

    EXPECT_EQ(Receive(sender), XFER_REMOTE_CANCEL);
    // The peer's E is answered with an E of the same seq.
    EXPECT_EQ(sender.Answers(), "Y0 Y1 E2 ");
    EXPECT_TRUE(monitor.Said("Remote error: Refused"));
}

TEST_F(KermitReceiveTest, TimeZeroWaitsUntilTheOperatorAborts) {
    // The sender's TIME of 0 asks for no time-out: after its S packet it
    // stays silent for five minutes, longer than any TIME could ask for.
    ScriptedSender sender{{Packet(0, 'S', "~  @-#Y1~")}};
    const uint32_t until = platform::TickCount() + 300 * 1000;
    // The signed difference keeps the comparison right even if the tick count wraps.
    monitor.abortWhen = [until](const LogMonitor&) { return static_cast<int32_t>(platform::TickCount() - until) >= 0; };

    EXPECT_EQ(Receive(sender), XFER_USER_ABORT);
    // After the operator's abort our side sends an E with the next seq.
    EXPECT_EQ(sender.Answers(), "Y0 E1 ");
    for (const auto& message : monitor.messages) {
        // No time-out may be reported while waiting.
        EXPECT_EQ(message.find("Timeout"), std::string::npos) << message;
    }
}

TEST_F(KermitReceiveTest, SilentSenderEndsTheReceiveAfterTenRetries) {
    ScriptedSender sender{{kInit}};

    EXPECT_EQ(Receive(sender), XFER_TOO_MANY_ERRORS);
    // After ACKing S, each of ten waits without a packet sends a NAK for the expected seq 1.
    EXPECT_EQ(sender.Answers(), "Y0 N1 N1 N1 N1 N1 N1 N1 N1 N1 N1 ");
    EXPECT_TRUE(monitor.Said("Timeout waiting for B or F packet"));
}

struct HostileName {
    const char* name;
    std::string field;  // the F packet's data
    std::string file;   // where it lands inside the folder; "" when refused
};

class KermitHostileName : public KermitReceiveTest, public testing::WithParamInterface<HostileName> {};

TEST_P(KermitHostileName, NeverWritesOutsideTheFolder) {
    const HostileName& c = GetParam();
    ScriptedSender sender{{kInit, Packet(1, 'F', c.field), Packet(2, 'D', "data"), Packet(3, 'Z'), Packet(4, 'B')}};

    const int status = Receive(sender);

    std::vector<std::string> written;
    // Walks the whole temporary folder, not just "in", so a file written anywhere outside it is
    // caught.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        if (entry.is_regular_file()) {
            written.push_back(std::filesystem::relative(entry.path(), dir.Path()).string());
        }
    }
    // A refused name ends the transfer at the F packet with nothing written.
    if (c.file.empty()) {
        EXPECT_EQ(status, XFER_BAD_FILE_HEADER);
        EXPECT_EQ(sender.Answers(), "Y0 E1 ");
        EXPECT_TRUE(written.empty());
    } else {
        EXPECT_EQ(status, SUCCESS);
        EXPECT_EQ(written, std::vector<std::string>{"in/" + c.file});
        EXPECT_EQ(dir.Content("in/" + c.file), "data");
    }
}

// Names are cut to their last part, with '/' and '\\' both as separators, even when '/' arrives
// prefixed with '#'; control characters become '_'; names leaving no file part are refused.
INSTANTIATE_TEST_SUITE_P(
    Names, KermitHostileName,
    testing::Values(HostileName{"ParentFolders", "../../x.bin", "x.bin"},
                    HostileName{"Absolute", "/tmp/abs.bin", "abs.bin"},
                    HostileName{"WindowsPath", "C:\\DOS\\W.BIN", "W.BIN"},
                    HostileName{"QuotedSlash", "a#/..#/b", "b"},
                    HostileName{"ControlCharacters", "ctl#Aname", "ctl_name"},
                    HostileName{"OnlyParent", "..", ""},
                    HostileName{"Empty", "", ""},
                    HostileName{"EndsInASeparator", "dir/", ""}),
    [](const testing::TestParamInfo<HostileName>& tested) { return std::string(tested.param.name); });

}  // namespace
