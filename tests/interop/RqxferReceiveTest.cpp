// rqxfer's receives never destroy a file that is there: a receive of a named
// file replaces it only when complete, a batch receive leaves a file of the
// sender's name alone unless told to overwrite it. The real program on
// standard input and output, with lrzsz or rqxfer itself as the sender.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "../xfer/TempDirectory.h"
#include "../xfer/XmodemWire.h"
#include "Process.h"

using namespace std::chrono_literals;

namespace {

const std::string kRqxfer = RQ_BINARY_DIR "/xfer/rqxfer/rqxfer";
constexpr auto kTransferLimit = 20s;
constexpr auto kStartLimit = 5s;
const std::string kOld = "the file that was there before the receive, longer than what arrives\n";

// The names in `folder`, for a check that nothing was left beside the file.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

mode_t Mode(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(RqxferReceive, AReceiveThatFailsLeavesTheFileAsItWas) {
    TempDirectory dir;
    const std::string target = dir.MakeFile("ours/kept.bin", kOld);
    // Standard input at its end at once: the line is gone before a block came.
    Process receive({kRqxfer, "receive", "--protocol", "xmodem-1k", target}, dir.Path(), dir / "log.txt");
    EXPECT_EQ(receive.Wait(kTransferLimit), 1) << FileContent(dir / "log.txt");
    EXPECT_EQ(dir.Content("ours/kept.bin"), kOld);
    EXPECT_EQ(Names(dir / "ours"), std::vector<std::string>{"kept.bin"});
}

TEST(RqxferReceive, ACompletedReceiveTakesTheFilesPlaceAndPermissions) {
    TempDirectory dir;
    const std::string content = xmodem_wire::Pattern(3000, 5);
    dir.MakeFile("peer/file.bin", content);
    const std::string target = dir.MakeFile("ours/replaced.bin", kOld + kOld + kOld + kOld + kOld);
    chmod(target.c_str(), 0640);
    Process link({"socat", "EXEC:sx -k file.bin", "EXEC:" + kRqxfer + " receive --protocol xmodem-1k " + target},
                 dir / "peer", dir / "log.txt");
    EXPECT_EQ(link.Wait(kTransferLimit), 0) << FileContent(dir / "log.txt");
    const std::string arrived = dir.Content("ours/replaced.bin");
    // The sender pads the last block; nothing of the old file remains after it.
    EXPECT_EQ(arrived.size(), 3072u);
    EXPECT_EQ(arrived.substr(0, content.size()), content);
    EXPECT_EQ(Mode(target), 0640u);
    EXPECT_EQ(Names(dir / "ours"), std::vector<std::string>{"replaced.bin"});
}

TEST(RqxferReceive, ACaptureLeavesAFileThatIsThereAloneUnlessAllowed) {
    TempDirectory dir;
    const std::string target = dir.MakeFile("ours/log.txt", kOld);
    Process refused({kRqxfer, "receive", "--protocol", "ascii", target}, dir.Path(), dir / "log.txt");
    EXPECT_EQ(refused.Wait(kTransferLimit), 1) << FileContent(dir / "log.txt");
    EXPECT_EQ(dir.Content("ours/log.txt"), kOld);
    EXPECT_NE(FileContent(dir / "log.txt").find(target + " is already there and was left alone"), std::string::npos)
        << FileContent(dir / "log.txt");
}

TEST(RqxferReceive, ANamedFileThatCannotBeWrittenIsRefusedBeforeTheLineOpens) {
    TempDirectory dir;
    Process receive({kRqxfer, "receive", "--protocol", "xmodem", "--port", dir / "no-port", dir / "missing/x.bin"},
                    dir.Path(), dir / "log.txt");
    EXPECT_EQ(receive.Wait(kTransferLimit), 1);
    const std::string log = FileContent(dir / "log.txt");
    EXPECT_NE(log.find("cannot write " + (dir / "missing/x.bin") + ": No such file or directory"),
              std::string::npos)
        << log;
}

TEST(RqxferReceive, AReceiveFolderThatCannotTakeFilesIsRefusedBeforeTheLineOpens) {
    TempDirectory dir;
    dir.MakeFile("a-file", "x");
    const struct {
        const char* folder;
        const char* why;
    } cases[] = {{"missing", "No such file or directory"}, {"a-file", "Not a directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string log = dir / (std::string(c.folder) + ".log");
        Process receive({kRqxfer, "receive", "--protocol", "ymodem", "--port", dir / "no-port", "-C", dir / c.folder},
                        dir.Path(), log);
        EXPECT_EQ(receive.Wait(kTransferLimit), 1);
        const std::string said = FileContent(log);
        EXPECT_NE(said.find("cannot write into " + (dir / c.folder) + ": " + c.why), std::string::npos) << said;
    }
}

struct BatchCase {
    const char* protocol;
    bool overwrite;
};

std::string BatchName(const testing::TestParamInfo<BatchCase>& tested) {
    std::string name = tested.param.protocol;
    std::replace(name.begin(), name.end(), '-', '_');
    return name + (tested.param.overwrite ? "_Overwrite" : "_Keep");
}

class RqxferBatchReceive : public testing::TestWithParam<BatchCase> {};

TEST_P(RqxferBatchReceive, AFileOfTheSendersNameIsReplacedOnlyWhenAllowed) {
    const BatchCase& c = GetParam();
    TempDirectory dir;
    const std::string content = xmodem_wire::Pattern(2000, 9);
    const std::string source = dir.MakeFile("out/taken.bin", content);
    // Longer than what arrives, so that a Zmodem receiver cannot take it for
    // a partial copy to resume.
    const std::string old = kOld + xmodem_wire::Pattern(3000, 4);
    dir.MakeFile("in/taken.bin", old);
    const std::string log = dir / "log.txt";
    Process pair({"socat", "pty,raw,echo=0,link=" + (dir / "a"), "pty,raw,echo=0,link=" + (dir / "b")}, dir.Path(),
                 log);
    ASSERT_TRUE(WaitForPath(dir / "a", kStartLimit));
    ASSERT_TRUE(WaitForPath(dir / "b", kStartLimit));
    std::vector<std::string> receive = {kRqxfer, "receive", "--protocol", c.protocol, "--port", dir / "b",
                                        "-C", dir / "in"};
    if (c.overwrite) receive.push_back("--overwrite");
    const std::vector<std::string> send = {kRqxfer, "send", "--protocol", c.protocol, "--port", dir / "a", source};
    // Whoever speaks first must find the other listening: the receiver's
    // start character would otherwise be swept away, or the sender's first
    // packet, which a Kermit sender repeats only after its time-out.
    const bool receiverFirst = std::string(c.protocol) == "kermit";
    std::optional<Process> first(std::in_place, receiverFirst ? receive : send, dir.Path(), log);
    ASSERT_TRUE(WaitForOpen(first->Pid(), dir / (receiverFirst ? "b" : "a"), kStartLimit));
    std::optional<Process> second(std::in_place, receiverFirst ? send : receive, dir.Path(), log);
    Process& receiver = receiverFirst ? *first : *second;
    EXPECT_EQ(receiver.Wait(kTransferLimit), c.overwrite ? 0 : 1) << FileContent(log);
    const std::string left = dir.Content("in/taken.bin");
    const std::string said = FileContent(log);
    const bool refused = said.find(dir / "in/taken.bin is already there and was left alone (--overwrite replaces it)") !=
                         std::string::npos;
    if (c.overwrite) {
        EXPECT_TRUE(left == content) << "the file was not replaced\n" << said;
        EXPECT_FALSE(refused) << said;
    } else {
        EXPECT_TRUE(left == old) << "the file was changed\n" << said;
        EXPECT_TRUE(refused) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, RqxferBatchReceive,
                         testing::Values(BatchCase{"ymodem", false}, BatchCase{"ymodem", true},
                                         BatchCase{"kermit", false}, BatchCase{"kermit", true},
                                         BatchCase{"zmodem", false}, BatchCase{"zmodem", true}),
                         BatchName);

}  // namespace
