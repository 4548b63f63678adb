// rqflash-cli as a technician's script runs it: the program itself, against
// its in-process simulated system on simulated time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/CommandRun.h"
#include "support/LockHolder.h"
#include "support/Pty.h"
#include "support/TerminalRun.h"

namespace {

// What the program printed (standard output and standard error) and its
// exit status.
using CliRun = testsupport::CommandRun;

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::path(::testing::TempDir()) / ("rqflash-cli-" + std::to_string(getpid()));
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        for (const char* image : {"Rq16boot.bin", "Rq16load.bin", "Rq26load.bin"}) {
            std::filesystem::copy_file(Samples() + "/" + image, home_ / image);
        }
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    static std::string Samples() { return std::string(RQ_BINARY_DIR) + "/samples"; }

    // A private copy of the sample update file `name`: the transfer opens
    // its file without sharing, and other tests may be sending the same
    // sample at the same time.
    std::string UpdateFile(const std::string& name) {
        std::filesystem::copy_file(Samples() + "/" + name, home_ / name);
        return (home_ / name).string();
    }

    // Runs rqflash-cli with `arguments` (shell words) and `input` on its
    // standard input, in the utility folder of the test, with `portMap` as
    // the port map's environment entry.
    CliRun Cli(const std::string& arguments, const std::string& input = "",
               const std::string& portMap = "RQ_PORTMAP=") {
        return testsupport::RunCommand("printf '" + input + "' | " + portMap + " RQFLASH_HOME='" + home_.string() +
                                       "' '" + RQ_BINARY_DIR + "/update/cli/rqflash-cli' " + arguments + " 2>&1");
    }

    // Runs rqflash-cli with `arguments` as a person at a terminal does,
    // typing each step's keys once its text has shown.
    CliRun CliOnTerminal(const std::string& arguments, const std::vector<testsupport::TerminalStep>& steps) {
        const testsupport::TerminalRun run = testsupport::RunOnTerminal(
            "RQ_PORTMAP= RQFLASH_HOME='" + home_.string() + "' exec '" + RQ_BINARY_DIR + "/update/cli/rqflash-cli' " +
                arguments,
            steps);
        return CliRun{run.output, run.status};
    }

    std::filesystem::path home_;
};

bool Has(const CliRun& run, const std::string& text) { return run.output.find(text) != std::string::npos; }

TEST_F(CliTest, UnattendedUpdateOfARunningRq2600) {
    CliRun run = Cli("--simulate rq2600 --instant --yes --file " + UpdateFile("rq2600-small.bin"));
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* line : {"Status: CONNECTING..\n", "Status: CONNECTED\n", "System Type: RQ2600\n",
                             "File Version: 03.02.11\n", "Progress: 50%\n", "Progress: 100%\n",
                             ">> Download Completed Successfully.\n", "Status: NOT CONNECTED\n", "Update completed.\n"}) {
        EXPECT_TRUE(Has(run, line)) << line << "\n" << run.output;
    }
    EXPECT_FALSE(Has(run, "RESET pressed")) << run.output;  // nothing asked for it
    // The run is remembered as the window remembers it: the port and the
    // update file's folder.
    std::ifstream configuration(home_ / "RQFlash.cfg", std::ios::binary);
    std::string stored(std::istreambuf_iterator<char>(configuration), {});
    EXPECT_NE(stored.find("\r\n" + home_.string() + "\r\n"), std::string::npos) << stored;
}

TEST_F(CliTest, Rq1600InLoadModeAsksForTheSwitch) {
    CliRun run = Cli("--simulate rq1600 --sim-state load --instant --yes --file " + UpdateFile("rq1600-small.bin"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run, "Status: CONNECTED - LOAD MODE\n")) << run.output;
    EXPECT_TRUE(Has(run, ">> Download Completed Successfully.  Please return the switch")) << run.output;
    // The message asks for RESET: the simulated system's button is pressed.
    EXPECT_TRUE(Has(run, "The system baud rate is now set to 9600 BPS.\n(RESET pressed on the simulated system)\n"))
        << run.output;
}

TEST_F(CliTest, QuestionsAnsweredOnTheTerminal) {
    // A nonsense answer is asked again; Cancel ends the attempt.
    const std::string file = UpdateFile("rq1600-small.bin");
    CliRun run = Cli("--simulate rq1600 --sim-silent --instant --file " + file, "maybe\\nc\\n");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run, "OK or Cancel? [o/c] OK or Cancel? [o/c] ")) << run.output;
    EXPECT_TRUE(Has(run, "Update not completed.\n"));

    // Without input a question answers Cancel.
    run = Cli("--simulate rq1600 --sim-silent --instant --file " + file);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run, "(no answer: Cancel)")) << run.output;
}

