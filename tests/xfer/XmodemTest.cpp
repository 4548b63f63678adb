// The XMODEM family on the virtual line: our sender against our receiver,
// and each side against a scripted peer for the start, error, time-out and
// cancel paths, all in simulated time.
#include <gtest/gtest.h>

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
#include "xfer/ProtocolRegistry.h"
#include "xfer/Xmodem.h"

using namespace xmodem_wire;

namespace {

// Builds the transfer through the protocol's registry entry rather than its class. The returned
// pointer owns the transfer.
std::unique_ptr<Transfer> MakeTransfer(TransferProtocol protocol, SerialClient& client, TransferMonitor& monitor) {
    return FindProtocol(protocol)->create(client, monitor);
}

// A scripted receiver: sends `start` once, then answers every frame the
// sender puts on the wire with what `reply` says, and keeps the frames.
struct ScriptedReceiver {
    // Sent once, before anything else: 'C' asks for CRC, NAK for checksums, 'G' for streaming.
    char start = 'C';
    // Tells TakeFrame how many check bytes follow each block's data.
    bool crc = true;
    // The default acknowledges every frame. Tests replace it to answer by frame or by index.
    std::function<std::string(const Frame&, int index)> reply = [](const Frame&, int) {
        return std::string(1, ACK);
    };
    std::vector<Frame> frames;
    bool started = false;

    // The lambda captures this, so the receiver must outlive the peer that calls it. Each test
    // declares it before the peer, so the peer is destroyed first.
    ScriptedPeer::Reaction Reaction() {
        return [this](std::string& pending) {
            std::string out;
            // The start character goes out on the first call whatever has arrived, since the
            // sender waits for it before sending anything.
            if (!started) {
                started = true;
                out += start;
            }
            // Only leading CAN and BS bytes are dropped, so a cancel sequence between frames is
            // not parsed as the start of a frame.
            while (!pending.empty() && pending[0] == CAN) {
                pending.erase(0, 1);  // the sender's cancel sequence
            }
            while (!pending.empty() && pending[0] == BS) {
                pending.erase(0, 1);
            }
            // Loops while TakeFrame yields a complete frame from pending. The index passed to
            // reply is the frame's 0-based position among all kept frames.
            while (auto frame = TakeFrame(pending, crc)) {
                frames.push_back(*frame);
                out += reply(*frame, static_cast<int>(frames.size()) - 1);
            }
            return out;
        };
    }

    // For example, 300 bytes sent in 128-byte blocks give SOH SOH SOH EOT.
    std::string Starts() const {
        std::string starts;
        for (const auto& frame : frames) {
            starts += frame.start;
        }
        return starts;
    }
};

// A scripted sender: sends the next of `items` whenever a byte from the
// receiver arrives (its start character, ACK or NAK).
struct ScriptedSender {
    std::vector<std::string> items;
    size_t next = 0;

    ScriptedPeer::Reaction Reaction() {
        return [this](std::string& pending) {
            std::string out;
            // One item goes out per byte heard, so a burst of three bytes releases three items.
            // Bytes heard after the items run out get nothing.
            for (size_t i = 0; i < pending.size() && next < items.size(); ++i) {
                out += items[next++];
            }
            // Clearing pending keeps each byte from being counted again on the next call.
            pending.clear();
            return out;
        };
    }
};

class XmodemTest : public testing::Test {
protected:
    // Each test gets its own simulated clock, so waits of many seconds pass without real time.
    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    LinePair line;
    LogMonitor monitor;
};

// ---- Our sender against our receiver ------------------------------------

struct RoundTrip {
    TransferProtocol protocol;
    size_t size;
};

// Names the case in test listings.
void PrintTo(const RoundTrip& tested, std::ostream* out) { *out << tested.protocol << " " << tested.size; }

class XmodemRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(XmodemRoundTrip, ReceivedFileIsSentFilePlusPadding) {
    const auto [protocol, size] = GetParam();
    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    // kClient puts a serial client on the far end, so the receiver is the real protocol code and
    // not a scripted peer.
    LinePair line(LinePair::FarEnd::kClient);
    const std::string content = Pattern(size, static_cast<unsigned>(size));
    const std::string source = dir.MakeFile("source.bin", content);
    const std::string target = dir / "target.bin";

