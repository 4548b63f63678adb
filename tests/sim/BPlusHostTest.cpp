// The terminal side of B+ against the simulated host, both on the virtual
// line in simulated time: transfers in both directions across check methods,
// packet sizes and windows, every fault the host can show, the resume
// offer, the host's command line; and once on a pseudo-terminal in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../xfer/LogMonitor.h"
#include "../xfer/SameBytes.h"
#include "../xfer/TempDirectory.h"
#include "../xfer/XmodemWire.h"
#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "platform/PortMap.h"
#include "platform/SimulatedClock.h"
#include "platform/VirtualLine.h"
#include "sim/BPlusHostSimulator.h"
#include "xfer/BPlus.h"

namespace {

// Port index passed both to platform::ComName, which makes the redirection, and to Win32Port,
// which opens the port; the two must name the same port.
constexpr int kPort = 27;  // COM28
using Direction = BPlusHost::Direction;

// True when some line of the log begins with `prefix`; an empty log always gives false, so a host
// that logged nothing fails the check.
bool Logged(const std::vector<std::string>& log, const std::string& prefix) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(prefix); });
}

// The terminal's end of a line: a port on `target` with room for a whole
// window of packets.
class TerminalEnd {
public:
    // The assignment is made in the initializer list, before the body opens the port, so Win32Port
    // finds `target` already mapped to this index. The client is then built on the opened port and
    // keeps referring to it.
    explicit TerminalEnd(const std::string& target) : assignment_(platform::AssignPort(platform::ComName(kPort), target)) {
        port_ = std::make_unique<Win32Port>(kPort, 32767, 32767, 0);
        client_ = std::make_unique<SerialClient>(*port_);
    }
    // Whether Win32Port managed to open the port, read from its status; the constructor does not
    // check it, so callers do.
    bool Open() const { return port_->GetStatus() == SUCCESS; }
    SerialClient& Client() { return *client_; }

private:
    // Declared first so it is destroyed last: the client, then the port, go before the redirection
    // is undone.
    platform::PortAssignment assignment_;
    std::unique_ptr<Win32Port> port_;
    std::unique_ptr<SerialClient> client_;
};

// The clock and participant are declared first, so the simulated clock exists before any member
// that waits on it and is torn down after all of them.
class BPlusHostTest : public testing::Test {
protected:
    // Builds the chain in an order where each step needs the one before: a virtual line named
    // after the test, the host started on it, the terminal's port on the same line, then BPlus on
    // that port. A caller's options.folder is always replaced by the host directory. Only a paced
    // line gets 115200, the rate the upload timing check counts on, 11520 bytes a second.
    void Start(BPlusHostOptions options, bool paced = false) {
        options.folder = hostDir.Path();
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        line = platform::VirtualLine::Create(name, platform::VirtualLineOptions{.paced = paced});
        ASSERT_TRUE(line);
        host = std::make_unique<BPlusHostSimulator>(options);
        ASSERT_EQ(host->StartOnVirtualLine(name), "");
        end = std::make_unique<TerminalEnd>("virtual:" + name);
        ASSERT_TRUE(end->Open());
        if (paced) {
            end->Client().GetPortSettings()->SetBaud(115200);
        }
        terminal = std::make_unique<BPlus>(end->Client(), &monitor);
        // The terminal asks for method 3, yet the forms test expects the check kind of the host's
        // own method, so the host's setting decides what the transfer uses.
        terminal->SetCheckMethod(3);
        terminal->SetFolder(terminalDir.Path());
    }

    // The host starts a transfer; the terminal serves it.
    int Transfer(Direction direction, const std::string& name) {
        // ServeHost gets 30 s to see the request through; the host must then count one finished
        // transfer, which holds only for a test's first transfer, and each test calls this once.
        host->Request(direction, name);
        const int result = ServeHost(*terminal, end->Client(), 30000);
        EXPECT_TRUE(host->WaitForTransfers(1, 5000));
        return result;
    }

    // Reverse of Start: the terminal goes first because it holds a reference to the client owned
    // by `end`, the port closes before the host stops, and the line is released last.
    void TearDown() override {
        terminal.reset();
        end.reset();
        if (host) {
            host->Stop();
        }
        line.reset();
    }

    platform::ScopedSimulatedClock clock;
    platform::ClockParticipant participant;
    TempDirectory hostDir;
    TempDirectory terminalDir;
    LogMonitor monitor;
    std::shared_ptr<platform::VirtualLine> line;
    std::unique_ptr<BPlusHostSimulator> host;
    std::unique_ptr<TerminalEnd> end;
    std::unique_ptr<BPlus> terminal;
};