TEST_F(CliTest, FailedUpdateExitsWithOne) {
    CliRun run = Cli("--simulate rq1600 --sim-verdict 'ERR 9' --instant --yes --file " +
                  UpdateFile("rq1600-small.bin"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run, ">> Download Failed to Complete Successfully.  Please try download process again.  Do you "
                         "want to debug the failure?\n(answered Yes)\n>> ERR 9"))
        << run.output;
}

TEST_F(CliTest, CommandLineMistakesAndHelp) {
    const std::pair<const char*, const char*> mistakes[] = {
        {"--sim-state load", "--sim-state requires --simulate"},
        {"--simulate rq3600", "--simulate: takes rq1600 or rq2600"},
        {"--simulate rq1600 --sim-prompt-baud 1234", "prompt rate 1234"},
        {"--simulate rq1600 --sim-state boot", "--sim-state: unknown state 'boot' (running, load or bootloader)"},
        {"--simulate rq1600 --sim-bogus", "unknown option --sim-bogus"},
        {"--bogus", "unknown option --bogus"},
        {"--port", "--port needs a value"},
        {"--file x.bin -p", "-p needs a value"},
        {"--yes --no", "--yes excludes --no"},
        {"stray", "unexpected argument"},
    };
    for (const auto& [arguments, message] : mistakes) {
        CliRun run = Cli(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_TRUE(Has(run, message)) << arguments << "\n" << run.output;
    }
    CliRun help = Cli("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Has(help, "Usage: rqflash-cli"));
    EXPECT_TRUE(Has(help, "--sim-echo-fail-at N"));
    CliRun version = Cli("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "rqflash-cli 02.02.05\n");
}

TEST_F(CliTest, APortOrFileThatCannotBeUsedIsToldBeforeConnecting) {
    const std::string file = UpdateFile("rq2600-small.bin");
    const std::string folder = (home_ / "folder.bin").string();
    const std::string empty = (home_ / "empty.bin").string();
    std::filesystem::create_directory(folder);
    std::ofstream{empty};
    const std::pair<std::string, std::string> cases[] = {
        {"--port COM19 --file " + file,
         "rqflash-cli: COM19 was not found among the serial ports: COM19 names no device (see --list-ports)\n"},
        {"--port 19 --file " + file, "COM19 was not found among the serial ports"},
        {"--port COM0 --file " + file, "rqflash-cli: COM0 is no port name: the ports are COM1, COM2, ..."},
        {"--port /dev/nonexistent --file " + file,
         "rqflash-cli: /dev/nonexistent cannot be used: /dev/nonexistent does not exist\n"},
        {"--port /etc/hostname --file " + file, "/etc/hostname cannot be used: /etc/hostname is not a serial device"},
        {"--port /dev/null --file " + file, "/dev/null cannot be used: /dev/null is not a serial device"},
        {"--simulate rq2600 --file " + home_.string() + "/missing.bin",
         "rqflash-cli: the update file " + home_.string() + "/missing.bin does not exist\n"},
        {"--simulate rq2600 --file " + folder, "rqflash-cli: the update file " + folder + " is a folder\n"},
        {"--simulate rq2600 --file " + empty, "rqflash-cli: the update file " + empty + " is empty\n"},
    };
    for (const auto& [arguments, message] : cases) {
        CliRun run = Cli(arguments + " --no");
        EXPECT_EQ(run.status, 1) << arguments;
        EXPECT_TRUE(Has(run, message)) << arguments << "\n" << run.output;
        // Nothing was connected, and the file was left as it was.
        EXPECT_FALSE(Has(run, "Status:")) << arguments << "\n" << run.output;
    }
    EXPECT_TRUE(std::filesystem::exists(file));

    // Where the file cannot be asked for, it must be named.
    for (const char* arguments : {"--simulate rq2600 --yes", "--simulate rq2600 --no", "--simulate rq2600"}) {
        CliRun run = Cli(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_TRUE(Has(run, "--file is missing")) << arguments << "\n" << run.output;
    }
}

TEST_F(CliTest, AnUnreadableUpdateFileIsNamed) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser reads any file";
    const std::string file = UpdateFile("rq2600-small.bin");
    chmod(file.c_str(), 0);
    CliRun run = Cli("--simulate rq2600 --yes --file " + file);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run, "cannot read the update file " + file + ": Permission denied")) << run.output;
}

TEST_F(CliTest, ARememberedPortThatIsGoneIsToldAndTheOneShownIsUsed) {
    // The last run used COM5; now COM1 is the only port named, a pty that
    // another program holds, so that the attempt on it ends at once.
    testsupport::Pty pty;
    testsupport::LockHolder holder(pty.SlavePath());
    ASSERT_TRUE(holder.Locked());
    std::ofstream(home_ / "RQFlash.cfg") << "4\r\n" << home_.string() << "\r\n";
    const std::string file = UpdateFile("rq2600-small.bin");
    CliRun run = Cli("--no --file " + file, "", "RQ_PORTMAP='COM1=" + pty.SlavePath() + "'");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run, "The port of the last run, COM5, is not among the serial ports any more; COM1 is used "
                         "instead.\n"))
        << run.output;
    EXPECT_TRUE(Has(run, "\nCOM1 (" + pty.SlavePath() + ") is in use by")) << run.output;

    // That run remembered COM1: nothing more is said.
    holder.Release();
    run = Cli("--simulate rq2600 --instant --yes --file " + file);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(Has(run, "The port of the last run")) << run.output;
}