    TransferMonitor senderMonitor;
    TransferMonitor receiverMonitor;
    int sent = 1;
    int received = 1;
    // The latch makes both threads clock participants before either transfer starts.
    std::latch ready(2);
    std::thread sender([&] {
        platform::ClockParticipant participant;
        ready.arrive_and_wait();
        sent = MakeTransfer(protocol, line.Near(), senderMonitor)->Send(source.c_str());
    });
    std::thread receiver([&] {
        platform::ClockParticipant participant;
        ready.arrive_and_wait();
        received = MakeTransfer(protocol, line.FarClient(), receiverMonitor)->Receive(target.c_str());
    });
    sender.join();
    receiver.join();

    EXPECT_EQ(sent, SUCCESS);
    EXPECT_EQ(received, SUCCESS);
    // Padded's second argument is true for XMODEM_1K and XMODEM_G, the protocols that may send
    // 1024-byte blocks.
    EXPECT_EQ(dir.Content("target.bin"), Padded(content, protocol != XMODEM));
}

std::vector<RoundTrip> RoundTrips() {
    std::vector<RoundTrip> cases;
    for (TransferProtocol protocol : {XMODEM, XMODEM_1K, XMODEM_G}) {
        // The sizes straddle block edges: 127 and 128 around one short block, and 896 = 7 × 128
        // and 897 around the switch to a long block. 1024 and 1025 straddle one long block, and
        // 300 × 1024 + 17 = 307217 gives a long file with a short tail.
        for (size_t size : {1, 127, 128, 896, 897, 1000, 1024, 1025, 300 * 1024 + 17}) {
            cases.push_back({protocol, size});
        }
    }
    return cases;
}

std::string RoundTripName(const testing::TestParamInfo<RoundTrip>& tested) {
    // The array is indexed by the protocol's enum value, so its order must follow
    // TransferProtocol. Only the entries for the three protocols in RoundTrips are read.
    const char* names[] = {"Xmodem", "Xmodem1K", "", "XmodemG"};
    return std::string(names[tested.param.protocol]) + "_" + std::to_string(tested.param.size);
}

INSTANTIATE_TEST_SUITE_P(AllSizes, XmodemRoundTrip, testing::ValuesIn(RoundTrips()), RoundTripName);

// ---- Sending side ----------------------------------------------------------

struct Layout {
    const char* name;
    TransferProtocol protocol;
    size_t size;
    std::string starts;  // the start byte of every frame, EOT included
};

// Names the case in test listings.
void PrintTo(const Layout& tested, std::ostream* out) { *out << tested.name; }

class XmodemLayout : public XmodemTest, public testing::WithParamInterface<Layout> {};

TEST_P(XmodemLayout, BlocksFollowTheRemainingSize) {
    const Layout& layout = GetParam();
    const std::string content = Pattern(layout.size);
    const std::string source = dir.MakeFile("f.bin", content);
    ScriptedReceiver receiver;
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    EXPECT_EQ(MakeTransfer(layout.protocol, line.Near(), monitor)->Send(source.c_str()), SUCCESS);
    EXPECT_EQ(receiver.Starts(), layout.starts);
    std::string data;
    for (const auto& frame : receiver.frames) {
        // Every data frame must carry a correct check. EOT is a lone byte with no check.
        EXPECT_TRUE(frame.start == EOT || frame.checkOk);
        data += frame.data;
    }
    EXPECT_EQ(data, Padded(content, layout.protocol != XMODEM));
    EXPECT_TRUE(monitor.Said("File transmission complete"));
}

// 1000 bytes in plain XMODEM need ceil(1000 / 128) = 8 short blocks. In 1K mode, 896 bytes or
// fewer remaining go in short blocks and more go in a long one. For example, 2944 = 2 × 1024 + 896
// gives STX STX then seven SOH, and 1025 gives STX then one SOH for the last byte.
INSTANTIATE_TEST_SUITE_P(
    Sizes, XmodemLayout,
    testing::Values(Layout{"Xmodem1000", XMODEM, 1000, std::string(8, SOH) + EOT},
                    Layout{"Xmodem1K1000", XMODEM_1K, 1000, std::string(1, STX) + EOT},
                    Layout{"Xmodem1K896", XMODEM_1K, 896, std::string(7, SOH) + EOT},
                    Layout{"Xmodem1K897", XMODEM_1K, 897, std::string(1, STX) + EOT},
                    Layout{"Xmodem1K1025", XMODEM_1K, 1025, std::string{STX, SOH, EOT}},
                    Layout{"Xmodem1K2944", XMODEM_1K, 2944, std::string{STX, STX, SOH, SOH, SOH, SOH, SOH, SOH, SOH, EOT}}),
    [](const testing::TestParamInfo<Layout>& tested) { return tested.param.name; });

TEST_F(XmodemTest, SenderFallsBackToChecksumOnNakAndStartsTheNextSendWithCrc) {
    const std::string content = Pattern(300);
    const std::string source = dir.MakeFile("f.bin", content);
    // One transfer object serves both sends, to show the checksum fallback of the first does not
    // carry into the second.
    Xmodem transfer(line.Near(), &monitor);
    {
        ScriptedReceiver receiver;
        receiver.start = NAK;
        // The receiver parses one-byte checksums to match the NAK it starts with.
        receiver.crc = false;
        ScriptedPeer peer(*clock, line, receiver.Reaction());
        EXPECT_EQ(transfer.Send(source.c_str()), SUCCESS);
        EXPECT_TRUE(monitor.Said("Falling back to checksum mode"));
        EXPECT_EQ(monitor.checkKind, CHECK_SUM8);
        // 300 bytes take three 128-byte blocks, then EOT.
        ASSERT_EQ(receiver.Starts(), (std::string{SOH, SOH, SOH, EOT}));
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(receiver.frames[i].checkOk) << "block " << i + 1;
        }
    }
    // Clearing the log makes Said see only the second send.
    monitor.messages.clear();
    ScriptedReceiver receiver;
    ScriptedPeer peer(*clock, line, receiver.Reaction());
    EXPECT_EQ(transfer.Send(source.c_str()), SUCCESS);
    EXPECT_EQ(monitor.checkKind, CHECK_CRC16);
    EXPECT_FALSE(monitor.Said("Falling back to checksum mode"));
    ASSERT_EQ(receiver.frames.size(), 4u);
    EXPECT_TRUE(receiver.frames[0].checkOk);
}

