/*
 * Runs the built rqscreen program through the shell and checks its exit status, standard output
 * and standard error. Each run takes standard input from a file in a per-test folder and writes
 * standard error to another file there. An exit-status marker echoed after the program is split
 * off its output. The tests cover the screen dump and cursor line, replies the terminal sends, the
 * attribute dump, each emulation, bad command lines, help, version and unreadable files.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Rqscreen : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running at the same time out of each
        // other's folders; TearDown removes the folder.
        folder_ = std::filesystem::temp_directory_path() / ("rqscreen-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // A file of the test's folder holding `bytes`.
    std::string File(const std::string& name, const std::string& bytes) {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Runs rqscreen with `arguments` (shell words), `input` on standard input.
    Outcome Rq(const std::string& arguments, const std::string& input = "") {
        const std::string in = File("stdin", input);
        const std::string err = (folder_ / "stderr").string();
        // The echo after the command puts the exit status on standard output behind the program's
        // own output, as "exit=N".
        const std::string command = "'" + std::string(RQ_BINARY_DIR) + "/term/rqscreen/rqscreen' " + arguments +
                                    " <'" + in + "' 2>'" + err + "'; echo \"exit=$?\"";
        Outcome run;
        // If popen fails, status stays -1 and out stays empty.
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
            pclose(pipe);
        }
        // rfind takes the last marker, so "exit=" inside the program's output is not mistaken for
        // it. Erasing from the marker leaves only the program's output in out.
        const auto at = run.out.rfind("exit=");
        if (at != std::string::npos) {
            run.status = std::stoi(run.out.substr(at + 5));
            run.out.erase(at);
        }
        run.err = Slurp(err);
        return run;
    }

    std::filesystem::path folder_;
};

TEST_F(Rqscreen, PrintsTheScreenAStreamLeavesAndWhatTheTerminalSent) {
    // The stream moves to row 2, column 3 and writes "AB". It then selects the line-drawing set,
    // so "lqk" shows as box pieces in columns 5 to 7, and ends with a device-attributes request.
    // The cursor ends at 2,8, and the reply appears on standard error.
    const Outcome run = Rq("--emulation vt100 --size 4x20 " + File("s.bin", "\x1b[2;3HAB\x1b(0lqk\x1b[c"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\n  AB┌─┐\n\n\ncursor: 2,8\n");
    EXPECT_EQ(run.err, "sent: \\x1B[?1;2c\n");
}

TEST_F(Rqscreen, ReadsStandardInputAndPrintsAttributes) {
    // The attribute dump has one line per row with two hex digits per cell, three cells here. The
    // CR LF leaves the cursor at 2,1.
    const Outcome run = Rq("--emulation ansi --size 2x3 --attributes", "\x1b[1;34mX\x1b[0m\r\n\x1b[?25l");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "X\n\ncursor: 2,1\nattributes:\n090707\n070707\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(Rqscreen, EveryEmulationRuns) {
    for (const char* emulation : {"tty", "ansi", "vt52", "vt100"}) {
        SCOPED_TRACE(emulation);
        const Outcome run = Rq(std::string("--emulation ") + emulation + " --size 2x10", "hi\x1b[2J");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("cursor: "), std::string::npos) << run.out;
    }
    // The plain terminal shows the escape as the PC arrow glyph.
    EXPECT_EQ(Rq("--emulation tty --size 1x10", "hi\x1b[2J").out, "hi←[2J\ncursor: 1,7\n");
}

// Each bad command line must give exit status 2, some message on standard error and nothing on
// standard output.
TEST_F(Rqscreen, ABadCommandLineExitsWithTwoAndSaysWhy) {
    for (const char* arguments : {"", "--emulation", "--emulation vt220", "--emulation vt100 --size 0x80",
                                  "--emulation vt100 --size 24", "--emulation vt100 --size 24x80x3",
                                  "--emulation vt100 --frobnicate", "--emulation vt100 a b"}) {
        SCOPED_TRACE(arguments);
        const Outcome run = Rq(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err, "");
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(Rqscreen, HelpVersionAndAFileThatCannotBeRead) {
    const Outcome help = Rq("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--emulation"), std::string::npos);
    EXPECT_NE(help.out.find("--attributes"), std::string::npos);
    const Outcome version = Rq("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("rqscreen ", 0), 0u) << version.out;
    // A file that cannot be read gives exit status 1, with the path in the message.
    const Outcome missing = Rq("--emulation vt100 /nonexistent/stream.bin");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("/nonexistent/stream.bin"), std::string::npos);
}

}  // namespace