TEST_F(CliTest, AnInteractiveRunAsksBeforeStart) {
    const std::string file = UpdateFile("rq2600-small.bin");
    const std::string question = "Start the update now?";
    CliRun run = CliOnTerminal("--simulate rq2600 --instant --file " + file, {{"[y/n] ", "n\n"}});
    EXPECT_EQ(run.status, 1) << run.output;
    // The settings-lost warning comes first, then the question.
    const std::size_t warning = run.output.find("all current settings will be lost");
    EXPECT_NE(warning, std::string::npos) << run.output;
    EXPECT_GT(run.output.find(question), warning) << run.output;
    EXPECT_TRUE(Has(run, "Update not started.")) << run.output;
    EXPECT_FALSE(Has(run, "Progress: 2")) << run.output;

    run = CliOnTerminal("--simulate rq2600 --instant --file " + file, {{"[y/n] ", "y\n"}});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run, ">> Download Completed Successfully.")) << run.output;

    // Unattended runs are not asked.
    run = Cli("--simulate rq2600 --instant --yes --file " + file);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(Has(run, question)) << run.output;
}

TEST_F(CliTest, CtrlCBetweenStartAndTheTransferAsksTheAbortQuestion) {
    // Ctrl-C is typed as soon as Start has begun (it greys its button), while
    // Start still prepares the transfer at the line's own pace; the abort
    // question comes once the transfer runs, and Yes ends it.
    const std::string file = UpdateFile("rq2600-small.bin");
    CliRun run = CliOnTerminal("--simulate rq2600 --verbose --file " + file,
                               {{"Start the update now?", ""}, {"[y/n] ", "y\n"}, {"Button Start: ", "\x03"},
                                {"Do You Really Want To Abort This Download?", ""}, {"[y/n] ", "y\n"}});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run, "(stop requested: the abort question comes once the transfer runs)")) << run.output;
    EXPECT_TRUE(Has(run, "Do You Really Want To Abort This Download?")) << run.output;
    EXPECT_TRUE(Has(run, ">> Transfer Aborted by User")) << run.output;
    EXPECT_TRUE(Has(run, "Update not completed.")) << run.output;
}

TEST_F(CliTest, ASettingsFileThatCannotBeWrittenIsWarnedOfAtExit) {
    std::filesystem::create_directory(home_ / "RQFlash.cfg");
    CliRun run = Cli("--simulate rq2600 --instant --yes --file " + UpdateFile("rq2600-small.bin"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run, "rqflash-cli: warning: the port and folder of this run were not remembered: " +
                             (home_ / "RQFlash.cfg").string() + " is a folder\n"))
        << run.output;
}

TEST_F(CliTest, UpdateOverAModemLineDialsFirstAndHangsUpAfterTheVerdict) {
    CliRun run = Cli("--simulate rq2600 --dial 555-1234 --instant --yes --file " + UpdateFile("rq2600-small.bin"));
    EXPECT_EQ(run.status, 0) << run.output;
    std::string::size_type at = 0;
    for (const char* line : {"Modem: initialising on COM", "Modem: dialling 555-1234\n", "Modem: CONNECT 33600\n",
                             "Status: CONNECTED\n", ">> Download Completed Successfully.\n", "Modem: hanging up\n",
                             "Modem: call ended\n"}) {
        at = run.output.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << "\n" << run.output;
    }

    // A system that never answers: the update fails, the call still ends.
    run = Cli("--simulate rq1600 --sim-silent --dial 5551234 --pulse --instant --no --file " +
              UpdateFile("rq1600-small.bin"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run, "Modem: CONNECT 33600\n")) << run.output;
    EXPECT_TRUE(Has(run, "Modem: call ended\n")) << run.output;

    // The modem's port must be known.
    run = Cli("--dial 5551234 --file x.bin");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(Has(run, "--dial needs the modem's port")) << run.output;
    run = Cli("--pulse --simulate rq2600 --file x.bin");
    EXPECT_EQ(run.status, 2) << run.output;
}

}  // namespace