TEST_F(XmodemTest, SenderWithoutStartCharacterTimesOutAfterTenWaits) {
    const std::string source = dir.MakeFile("f.bin", "data");
    // The peer never answers, so the sender hears no start character.
    ScriptedPeer peer(*clock, line, [](std::string&) { return std::string(); });
    const uint64_t start = clock->Elapsed();

    EXPECT_EQ(Xmodem1K(line.Near(), &monitor).Send(source.c_str()), XFER_TIMEOUT);
    EXPECT_EQ(peer.Received(), CancelSequence());
    // One error is counted per 10 s wait. The peer hears nothing but the cancel sequence, no
    // block.
    EXPECT_EQ(monitor.errorCount, 10);
    // Ten waits of 10 s, then the one second of the end.
    EXPECT_GE(clock->Elapsed() - start, 101000u);
    EXPECT_LT(clock->Elapsed() - start, 103000u);
}

TEST_F(XmodemTest, SenderGivesUpAfterTenUnacknowledgedBlocks) {
    const std::string source = dir.MakeFile("f.bin", Pattern(2000));
    ScriptedReceiver receiver;
    // Every copy of block 1 is refused.
    receiver.reply = [](const Frame&, int) { return std::string(1, NAK); };
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    EXPECT_EQ(Xmodem1K(line.Near(), &monitor).Send(source.c_str()), XFER_TOO_MANY_ERRORS);
    // Ten copies of the same first long block are sent before the sender gives up. The last 20
    // bytes the peer hears must be the cancel sequence.
    ASSERT_EQ(receiver.frames.size(), 10u);
    for (const auto& frame : receiver.frames) {
        EXPECT_EQ(frame.seq, 1);
        EXPECT_EQ(frame.start, STX);
    }
    EXPECT_TRUE(monitor.Said("Exceeded maximum error count"));
    EXPECT_EQ(peer.Received().substr(peer.Received().size() - 20), CancelSequence());
}

struct CancelCase {
    const char* name;
    std::string firstReply;  // the answer to block 1; later blocks get ACK
    int result;
    size_t block1Copies;
};