// One combination for the forms test: the direction, the host's check method (0 to 3) and the
// number of 128-byte blocks per packet.
struct Form {
    Direction direction;
    int method;
    int blockCount;
};

// Names the case in test listings.
void PrintTo(const Form& tested, std::ostream* out) {
    *out << (tested.direction == Direction::kDownload ? "download" : "upload") << " method " << tested.method
         << " blocks " << tested.blockCount;
}

class BPlusForms : public BPlusHostTest, public testing::WithParamInterface<Form> {};

// Five transfers run one after another on the same host, so every check counts from the host's
// totals taken before its request.
TEST_P(BPlusForms, FilesArriveWhole) {
    const Form& form = GetParam();
    BPlusHostOptions options;
    options.checkMethod = static_cast<uint8_t>(form.method);
    options.blockCount = static_cast<uint8_t>(form.blockCount);
    Start(options);
    // Sizes around the packet size of the form, every byte value among them.
    const size_t packet = 128u * static_cast<size_t>(form.blockCount);
    // With 4 blocks the packet is 512 bytes and the sizes are 0, 1, 512, 513 and 2577.
    for (size_t size : {size_t{0}, size_t{1}, packet, packet + 1, 5 * packet + 17}) {
        SCOPED_TRACE(size);
        const std::string content = xmodem_wire::Pattern(size, static_cast<unsigned>(size + 1));
        const std::string name = "file" + std::to_string(size) + ".bin";
        const bool download = form.direction == Direction::kDownload;
        (download ? hostDir : terminalDir).MakeFile(name, content);
        // An upload needs the file offered to the terminal before the host asks for it; a
        // download's file was just put in the host folder.
        if (!download) {
            terminal->OfferFiles({terminalDir / name});
        }
        const int completedBefore = host->Completed();
        host->Request(form.direction, name);
        EXPECT_EQ(ServeHost(*terminal, end->Client(), 30000), SUCCESS);
        // Failures are added to the target so a failed transfer also ends the wait; the Completed
        // check below then reports it with the host's last outcome instead of a timeout.
        ASSERT_TRUE(host->WaitForTransfers(completedBefore + 1 + host->Failed(), 5000));
        EXPECT_EQ(host->Completed(), completedBefore + 1) << host->LastOutcome();
        EXPECT_TRUE(SameBytes((download ? terminalDir : hostDir).Content(name), content));
        // Method 0 maps to an 8-bit sum, 3 to CRC-32, and 1 and 2 to CRC-16.
        EXPECT_EQ(monitor.checkKind, form.method == 0 ? CHECK_SUM8 : form.method == 3 ? CHECK_CRC32 : CHECK_CRC16);
        EXPECT_EQ(monitor.errorCount, 1) << "only the DLE between the two packets";
    }
}

// Every direction, method and block count: 2 × 4 × 3 = 24 cases.
std::vector<Form> Forms() {
    std::vector<Form> forms;
    for (Direction direction : {Direction::kDownload, Direction::kUpload}) {
        for (int method = 0; method < 4; ++method) {
            for (int blockCount : {1, 4, 8}) {
                forms.push_back({direction, method, blockCount});
            }
        }
    }
    return forms;
}

// Names each case from its parameters, as in Upload_Method2_Blocks8, since gtest test names may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(MethodsAndSizes, BPlusForms, testing::ValuesIn(Forms()),
                         [](const testing::TestParamInfo<Form>& tested) {
                             return std::string(tested.param.direction == Direction::kDownload ? "Download" : "Upload") +
                                    "_Method" + std::to_string(tested.param.method) + "_Blocks" +
                                    std::to_string(tested.param.blockCount);
                         });

class BPlusWindows : public BPlusHostTest, public testing::WithParamInterface<int> {};

// The host drops its third packet with a window of one to five on a paced line; the 12293-byte
// file must still arrive whole, and the error bound grows with the window, at most 6 for a window
// of 5.
TEST_P(BPlusWindows, DownloadRecoversALostPacketOnAPacedLine) {
    BPlusHostOptions options;
    options.window = GetParam();
    options.losePacket = 3;
    Start(options, true);
    const std::string content = xmodem_wire::Pattern(12 * 1024 + 5, 11);
    hostDir.MakeFile("w.bin", content);

    EXPECT_EQ(Transfer(Direction::kDownload, "w.bin"), SUCCESS);
    EXPECT_TRUE(SameBytes(terminalDir.Content("w.bin"), content));
    const auto log = host->Log();
    EXPECT_TRUE(Logged(log, "lost packet 3"));
    // The DLE between the packets, and at most one NAK for each packet of the
    // window that came after the lost one.
    EXPECT_LE(monitor.errorCount, 1 + GetParam()) << testing::PrintToString(monitor.messages);
}

