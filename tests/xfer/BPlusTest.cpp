// The terminal side of B+ against scripted hosts on the virtual line, in
// simulated time: the exact bytes of the parameter exchange and of what
// follows it, the recovery paths, failures, aborts, names and the resume
// offer. Whole transfers against the simulated host are in tests/sim.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BPlusWire.h"
#include "LinePair.h"
#include "LogMonitor.h"
#include "ScriptedPeer.h"
#include "TempDirectory.h"
#include "XmodemWire.h"
#include "comm/SerialClient.h"
#include "platform/SimulatedClock.h"
#include "xfer/BPlus.h"

using namespace bplus_wire;

namespace {

// A host that answers each frame the terminal sends with what `answer`
// says, and keeps the frames. `method` is the check method of the frames
// the terminal sends next; the answer may change it.
struct ScriptedHost {
    int method = 0;
    std::vector<Frame> frames;
    std::function<std::string(const Frame&)> answer = [](const Frame&) { return std::string(); };

    ScriptedPeer::Reaction Reaction() {
        return [this](std::string& pending) {
            std::string out;
            while (auto frame = TakeFrame(pending, method)) {
                frames.push_back(*frame);
                out += answer(*frame);
            }
            return out;
        };
    }

    // The terminal's frames as text: "ack 3", "packet 4 N...", "byte 21".
    std::vector<std::string> Kinds() const {
        std::vector<std::string> kinds;
        for (const Frame& frame : frames) {
            switch (frame.kind) {
                case Frame::kAck: kinds.push_back("ack " + std::to_string(frame.sequence)); break;
                case Frame::kPacket:
                    kinds.push_back("packet " + std::to_string(frame.sequence) + " " +
                                    frame.data.substr(0, frame.data[0] == 'T' ? 2 : 1));
                    break;
                case Frame::kByte: kinds.push_back("byte " + std::to_string(static_cast<int>(frame.byte))); break;
            }
        }
        return kinds;
    }
};

constexpr char kQuoteMasks[] = {0x14, 0x00, static_cast<char>(0xD4), 0x00, 0, 0, 0, 0};

// A host's '+' packet: block count `blocks`, check method `method`, the
// default quote set plus `extra`, download resume `resume`; cut to `length`.
std::string HostParameters(int blocks, int method, int resume = 0, std::vector<int> extra = {},
                           size_t length = 18) {
    std::string masks(kQuoteMasks, 8);
    for (int code : extra) {
        const int base = code >= 0x80 ? 4 : 0;
        masks[static_cast<size_t>(base + (code & 0x1F) / 8)] |= static_cast<char>(0x80 >> (code % 8));
    }
    std::string packet = {'+', 1, 1, static_cast<char>(blocks), static_cast<char>(method), 1, 0};
    packet += masks;
    packet += {static_cast<char>(resume), 0, 0};
    return packet.substr(0, length);
}

Quoting Everything() {
    Quoting quoting;
    quoting.everything = true;
    return quoting;
}

// Every exchange reads one DLE between the '+' packet and the request
// itself, and counts it as an error: the one error of a clean transfer.
constexpr int kCleanErrors = 1;

class BPlusTest : public testing::Test {
protected:
    // The terminal asks for the strongest check: the host's offer decides.
    BPlusTest() { terminal.SetCheckMethod(3); }

    // Runs the terminal as a terminal program does once it has read DLE 'B'
    // from the host: the rest of the host's first packet is on the line.
    int RunAfter(const std::string& firstPacket) {
        line.SendFar(firstPacket.substr(2));
        return terminal.Run();
    }