// Names the case in test listings.
void PrintTo(const CancelCase& tested, std::ostream* out) { *out << tested.name; }

class XmodemSenderCancel : public XmodemTest, public testing::WithParamInterface<CancelCase> {};

TEST_P(XmodemSenderCancel, OneCanIsNoiseTwoEndTheTransfer) {
    const CancelCase& c = GetParam();
    const std::string content = Pattern(200);
    const std::string source = dir.MakeFile("f.bin", content);
    ScriptedReceiver receiver;
    bool answered = false;
    // Only the first frame gets firstReply. Every later frame gets ACK.
    receiver.reply = [&](const Frame&, int) {
        if (answered) {
            return std::string(1, ACK);
        }
        answered = true;
        return c.firstReply;
    };
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    EXPECT_EQ(Xmodem(line.Near(), &monitor).Send(source.c_str()), c.result);
    size_t copies = 0;
    for (const auto& frame : receiver.frames) {
        copies += frame.seq == 1;
    }
    EXPECT_EQ(copies, c.block1Copies);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmodemSenderCancel,
                         testing::Values(CancelCase{"SingleCan", std::string(1, CAN), SUCCESS, 2},
                                         CancelCase{"TwoCans", std::string(2, CAN), XFER_REMOTE_CANCEL, 2}),
                         [](const testing::TestParamInfo<CancelCase>& tested) { return tested.param.name; });

TEST_F(XmodemTest, TwoCansBeforeTheStartEndTheSend) {
    const std::string source = dir.MakeFile("f.bin", "data");
    bool second = false;
    // The peer sends two CANs the first time it runs, before any start character, and stays silent
    // after.
    ScriptedPeer peer(*clock, line, [&](std::string& pending) {
        pending.clear();
        if (second) {
            return std::string();
        }
        second = true;
        return std::string(2, CAN);
    });

    EXPECT_EQ(Xmodem(line.Near(), &monitor).Send(source.c_str()), XFER_REMOTE_CANCEL);
    EXPECT_TRUE(monitor.Said("Remote end sent cancel code"));
}

TEST_F(XmodemTest, BlockStuckInTheTransmitQueueEndsTheSendAfterAMinute) {
    // The far end holds CTS off: the block never leaves the port, and the
    // wait for it to leave must not last for ever.
    const std::string source = dir.MakeFile("f.bin", Pattern(2000));
    // The near port waits for CTS. With the far device's RTS off, CTS stays off and nothing can
    // leave.
    ASSERT_GE(line.Near().GetLineControl()->SetHandshake(HANDSHAKE_NONE, LINE_CTS), 0);
    ASSERT_EQ(line.FarDevice().SetRts(false), platform::kDeviceOk);
    ScriptedReceiver receiver;
    ScriptedPeer peer(*clock, line, receiver.Reaction());
    const uint64_t start = clock->Elapsed();

    EXPECT_EQ(Xmodem1K(line.Near(), &monitor).Send(source.c_str()), XFER_CANT_SEND_BUFFER);
    EXPECT_TRUE(monitor.Said("Timeout error sending buffer"));
    // The send ends between 60 s and 63 s of simulated time, and no frame ever reached the
    // receiver.
    EXPECT_GE(clock->Elapsed() - start, 60000u);
    EXPECT_LT(clock->Elapsed() - start, 63000u);
    EXPECT_TRUE(receiver.frames.empty());
}

TEST_F(XmodemTest, ReplyWaitStartsOnceTheBlockHasLeftThePort) {
    // At 300 baud a long block takes 34 s to leave, longer than the 10 s
    // the sender waits for its acknowledgement.
    line.Line().SetPaced(true);
    // Both ends run at 300 baud on a paced line, so bytes take real simulated time to cross.
    platform::ControlBlock far;
    ASSERT_EQ(line.FarDevice().GetControlBlock(far), platform::kDeviceOk);
    far.baudRate = 300;
    ASSERT_EQ(line.FarDevice().SetControlBlock(far), platform::kDeviceOk);
    ASSERT_EQ(line.Near().GetPortSettings()->SetBaud(300), SUCCESS);
    const std::string source = dir.MakeFile("f.bin", Pattern(1000));
    ScriptedReceiver receiver;
    ScriptedPeer peer(*clock, line, receiver.Reaction());
    const uint64_t start = clock->Elapsed();

    // With 1000 bytes, one long block then EOT are sent.
    EXPECT_EQ(Xmodem1K(line.Near(), &monitor).Send(source.c_str()), SUCCESS);
    EXPECT_EQ(receiver.Starts(), (std::string{STX, EOT}));
    // No error counted shows that no reply wait ran out while the block was still leaving.
    EXPECT_EQ(monitor.errorCount, 0);
    EXPECT_GE(clock->Elapsed() - start, 34000u);
}