INSTANTIATE_TEST_SUITE_P(OneToFive, BPlusWindows, testing::Values(1, 2, 3, 4, 5));

TEST_F(BPlusHostTest, UploadOnAPacedLineKeepsItsWindowFull) {
    BPlusHostOptions options;
    Start(options, true);
    const std::string content = xmodem_wire::Pattern(30 * 1024, 12);
    terminal->OfferFiles({terminalDir.MakeFile("up.bin", content)});
    // The clock is read after the file is offered, so only the transfer itself is timed against
    // the 3500 ms bound.
    const uint64_t start = clock->Elapsed();

    EXPECT_EQ(Transfer(Direction::kUpload, "up.bin"), SUCCESS);
    EXPECT_TRUE(SameBytes(hostDir.Content("up.bin"), content));
    // 30 KiB at 11520 bytes a second take 2.7 s; a terminal that waited for
    // each acknowledgement would add a turn of the line per packet.
    EXPECT_LT(clock->Elapsed() - start, 3500u);
}

// One fault case: the host option that causes it, the result ServeHost must return, and the log
// lines both sides must show.
struct Fault {
    const char* name;
    Direction direction;
    BPlusHostOptions options;
    int result;
    std::string hostLog;     // a line the host's log starts with
    std::string terminalLog; // a message the terminal logs ("" for none)
};

// Names the case in test listings.
void PrintTo(const Fault& tested, std::ostream* out) { *out << tested.name; }

// Turns a capture-less lambda, which converts to this function pointer, into a whole set of
// options, so each case names only the field it changes.
BPlusHostOptions With(void (*change)(BPlusHostOptions&)) {
    BPlusHostOptions options;
    change(options);
    return options;
}

class BPlusFaults : public BPlusHostTest, public testing::WithParamInterface<Fault> {};