    // The exchange with a host offering `parameters`: once the terminal's
    // '+' packet (2) came, the host acknowledges it and sends `next` (3)
    // with check method `method`.
    void AnswerParametersWith(const std::string& next, int method) {
        host.answer = [this, next, method, answered = false](const Frame& frame) mutable {
            if (!answered && frame.kind == Frame::kPacket && frame.data[0] == '+') {
                answered = true;
                host.method = method;
                return Ack(2) + Packet(3, next, method);
            }
            return followUp ? followUp(frame) : std::string();
        };
    }

    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    LinePair line;
    LogMonitor monitor;
    BPlus terminal{line.Near(), &monitor};
    ScriptedHost host;
    std::function<std::string(const Frame&)> followUp;
};

TEST(BPlusAnswer, EnquiryAnswerOffersBPlusWhenAsked) {
    platform::ScopedSimulatedClock clock;
    LinePair line;
    AnswerEnquiry(line.Near(), 1);
    EXPECT_EQ(line.TakeFar(), std::string("\x10++\x10" "0"));
    AnswerEnquiry(line.Near(), 0);
    EXPECT_EQ(line.TakeFar(), std::string("\x10" "0"));
}

TEST_F(BPlusTest, FrameworkSendAndReceiveAreNotOffered) {
    EXPECT_EQ(terminal.Send("x"), LINK_NOT_SUPPORTED);
    EXPECT_EQ(terminal.Receive("x"), LINK_NOT_SUPPORTED);
    EXPECT_EQ(monitor.protocol, BPLUS);
    EXPECT_EQ(monitor.checkKind, CHECK_NOT_DETERMINED);
    EXPECT_EQ(monitor.blockSize, 1031);
}

struct Exchange {
    const char* name;
    size_t hostLength;  // bytes of the host's '+' packet
    int method;         // agreed
    bool carriageReturnMasked;
};

// Names the case in test listings.
void PrintTo(const Exchange& tested, std::ostream* out) { *out << tested.name; }

class BPlusExchange : public BPlusTest, public testing::WithParamInterface<Exchange> {};

TEST_P(BPlusExchange, ParametersThenAnUploadInTheAgreedForm) {
    const Exchange& c = GetParam();
    std::string content = xmodem_wire::Pattern(1500, 3);
    content[100] = 0x0D;
    const std::string source = dir.MakeFile("up.bin", content);
    terminal.SetCheckMethod(3);
    terminal.SetFileInfo(1);
    terminal.OfferFiles({source});
    AnswerParametersWith("TUBup.bin", c.method);
    std::string uploaded;
    followUp = [&](const Frame& frame) {
        if (frame.kind != Frame::kPacket) {
            return std::string();
        }
        EXPECT_TRUE(frame.checkOk) << frame.sequence;
        if (frame.data[0] == 'N') {
            EXPECT_LE(frame.data.size(), 513u);
            uploaded += frame.data.substr(1);
        }
        return Ack(frame.sequence);
    };
    ScriptedPeer peer(*clock, line, host.Reaction());

    EXPECT_EQ(RunAfter(Packet(1, HostParameters(4, 2, 1, {0x0D}, c.hostLength))), SUCCESS);

    // The terminal's offer, every control code masked while it goes out.
    const std::string offer = std::string{'+', 1, 1, 8, 3, 1, 0} + std::string(kQuoteMasks, 8) + std::string{0, 0, 1};
    const std::string reply = Packet(2, offer, 0, Everything());
    EXPECT_EQ(peer.Received().substr(0, reply.size()), reply);
    EXPECT_EQ(host.Kinds(),
              (std::vector<std::string>{"packet 2 +", "ack 3", "packet 4 N", "packet 5 N", "packet 6 N",
                                        "packet 7 TC"}));
    EXPECT_EQ(host.frames.back().data, "TC ");
    EXPECT_EQ(uploaded, content);
    const std::string afterExchange = peer.Received().substr(reply.size());
    EXPECT_EQ(afterExchange.find('\r') == std::string::npos, c.carriageReturnMasked);
    EXPECT_EQ(monitor.blockSize, 513);
    EXPECT_EQ(monitor.checkKind, c.method == 0 ? CHECK_SUM8 : CHECK_CRC16);
    EXPECT_EQ(terminal.LastFile(), source);
}

INSTANTIATE_TEST_SUITE_P(HostPackets, BPlusExchange,
                         testing::Values(Exchange{"Full", 18, 2, true},
                                         // Four bytes: no check method (0), no quote masks.
                                         Exchange{"FourBytes", 4, 0, false}),
                         [](const testing::TestParamInfo<Exchange>& tested) { return tested.param.name; });

// A host that sends `items` one at a time: the first after the terminal's
// answer to the transfer request, each next one after the terminal's next
// frame.
std::function<std::string(const Frame&)> OneAtATime(std::vector<std::string> items) {
    return [items = std::move(items), next = size_t{0}](const Frame&) mutable {
        return next < items.size() ? items[next++] : std::string();
    };
}

TEST_F(BPlusTest, DownloadAcknowledgesRepeatsAndRefusesBadPackets) {
    terminal.SetFolder(dir.Path());
    AnswerParametersWith("TDBin.bin", 1);
    std::string damaged = Packet(5, "Nsecond", 1);
    damaged[6] ^= 0x01;
    followUp = OneAtATime({
        Packet(4, "Nfirst", 1),
        Packet(4, "Nfirst", 1),   // the acknowledgement went astray: acknowledged again, not stored
        Packet(6, "Nthird", 1),   // out of sequence
        damaged,                  // a bad CRC
        Packet(5, "Nsecond", 1),
        Packet(6, "TC", 1),
    });
    ScriptedPeer peer(*clock, line, host.Reaction());

    EXPECT_EQ(RunAfter(Packet(1, HostParameters(8, 1))), SUCCESS);
    clock->Advance(1);  // the host takes the last acknowledgement
    EXPECT_EQ(dir.Content("in.bin"), "firstsecond");
    EXPECT_EQ(host.Kinds(), (std::vector<std::string>{"packet 2 +", "ack 3", "ack 4", "ack 4", "byte 21", "byte 21",
                                                      "ack 5", "ack 6"}));
    EXPECT_TRUE(monitor.Said("WaitForAck : Bad CRC"));
    EXPECT_EQ(monitor.errorCount, kCleanErrors + 2);
    EXPECT_EQ(monitor.byteCount, 11u);
}

TEST_F(BPlusTest, HostFailurePacketEndsTheDownloadWhateverItsDigit) {
    terminal.SetFolder(dir.Path());
    AnswerParametersWith("TDBin.bin", 1);
    followUp = OneAtATime({Packet(4, "Nsome", 1), Packet(8, "FA Host gave up", 1)});
    ScriptedPeer peer(*clock, line, host.Reaction());

    EXPECT_EQ(RunAfter(Packet(1, HostParameters(8, 1))), XFER_PROTOCOL_ERROR);
    EXPECT_TRUE(monitor.Said("Receive File : B protocol Failure: Host gave up"));
    EXPECT_EQ(dir.Content("in.bin"), "some");
    EXPECT_EQ(host.Kinds().back(), "ack 8");
}

TEST_F(BPlusTest, TenBadPacketsEndTheExchange) {
    terminal.SetFolder(dir.Path());
    AnswerParametersWith("TDBin.bin", 0);
    std::string damaged = Packet(4, "Ndata");
    damaged[4] ^= 0x01;
    followUp = [&](const Frame&) { return damaged; };
    ScriptedPeer peer(*clock, line, host.Reaction());

    EXPECT_EQ(RunAfter(Packet(1, HostParameters(8, 0))), XFER_TOO_MANY_ERRORS);
    size_t naks = 0;
    for (const auto& kind : host.Kinds()) {
        naks += kind == "byte 21";
    }
    // Between the two packets the exchange reads a DLE of its own, which
    // counts as one error too.
    EXPECT_EQ(naks, 9u);
    EXPECT_EQ(monitor.errorCount, 10);
    EXPECT_TRUE(monitor.Said("WaitForAck : Bad checksum"));
}

TEST_F(BPlusTest, AcknowledgementOfTheNewestReleasesEveryOlderPacket) {
    const std::string content = xmodem_wire::Pattern(10 * 128 + 5, 4);
    const std::string source = dir.MakeFile("up.bin", content);
    terminal.OfferFiles({source});
    AnswerParametersWith("TUBup.bin", 1);
    int waiting = 0;
    followUp = [&](const Frame& frame) {
        // Acknowledges only every third packet, and the last.
        if (frame.kind != Frame::kPacket || (++waiting < 3 && frame.data[0] != 'T')) {
            return std::string();
        }
        waiting = 0;
        return Ack(frame.sequence);
    };
    ScriptedPeer peer(*clock, line, host.Reaction());

    EXPECT_EQ(RunAfter(Packet(1, HostParameters(1, 1))), SUCCESS);
    std::string uploaded;
    for (const Frame& frame : host.frames) {
        if (frame.kind == Frame::kPacket && frame.data[0] == 'N') {
            uploaded += frame.data.substr(1);
        }
    }
    EXPECT_EQ(uploaded, content) << "no packet went twice";
    EXPECT_EQ(monitor.errorCount, kCleanErrors);
}

TEST_F(BPlusTest, EnqEnqAfterSilenceResendsWhatTheHostLacks) {
    const std::string content = xmodem_wire::Pattern(6 * 128, 5);
    const std::string source = dir.MakeFile("up.bin", content);
    terminal.OfferFiles({source});
    AnswerParametersWith("TUBup.bin", 1);
    // The host takes packet 4 and loses what follows without a word; asked
    // with ENQ, it names 4 as the last it took, once for each ENQ.
    bool asked = false;
    int lastTaken = 3;
    std::string taken;
    followUp = [&](const Frame& frame) {
        if (frame.kind == Frame::kByte && frame.byte == ENQ) {
            asked = true;
            return Ack(lastTaken);
        }
        if (frame.kind != Frame::kPacket || (!asked && frame.sequence != 4)) {
            return std::string();
        }
        lastTaken = frame.sequence;
        taken += frame.data.substr(1);
        return Ack(frame.sequence);
    };
    ScriptedPeer peer(*clock, line, host.Reaction());
    const uint64_t start = clock->Elapsed();

    EXPECT_EQ(RunAfter(Packet(1, HostParameters(1, 1))), SUCCESS);
    // Four packets go before the first acknowledgement is read; the one for
    // packet 4 makes room for packet 8; then silence, and the resync.
    const std::vector<std::string> expected = {
        "packet 2 +", "ack 3",      "packet 4 N", "packet 5 N", "packet 6 N", "packet 7 N", "packet 8 N", "byte 5",
        "byte 5",     "packet 5 N", "packet 6 N", "packet 7 N", "packet 8 N", "packet 9 N", "packet 0 TC"};
    EXPECT_EQ(host.Kinds(), expected);
    EXPECT_EQ(taken, content + "C ");
    EXPECT_GE(clock->Elapsed() - start, 15000u);
    EXPECT_EQ(monitor.errorCount, kCleanErrors + 1);
    EXPECT_TRUE(monitor.Said("WaitForAck : Received ACK"));
}

// The host's data packets from `first` on, 128 bytes each, then 'T' 'C'.
std::vector<std::string> DataPackets(const std::string& content, int first, int method) {
    std::vector<std::string> packets;
    int sequence = first;
    for (size_t at = 0; at < content.size(); at += 128) {
        packets.push_back(Packet(sequence, "N" + content.substr(at, 128), method));
        sequence = (sequence + 1) % 10;
    }
    packets.push_back(Packet(sequence, "TC", method));
    return packets;
}

TEST_F(BPlusTest, AbortTellsTheHostAndEndsAtOnce) {
    terminal.SetFolder(dir.Path());
    AnswerParametersWith("TDBin.bin", 1);
    auto next = OneAtATime(DataPackets(xmodem_wire::Pattern(20 * 128), 4, 1));
    followUp = [&](const Frame& frame) {
        return frame.kind == Frame::kPacket && frame.data[0] == 'F' ? Ack(frame.sequence) : next(frame);
    };
    monitor.abortWhen = [](const LogMonitor& m) { return m.byteCount >= 3 * 128; };
    ScriptedPeer peer(*clock, line, host.Reaction());
    const uint64_t start = clock->Elapsed();

    EXPECT_EQ(RunAfter(Packet(1, HostParameters(1, 1))), XFER_USER_ABORT);
    ASSERT_FALSE(host.frames.empty());
    const Frame& failure = host.frames.back();
    EXPECT_EQ(failure.kind, Frame::kPacket);
    EXPECT_EQ(failure.data, "FA");
    EXPECT_TRUE(failure.checkOk);
    EXPECT_TRUE(monitor.Said("Transfer aborted..."));
    EXPECT_EQ(dir.Content("in.bin").size(), 3u * 128);
    EXPECT_LT(clock->Elapsed() - start, 5000u) << "the operator is not kept waiting";
}

struct NameCase {
    const char* name;
    std::string sent;      // the name in the request
    std::string written;   // where the file lands, below the test folder; "" when refused
    bool downloadsAccepted = true;
};

// Names the case in test listings.
void PrintTo(const NameCase& tested, std::ostream* out) { *out << tested.name; }

class BPlusDownloadName : public BPlusTest, public testing::WithParamInterface<NameCase> {};

TEST_P(BPlusDownloadName, StaysInTheFolder) {
    const NameCase& c = GetParam();
    dir.MakeDirectory("in");
    terminal.SetFolder(dir / "in");
    terminal.AcceptDownloads(c.downloadsAccepted);
    AnswerParametersWith("TDB" + c.sent, 1);
    auto next = OneAtATime(DataPackets("payload", 4, 1));
    followUp = [&](const Frame& frame) {
        return frame.kind == Frame::kPacket && frame.data[0] == 'F' ? Ack(frame.sequence) : next(frame);
    };
    ScriptedPeer peer(*clock, line, host.Reaction());

    const int result = RunAfter(Packet(1, HostParameters(1, 1)));
    if (c.written.empty()) {
        EXPECT_EQ(result, XFER_FILE_OPEN_ERROR);
        EXPECT_EQ(host.frames.back().data, "FC");
        EXPECT_TRUE(std::filesystem::is_empty(dir / "in"));
    } else {
        EXPECT_EQ(result, SUCCESS);
        EXPECT_EQ(dir.Content(c.written), "payload");
        EXPECT_EQ(terminal.LastFile(), dir / c.written);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, BPlusDownloadName,
    testing::Values(NameCase{"Plain", "plain.txt", "in/plain.txt"},
                    NameCase{"ParentFolder", "../escape.txt", "in/escape.txt"},
                    NameCase{"Absolute", "/tmp/abs.txt", "in/abs.txt"},
                    NameCase{"WindowsPath", "C:\\DL\\win.txt", "in/win.txt"},
                    NameCase{"Empty", "", ""},
                    NameCase{"OnlyDots", "..", ""},
                    NameCase{"CutTo63", std::string(70, 'x'), "in/" + std::string(63, 'x')},
                    NameCase{"DownloadsRefused", "plain.txt", "", false}),
    [](const testing::TestParamInfo<NameCase>& tested) { return tested.param.name; });

TEST_F(BPlusTest, UploadOnlyWhatWasOffered) {
    struct Case {
        const char* name;
        std::string requested;
        bool offered;
        bool offerNothing = false;
    };
    const Case cases[] = {
        {"other spelling of an offered file", "REPORT.TXT", true},
        {"a file of the folder not offered", "secret.txt", false},
        {"a path out of the folder", "../report.txt", true},
        {"uploads refused", "secret.txt", false, true},
    };
    const std::string report = dir.MakeFile("docs/report.txt", "the report");
    dir.MakeFile("secret.txt", "keep out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogMonitor log;
        BPlus uploader(line.Near(), &log);
        uploader.SetCheckMethod(3);
        uploader.SetFolder(dir.Path());
        uploader.OfferFiles(c.offerNothing ? std::vector<std::string>{} : std::vector<std::string>{report});
        ScriptedHost scripted;
        bool answered = false;
        std::string uploaded;
        scripted.answer = [&](const Frame& frame) {
            if (!answered && frame.kind == Frame::kPacket && frame.data[0] == '+') {
                answered = true;
                scripted.method = 1;
                return Ack(2) + Packet(3, "TUB" + c.requested, 1);
            }
            if (frame.kind == Frame::kPacket && frame.data[0] == 'N') {
                uploaded += frame.data.substr(1);
            }
            return frame.kind == Frame::kPacket ? Ack(frame.sequence) : std::string();
        };
        ScriptedPeer peer(*clock, line, scripted.Reaction());
        line.SendFar(Packet(1, HostParameters(8, 1)).substr(2));
        const int result = uploader.Run();
        if (c.offered) {
            EXPECT_EQ(result, SUCCESS);
            EXPECT_EQ(uploaded, "the report");
        } else {
            EXPECT_EQ(result, XFER_FILE_NOT_FOUND);
            EXPECT_EQ(scripted.frames.back().data, "FM") << "the host is told";
            EXPECT_EQ(uploaded, "");
        }
    }
}

struct ResumeCase {
    const char* name;
    bool hostAccepts;
};

// Names the case in test listings.
void PrintTo(const ResumeCase& tested, std::ostream* out) { *out << tested.name; }

class BPlusResume : public BPlusTest, public testing::WithParamInterface<ResumeCase> {};

TEST_P(BPlusResume, OfferDescribesWhatTheFileHolds) {
    const std::string content = xmodem_wire::Pattern(2000, 9);
    dir.MakeFile("big.bin", content.substr(0, 700));
    terminal.SetFolder(dir.Path());
    terminal.SetDownloadResume(1);
    AnswerParametersWith("TDBbig.bin", 1);
    std::string offer;
    std::vector<std::string> rest;
    followUp = [&](const Frame& frame) {
        if (frame.kind == Frame::kPacket && frame.data.starts_with("Tr")) {
            offer = frame.data;
            rest = GetParam().hostAccepts ? DataPackets(content.substr(700), 5, 1)
                                          : DataPackets(content, 6, 1);
            if (!GetParam().hostAccepts) {
                rest.insert(rest.begin(), Packet(5, "Tf", 1));
            }
            std::string out = Ack(frame.sequence);
            rest.erase(rest.begin(), rest.begin() + 0);
            return out + rest.front();
        }
        if (frame.kind == Frame::kAck && !rest.empty()) {
            rest.erase(rest.begin());
            return rest.empty() ? std::string() : rest.front();
        }
        return std::string();
    };
    ScriptedPeer peer(*clock, line, host.Reaction());

    EXPECT_EQ(RunAfter(Packet(1, HostParameters(1, 1, 1))), SUCCESS);
    const std::string expected = "Tr700 " + std::to_string(Crc16Ccitt(content.substr(0, 700))) + " ";
    EXPECT_EQ(offer, expected);
    EXPECT_EQ(dir.Content("big.bin"), content);
}

INSTANTIATE_TEST_SUITE_P(Replies, BPlusResume,
                         testing::Values(ResumeCase{"HostGoesOn", true}, ResumeCase{"HostStartsAgain", false}),
                         [](const testing::TestParamInfo<ResumeCase>& tested) { return tested.param.name; });

TEST_F(BPlusTest, HostSilentAfterThePacketLead) {
    ScriptedPeer peer(*clock, line, host.Reaction());
    EXPECT_EQ(terminal.Run(), XFER_TOO_MANY_ERRORS);
    EXPECT_TRUE(monitor.Said("WaitForAck : read char failure"));
    EXPECT_TRUE(monitor.Said("Remote is not responding"));
}

}  // namespace