TEST_F(XmodemTest, Block256CarriesSequenceByteZero) {
    // 257 × 128 bytes give 257 short blocks plus EOT, 258 frames. The sequence byte is the block
    // number modulo 256: block 256 carries 0 and block 257 carries 1.
    const std::string content = Pattern(257 * 128);
    const std::string source = dir.MakeFile("f.bin", content);
    ScriptedReceiver receiver;
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    EXPECT_EQ(Xmodem(line.Near(), &monitor).Send(source.c_str()), SUCCESS);
    ASSERT_EQ(receiver.frames.size(), 258u);
    EXPECT_EQ(receiver.frames[254].seq, 255);  // block 255
    EXPECT_EQ(receiver.frames[255].seq, 0);    // block 256
    EXPECT_EQ(receiver.frames[256].seq, 1);    // block 257
    EXPECT_EQ(receiver.frames[257].start, EOT);
}

TEST_F(XmodemTest, EmptyFileFailsAfterTheStartCharacter) {
    const std::string source = dir.MakeFile("empty.bin", "");
    ScriptedReceiver receiver;
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    // The start character was heard, yet only the cancel sequence follows it, and no block.
    EXPECT_EQ(Xmodem1K(line.Near(), &monitor).Send(source.c_str()), XFER_FILE_READ_ERROR);
    EXPECT_TRUE(receiver.started);
    EXPECT_EQ(peer.Received(), CancelSequence());
}

// A file that yields less than its size promises was not sent: the send must
// not end with EOT and success.
TEST_F(XmodemTest, FileCutShortDuringTheSendIsAReadError) {
    // The cuts cover a point past block 1 (1500), exactly its end (1024), and inside it (100). In
    // each case only block 1 goes out.
    for (const size_t cutTo : {1500u, 1024u, 100u}) {
        SCOPED_TRACE("cut to " + std::to_string(cutTo));
        const std::string source = dir.MakeFile("f.bin", Pattern(3000));
        ScriptedReceiver receiver;
        // The file is truncated while block 1 is being acknowledged, after the sender has taken
        // its size.
        receiver.reply = [&](const Frame&, int index) {
            if (index == 0) {
                std::filesystem::resize_file(source, cutTo);
            }
            return std::string(1, ACK);
        };
        ScriptedPeer peer(*clock, line, receiver.Reaction());

        EXPECT_EQ(Xmodem1K(line.Near(), &monitor).Send(source.c_str()), XFER_FILE_READ_ERROR);
        EXPECT_EQ(receiver.Starts(), std::string(1, STX));
        EXPECT_TRUE(monitor.Said("Error reading file"));
        EXPECT_EQ(peer.Received().substr(peer.Received().size() - 20), CancelSequence());
    }
}

TEST_F(XmodemTest, MissingFileSendsNothingAtAll) {
    // The peer would answer anything it hears with 'C'. Hearing nothing keeps it silent.
    ScriptedPeer peer(*clock, line, [](std::string&) { return std::string("C"); });
    const uint64_t start = clock->Elapsed();

    EXPECT_EQ(Xmodem1K(line.Near(), &monitor).Send((dir / "missing.bin").c_str()), XFER_FILE_NOT_FOUND);
    // The failure is returned, not logged as the monitor's status.
    EXPECT_EQ(monitor.status, SUCCESS);
    // The clock is advanced so the peer would see any byte the sender had queued.
    clock->Advance(100);
    EXPECT_EQ(peer.Received(), "");
    // Less than a second passing shows the sender never waited for a start character.
    EXPECT_LT(clock->Elapsed() - start, 1000u);
}