// Each case moves one 10243-byte f.bin in its direction; on SUCCESS the receiver's copy must match
// and the host count one completion, otherwise the host counts one failure.
TEST_P(BPlusFaults, TerminalRecoversOrReports) {
    const Fault& fault = GetParam();
    Start(fault.options);
    const std::string content = xmodem_wire::Pattern(10 * 1024 + 3, 13);
    if (fault.direction == Direction::kDownload) {
        hostDir.MakeFile("f.bin", content);
    } else {
        terminal->OfferFiles({terminalDir.MakeFile("f.bin", content)});
    }

    EXPECT_EQ(Transfer(fault.direction, "f.bin"), fault.result);
    if (fault.result == SUCCESS) {
        EXPECT_TRUE(SameBytes((fault.direction == Direction::kDownload ? terminalDir : hostDir).Content("f.bin"), content));
        EXPECT_EQ(host->Completed(), 1);
    } else {
        EXPECT_EQ(host->Failed(), 1);
    }
    EXPECT_TRUE(Logged(host->Log(), fault.hostLog)) << testing::PrintToString(host->Log());
    if (!fault.terminalLog.empty()) {
        EXPECT_TRUE(monitor.Said(fault.terminalLog)) << testing::PrintToString(monitor.messages);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BPlusFaults,
    testing::Values(
        Fault{"DamagedDownloadPacket", Direction::kDownload, With([](BPlusHostOptions& o) { o.damagePacket = 2; }),
              SUCCESS, "NAK: ", "WaitForAck : Bad CRC"},
        Fault{"NakedUploadPacket", Direction::kUpload, With([](BPlusHostOptions& o) { o.nakPacket = 2; }), SUCCESS,
              "NAK sent: as if damaged", "WaitForAck : Got NAK instead of DLE"},
        Fault{"DeafHostBroughtBackByEnqEnq", Direction::kUpload, With([](BPlusHostOptions& o) { o.deafFrom = 3; }),
              SUCCESS, "ENQ: hearing again", "WaitForAck : Received ACK"},
        Fault{"HostFailsTheDownload", Direction::kDownload, With([](BPlusHostOptions& o) { o.failAt = 3; }),
              XFER_PROTOCOL_ERROR, "The host stopped the download.",
              "Receive File : B protocol Failure: The host stopped the download."},
        Fault{"HostFailsTheUpload", Direction::kUpload, With([](BPlusHostOptions& o) { o.failAt = 3; }),
              XFER_PROTOCOL_ERROR, "The host stopped the upload.",
              "WaitForAck : B protocol Failure: The host stopped the upload."},
        Fault{"ShortParameterPacket", Direction::kDownload,
              With([](BPlusHostOptions& o) { o.parameterLength = 4; }), SUCCESS, "agreed: method 0, packets of 1025",
              ""},
        Fault{"HostQuotesMore", Direction::kUpload,
              With([](BPlusHostOptions& o) { o.quoted = {0x0D, 0x8D, 0x00}; }), SUCCESS, "Upload complete.", ""},
        Fault{"WindowOfFiveAndADamagedPacket", Direction::kDownload,
              With([](BPlusHostOptions& o) {
                  o.window = 5;
                  o.damagePacket = 4;
              }),
              SUCCESS, "damaged packet 4", "WaitForAck : Bad CRC"}),
    [](const testing::TestParamInfo<Fault>& tested) { return tested.param.name; });

struct Resume {
    const char* name;
    std::string local;  // what the terminal's file holds before
    std::string hostLog;
};

// Names the case in test listings.
void PrintTo(const Resume& tested, std::ostream* out) { *out << tested.name; }

class BPlusResumeOffer : public BPlusHostTest, public testing::WithParamInterface<Resume> {};

// Defined above the instantiation, which reads it while cases are registered; statics in one file
// are built in order, so moving it lower would hand the cases a string not yet built.
const std::string kResumed = xmodem_wire::Pattern(9000, 21);

// With resume on, the host resumes at the length of a matching prefix (4321 bytes, or 0 for an
// empty file) and refuses a file that differs or is longer; in every case the terminal ends with
// the host's 9000 bytes.
TEST_P(BPlusResumeOffer, DownloadEndsWithTheHostsFile) {
    Start(BPlusHostOptions{});
    terminal->SetDownloadResume(1);
    hostDir.MakeFile("r.bin", kResumed);
    terminalDir.MakeFile("r.bin", GetParam().local);

    EXPECT_EQ(Transfer(Direction::kDownload, "r.bin"), SUCCESS);
    EXPECT_TRUE(SameBytes(terminalDir.Content("r.bin"), kResumed));
    EXPECT_TRUE(Logged(host->Log(), GetParam().hostLog)) << testing::PrintToString(host->Log());
}

INSTANTIATE_TEST_SUITE_P(
    Offers, BPlusResumeOffer,
    testing::Values(Resume{"PartOfTheFile", kResumed.substr(0, 4321), "resume at 4321"},
                    Resume{"NothingYet", "", "resume at 0"},
                    Resume{"AnotherFile", "not the same start", "resume refused"},
                    Resume{"LongerThanTheHostsFile", kResumed + "more", "resume refused"}),
    [](const testing::TestParamInfo<Resume>& tested) { return tested.param.name; });

// A directory with the upload's name in the host folder keeps the host from writing the file; the
// terminal must then see the host's failure message.
TEST_F(BPlusHostTest, UploadTheHostCannotStoreIsFailedNotAcknowledged) {
    Start(BPlusHostOptions{});
    hostDir.MakeDirectory("up.bin");
    terminal->OfferFiles({terminalDir.MakeFile("up.bin", xmodem_wire::Pattern(3000))});
    EXPECT_EQ(Transfer(Direction::kUpload, "up.bin"), XFER_PROTOCOL_ERROR);
    EXPECT_EQ(host->Failed(), 1);
    EXPECT_TRUE(monitor.Said("WaitForAck : B protocol Failure: The host could not write the file."))
        << testing::PrintToString(monitor.messages);
}

// The monitor asks to abort once 4096 bytes have come, a tenth of the 40960-byte file, so the
// transfer is cut well before its end.
TEST_F(BPlusHostTest, TerminalAbortIsToldToTheHost) {
    Start(BPlusHostOptions{});
    hostDir.MakeFile("big.bin", xmodem_wire::Pattern(40 * 1024));
    monitor.abortWhen = [](const LogMonitor& m) { return m.byteCount >= 4096; };
    EXPECT_EQ(Transfer(Direction::kDownload, "big.bin"), XFER_USER_ABORT);
    EXPECT_EQ(host->Failed(), 1);
    EXPECT_TRUE(host->LastOutcome().starts_with("Your terminal ended the transfer (FA")) << host->LastOutcome();
}

// readFor collects characters until none arrive within `ms`. The listing's 12 is the length of
// "some notes\r\n"; the upper-case DOWNLOAD is still understood, and a name that climbs out of the
// folder is answered as missing.
TEST_F(BPlusHostTest, CommandsTypedAtTheHostsPrompt) {
    Start(BPlusHostOptions{});
    hostDir.MakeFile("notes.txt", "some notes\r\n");
    SerialClient& client = end->Client();
    auto readFor = [&](uint32_t ms) {
        std::string got;
        for (int c; (c = client.ReadChar(static_cast<long>(ms))) >= 0;) {
            got += static_cast<char>(c);
        }
        return got;
    };
    client.WriteString("dir\r", EOL_NONE);
    EXPECT_NE(readFor(100).find("notes.txt  12\r\n1 files"), std::string::npos);
    client.WriteString("DOWNLOAD notes.txt\r", EOL_NONE);
    EXPECT_EQ(ServeHost(*terminal, client, 10000), SUCCESS);
    EXPECT_EQ(terminalDir.Content("notes.txt"), "some notes\r\n");
    EXPECT_NE(readFor(2000).find("Download complete.\r\n> "), std::string::npos);
    client.WriteString("download ../../etc/passwd\r", EOL_NONE);
    EXPECT_NE(readFor(100).find("No file ../../etc/passwd here."), std::string::npos);
}

// The test reads the host's ENQ (0x05) itself and answers it through AnswerEnquiry with 0 instead
// of serving, and the host must end the transfer with its refusal.
TEST_F(BPlusHostTest, TerminalWithoutBPlusIsTurnedAway) {
    Start(BPlusHostOptions{});
    hostDir.MakeFile("x.bin", "x");
    host->Request(Direction::kDownload, "x.bin");
    SerialClient& client = end->Client();
    ASSERT_EQ(client.ReadChar(1000), 0x05);
    AnswerEnquiry(client, 0);
    ASSERT_TRUE(host->WaitForTransfers(1, 5000));
    EXPECT_EQ(host->LastOutcome(), "Your terminal does not speak B+.");
}

// No request is made, so ServeHost spends its whole 3000 ms budget and times out; the simulated
// clock must show at least that and less than 4100 ms.
TEST_F(BPlusHostTest, NoTransferWithoutAHost) {
    Start(BPlusHostOptions{});
    const uint64_t start = clock->Elapsed();
    EXPECT_EQ(ServeHost(*terminal, end->Client(), 3000), XFER_TIMEOUT);
    EXPECT_GE(clock->Elapsed() - start, 3000u);
    EXPECT_LT(clock->Elapsed() - start, 4100u);
}

// ---- On a pseudo-terminal, in real time ------------------------------------

TEST(BPlusHostOnPty, DownloadAndUpload) {
    // Real time on a pseudo-terminal, so no simulated clock; the host opens the pty and the
    // terminal's port is mapped to its slave path.
    TempDirectory hostDir;
    TempDirectory terminalDir;
    BPlusHostOptions options;
    options.folder = hostDir.Path();
    options.window = 3;
    BPlusHostSimulator host(options);
    ASSERT_EQ(host.StartOnPty(), "");
    TerminalEnd end(host.SlavePath());
    ASSERT_TRUE(end.Open());
    end.Client().GetPortSettings()->SetBaud(115200);
    LogMonitor monitor;
    BPlus terminal(end.Client(), &monitor);
    terminal.SetCheckMethod(3);
    terminal.SetFolder(terminalDir.Path());

    const std::string down = xmodem_wire::Pattern(200 * 1024 + 7, 31);
    hostDir.MakeFile("down.bin", down);
    host.Request(Direction::kDownload, "down.bin");
    EXPECT_EQ(ServeHost(terminal, end.Client(), 10000), SUCCESS);
    EXPECT_TRUE(SameBytes(terminalDir.Content("down.bin"), down));

    const std::string up = xmodem_wire::Pattern(150 * 1024 + 1, 32);
    terminal.OfferFiles({terminalDir.MakeFile("up.bin", up)});
    host.Request(Direction::kUpload, "up.bin");
    EXPECT_EQ(ServeHost(terminal, end.Client(), 10000), SUCCESS);
    // One wait for two finished transfers covers both the download and the upload, since the
    // download was not waited for on its own.
    ASSERT_TRUE(host.WaitForTransfers(2, 5000)) << testing::PrintToString(host.Log());
    EXPECT_EQ(host.Completed(), 2) << host.LastOutcome();
    EXPECT_TRUE(SameBytes(hostDir.Content("up.bin"), up));
    host.Stop();
}

}  // namespace
