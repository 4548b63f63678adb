/*
 * Tests the reading and writing of the two-line configuration file, whose first line holds a port
 * number and whose second holds the last folder used. Each test gets its own empty folder under
 * the test temp directory, and ReadConfiguration and WriteConfiguration are given a file path
 * inside it. WriteRaw and ReadRaw bypass the code under test, so a test can plant exact bytes or
 * check the exact bytes written.
 */
#include "update/Configuration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

class ConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, for example
        // "cfg-4321-WritesExactlyTwoCrLfLines", so neither parallel processes nor successive tests
        // share a folder.
        folder_ = std::filesystem::path(::testing::TempDir()) /
                  ("cfg-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing first clears anything a crashed earlier run left behind, so every test starts
        // from an empty folder.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / kConfigurationFileName).string();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Binary mode keeps "\r\n" exactly as given, so each line-end form reaches the reader byte for
    // byte.
    void WriteRaw(const std::string& bytes) {
        std::ofstream out(path_, std::ios::binary);
        out << bytes;
    }
    std::string ReadRaw() {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
    std::string path_;
};

TEST_F(ConfigurationTest, MissingFileGivesComOneAndNoFolder) {
    // With no file at the path, the reader does not fail: it gives port number 0 and an empty
    // folder.
    Configuration configuration = ReadConfiguration(path_);
    EXPECT_EQ(configuration.portNumber, 0);
    EXPECT_EQ(configuration.lastDirectory, "");
}

TEST_F(ConfigurationTest, ReadsBothLinesInEveryLineEndForm) {
    struct Case {
        const char* name;
        std::string content;
        int port;
        std::string folder;
    };
    // One folder of 305 characters, and one of exactly kMaxFolderLength characters ("/" plus
    // kMaxFolderLength - 1). The second is the longest the reader accepts, as the row one
    // character longer shows.
    const std::string longFolder = "/srv/" + std::string(300, 'd');
    const std::string longestFolder = "/" + std::string(kMaxFolderLength - 1, 'f');
    const Case cases[] = {
        {"crlf", "3\r\n/home/tech/updates\r\n", 3, "/home/tech/updates"},
        {"lf", "7\n/data\n", 7, "/data"},
        {"no final line end", "2\r\n/data", 2, "/data"},
        {"one line only", "4\r\n", 4, ""},
        {"no digits", "abc\r\n/x\r\n", 0, "/x"},
        {"digits then text", "12abc\r\n/x\r\n", 12, "/x"},
        {"leading blanks", "  5\r\n/x\r\n", 5, "/x"},
        {"negative is not a port", "-3\r\n/x\r\n", 0, "/x"},
        // Only the first 9 characters of line 1 count; the rest of the line
        // does not spill into the folder.
        {"long first line", "1234567890123\r\n/x\r\n", 123456789, "/x"},
        {"folder with blanks", "1\r\n/home/tech/my updates\r\n", 1, "/home/tech/my updates"},
        {"folder longer than the old buffers", "1\r\n" + longFolder + "\r\n", 1, longFolder},
        {"longest usable folder", "1\r\n" + longestFolder + "\r\n", 1, longestFolder},
        {"longest usable folder, LF end", "1\n" + longestFolder + "\n", 1, longestFolder},
        {"longest usable folder, no end", "1\r\n" + longestFolder, 1, longestFolder},
        // One character more is no usable path: no remembered folder.
        {"folder one character too long", "1\r\n" + longestFolder + "f\r\n", 1, ""},
        {"huge second line", "1\r\n/" + std::string(8 << 20, 'h') + "\r\n", 1, ""},
        {"empty file", "", 0, ""},
    };
    // One path is overwritten for every case, so each case reads only its own content. The case
    // name goes into each failing expectation to show which row broke.
    for (const Case& c : cases) {
        WriteRaw(c.content);
        Configuration configuration = ReadConfiguration(path_);
        EXPECT_EQ(configuration.portNumber, c.port) << c.name;
        EXPECT_EQ(configuration.lastDirectory, c.folder) << c.name;
    }
}

TEST_F(ConfigurationTest, WritesExactlyTwoCrLfLines) {
    // Both lines always end in CR LF, even an empty folder line, which gives "0\r\n\r\n".
    ASSERT_TRUE(WriteConfiguration(path_, Configuration{9, "/"}));
    EXPECT_EQ(ReadRaw(), "9\r\n/\r\n");
    ASSERT_TRUE(WriteConfiguration(path_, Configuration{0, ""}));
    EXPECT_EQ(ReadRaw(), "0\r\n\r\n");
}

TEST_F(ConfigurationTest, LongFolderSurvivesTheNextRun) {
    // The folder is 11 + 250 + 23 = 284 characters and contains blanks, and it must come back
    // unchanged after a write and a read.
    const std::string folder = "/home/tech/" + std::string(250, 'u') + "/updates for the RQ2600";
    ASSERT_TRUE(WriteConfiguration(path_, Configuration{19, folder}));
    Configuration back = ReadConfiguration(path_);
    EXPECT_EQ(back.portNumber, 19);
    EXPECT_EQ(back.lastDirectory, folder);
}

TEST_F(ConfigurationTest, MissingFolderIsNotCreatedAndNothingIsWritten) {
    std::string inMissing = (folder_ / "missing" / kConfigurationFileName).string();
    // The writer returns false when the folder for the file does not exist, and it must not create
    // that folder.
    EXPECT_FALSE(WriteConfiguration(inMissing, Configuration{1, "/x"}));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
}

}  // namespace