TEST_F(XmodemTest, StreamingSenderDoesNotWaitForAcknowledgements) {
    const std::string content = Pattern(5000);
    const std::string source = dir.MakeFile("f.bin", content);
    ScriptedReceiver receiver;
    receiver.start = 'G';
    // Only EOT is acknowledged. The data blocks get no reply at all.
    receiver.reply = [](const Frame& frame, int) { return frame.start == EOT ? std::string(1, ACK) : ""; };
    ScriptedPeer peer(*clock, line, receiver.Reaction());
    const uint64_t start = clock->Elapsed();

    EXPECT_EQ(XmodemG(line.Near(), &monitor).Send(source.c_str()), SUCCESS);
    // 5000 bytes give five long blocks: after four, 904 bytes remain, more than 896.
    EXPECT_EQ(receiver.Starts(), (std::string{STX, STX, STX, STX, STX, EOT}));
    EXPECT_EQ(monitor.errorCount, 0);
    // Under a second for all of it shows no block waited for an acknowledgement.
    EXPECT_LT(clock->Elapsed() - start, 1000u);
}

TEST_F(XmodemTest, NakEndsAStreamedSend) {
    const std::string source = dir.MakeFile("f.bin", Pattern(5000));
    ScriptedReceiver receiver;
    receiver.start = 'G';
    // The second block is answered with NAK, which the streaming sender treats as a cancel.
    receiver.reply = [](const Frame&, int index) { return index == 1 ? std::string(1, NAK) : ""; };
    ScriptedPeer peer(*clock, line, receiver.Reaction());

    EXPECT_EQ(XmodemG(line.Near(), &monitor).Send(source.c_str()), XFER_REMOTE_CANCEL);
}

// ---- Receiving side ----------------------------------------------------------

TEST_F(XmodemTest, ReceiverAsksThreeTimesForCrcThenForChecksumsAndTimesOut) {
    // The silent peer leaves the receiver retrying its start character.
    ScriptedPeer peer(*clock, line, [](std::string&) { return std::string(); });
    const uint64_t start = clock->Elapsed();

    EXPECT_EQ(Xmodem1K(line.Near(), &monitor).Receive((dir / "in.bin").c_str()), XFER_TIMEOUT);
    // Three C's are sent, then NAKs asking for checksums, then the cancel sequence.
    EXPECT_EQ(peer.Received(), "CCC" + std::string(8, NAK) + CancelSequence());
    // The monitor ends in checksum mode because the receiver fell back before timing out.
    EXPECT_EQ(monitor.checkKind, CHECK_SUM8);
    // Ten waits of 5 s for the first block, then the one second of the end.
    EXPECT_GE(clock->Elapsed() - start, 51000u);
    EXPECT_LT(clock->Elapsed() - start, 52000u);
}

TEST_F(XmodemTest, ReceiverAcceptsChecksumBlocksAfterFallingBack) {
    const std::string content = Pattern(128);
    // Silent through three C's; the NAK that follows gets checksum blocks.
    int heard = 0;
    // `heard` counts every byte from the receiver. Bytes 1 to 3 are the C's. The 4th, a NAK, gets
    // a checksum block. The 5th, ACK, gets EOT. The 6th, the NAK refusing that first EOT, gets EOT
    // again. The 7th is the final ACK.
    ScriptedPeer peer(*clock, line, [&](std::string& pending) {
        std::string out;
        for (char c : pending) {
            ++heard;
            if (c == NAK && heard == 4) {
                out += Block(1, content, 128, false);
            } else if ((c == ACK && heard == 5) || (c == NAK && heard == 6)) {
                out += EOT;
            }
        }
        pending.clear();
        return out;
    });

    EXPECT_EQ(Xmodem(line.Near(), &monitor).Receive((dir / "in.bin").c_str()), SUCCESS);
    clock->Advance(1);  // the peer takes the last ACK
    EXPECT_EQ(dir.Content("in.bin"), content);
    EXPECT_EQ(peer.Received(), std::string("CCC") + NAK + ACK + NAK + ACK);
}

TEST_F(XmodemTest, RepeatedBlockIsAcknowledgedAndWrittenOnce) {
    const std::string first = Pattern(128, 1);
    const std::string second = Pattern(128, 2);
    ScriptedSender sender;
    // Each item answers one byte from the receiver: C, then an ACK per block, then the NAK and ACK
    // of the two EOTs.
    sender.items = {Block(1, first), Block(1, first), Block(2, second), std::string(1, EOT), std::string(1, EOT)};
    ScriptedPeer peer(*clock, line, sender.Reaction());

    EXPECT_EQ(Xmodem(line.Near(), &monitor).Receive((dir / "in.bin").c_str()), SUCCESS);
    clock->Advance(1);
    // The file holds block 1 once although it arrived twice.
    EXPECT_EQ(dir.Content("in.bin"), first + second);
    EXPECT_EQ(peer.Received(), std::string("C") + std::string(3, ACK) + NAK + ACK);
    EXPECT_TRUE(monitor.Said("Duplicate block 2"));
    EXPECT_TRUE(monitor.Said("End of file, cleaning up"));
}

struct ReceiveFault {
    const char* name;
    std::string badFrame;   // sent in place of block 1 the first time
    std::string message;    // what the receiver logs about it
    std::string reply;      // what the receiver answers to it
};

// Names the case in test listings.
void PrintTo(const ReceiveFault& tested, std::ostream* out) { *out << tested.name; }

class XmodemReceiveFault : public XmodemTest, public testing::WithParamInterface<ReceiveFault> {};

// The bad frame stands where block 1 should be. The receiver answers it with fault.reply and
// counts exactly one error.
TEST_P(XmodemReceiveFault, BadBlockIsRefusedThenTakenAgain) {
    const ReceiveFault& fault = GetParam();
    const std::string content = Pattern(128);
    ScriptedSender sender;
    sender.items = {fault.badFrame, Block(1, content), std::string(1, EOT), std::string(1, EOT)};
    ScriptedPeer peer(*clock, line, sender.Reaction());

    EXPECT_EQ(Xmodem(line.Near(), &monitor).Receive((dir / "in.bin").c_str()), SUCCESS);
    clock->Advance(1);
    EXPECT_EQ(dir.Content("in.bin"), content);
    // The bad frame's reply comes first. Then follow the ACK of the good block 1 and the NAK and
    // ACK of the two EOTs.
    EXPECT_EQ(peer.Received(), "C" + fault.reply + ACK + NAK + ACK);
    // An empty message means the fault is not checked in the log.
    if (!fault.message.empty()) {
        EXPECT_TRUE(monitor.Said(fault.message));
    }
    EXPECT_EQ(monitor.errorCount, 1);
}

std::string Corrupted(std::string block, size_t at) {
    // XOR with 0x40 flips one bit of the chosen byte.
    block[at] = static_cast<char>(block[at] ^ 0x40);
    return block;
}

// Offset 50 lies in the data and offset 2 is the complement byte. Block 3 arrives while 1 is
// expected, and a lone CAN is not a cancel.
INSTANTIATE_TEST_SUITE_P(
    Faults, XmodemReceiveFault,
    testing::Values(
        ReceiveFault{"BadCheck", Corrupted(Block(1, Pattern(128)), 50), "Bad checksum value on block number 1",
                     "C"},
        ReceiveFault{"WrongBlockNumber", Block(3, Pattern(128)), "Bad block number waiting for number 1", "C"},
        ReceiveFault{"BrokenComplement", Corrupted(Block(1, Pattern(128)), 2), "", "C"},
        ReceiveFault{"SingleCan", std::string(1, CAN), "", "C"}),
    [](const testing::TestParamInfo<ReceiveFault>& tested) { return tested.param.name; });

struct EndOfFileCase {
    const char* name;
    TransferProtocol protocol;
    std::vector<std::string> items;  // what the sender sends, one item per byte it hears
    int result;
    std::string content;  // what the file holds at the end
    std::string replies;  // what the receiver answers, from its start character on (a prefix)
};

// Names the case in test listings.
void PrintTo(const EndOfFileCase& tested, std::ostream* out) { *out << tested.name; }

class XmodemEndOfFile : public XmodemTest, public testing::WithParamInterface<EndOfFileCase> {};

// A stray EOT (noise where a block should start) must not end the file early
// as a success.
TEST_P(XmodemEndOfFile, EotIsBelievedOnlyWhenConfirmed) {
    // Each case gives the sender's items, the result, the file left behind and the receiver's
    // first replies.
    const EndOfFileCase& c = GetParam();
    ScriptedSender sender;
    sender.items = c.items;
    ScriptedPeer peer(*clock, line, sender.Reaction());

    // The transfer comes from the registry, since XMODEM and XMODEM_G cases share this test.
    EXPECT_EQ(FindProtocol(c.protocol)->create(line.Near(), monitor)->Receive((dir / "in.bin").c_str()), c.result);
    clock->Advance(1);
    EXPECT_EQ(dir.Content("in.bin"), c.content);
    // Only the case's prefix of the replies is compared.
    EXPECT_EQ(peer.Received().substr(0, c.replies.size()), c.replies);
    // The end-of-file message must appear exactly when the receive succeeds.
    EXPECT_EQ(monitor.Said("End of file, cleaning up"), c.result == SUCCESS);
}

const std::string kFirst = Pattern(128, 1);
const std::string kSecond = Pattern(128, 2);
const std::string kEot(1, EOT);

// Block 2 whose SOH the line turned into EOT.
std::string EotInPlaceOfBlock2() {
    // Block 2 with its start byte replaced by EOT, so an EOT is followed by the rest of a block.
    std::string block = Block(2, kSecond);
    block[0] = EOT;
    return block;
}

// In EotRepeated the first EOT is refused with NAK and only the second is acknowledged. In
// EotNeverRepeated the sender stays silent after the NAK, and the receiver times out with only
// block 1 written. In the streamed cases the whole stream is one item released by the 'G', and
// only EOT is acknowledged.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmodemEndOfFile,
    testing::Values(
        EndOfFileCase{"EotRepeated", XMODEM, {Block(1, kFirst), kEot, kEot}, SUCCESS, kFirst,
                      std::string("C") + ACK + NAK + ACK},
        // The sender answers the NAK of a stray EOT with the block it was
        // sending.
        EndOfFileCase{"StrayEotBeforeBlock2", XMODEM, {Block(1, kFirst), kEot, Block(2, kSecond), kEot, kEot},
                      SUCCESS, kFirst + kSecond, std::string("C") + ACK + NAK + ACK + NAK + ACK},
        EndOfFileCase{"EotNeverRepeated", XMODEM, {Block(1, kFirst), kEot}, XFER_TIMEOUT, kFirst,
                      std::string("C") + ACK + NAK + NAK},
        EndOfFileCase{"StreamEndsQuietly", XMODEM_G, {Block(1, kFirst) + Block(2, kSecond) + kEot}, SUCCESS,
                      kFirst + kSecond, std::string("G") + ACK},
        // The stream goes on after the EOT: it was noise, and the sender
        // cancels on the receiver's NAK.
        EndOfFileCase{"EotInsideTheStream", XMODEM_G,
                      {Block(1, kFirst) + EotInPlaceOfBlock2() + kEot, std::string(2, CAN)}, XFER_REMOTE_CANCEL,
                      kFirst, std::string("G") + NAK}),
    [](const testing::TestParamInfo<EndOfFileCase>& tested) { return tested.param.name; });

TEST_F(XmodemTest, TwoCansEndTheReceive) {
    ScriptedSender sender;
    sender.items = {std::string(2, CAN)};
    ScriptedPeer peer(*clock, line, sender.Reaction());

    // Two CANs in place of the first block end the receive as a remote cancel.
    EXPECT_EQ(Xmodem(line.Near(), &monitor).Receive((dir / "in.bin").c_str()), XFER_REMOTE_CANCEL);
}

TEST_F(XmodemTest, ReceiverTimesOutWhenTheSenderFallsSilent) {
    ScriptedSender sender;
    // After block 1 the sender has nothing more to send.
    sender.items = {Block(1, Pattern(128))};
    ScriptedPeer peer(*clock, line, sender.Reaction());
    const uint64_t start = clock->Elapsed();

    EXPECT_EQ(Xmodem(line.Near(), &monitor).Receive((dir / "in.bin").c_str()), XFER_TIMEOUT);
    // After block 1 the receiver waits 10 s for each block start, ten times.
    EXPECT_GE(clock->Elapsed() - start, 101000u);
    // The receiver acknowledges block 1, then sends one NAK per expired wait, ten in all.
    EXPECT_EQ(peer.Received().substr(0, 2), std::string("C") + ACK);
    EXPECT_EQ(peer.Received().substr(2, 10), std::string(10, NAK));
}

}  // namespace
