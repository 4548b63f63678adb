// rqflash-cli as a technician's script runs it: the program itself, against
// its in-process simulated system on simulated time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct CliRun {
    std::string output;  // standard output and standard error
    int status = -1;
};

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
    // standard input, in the utility folder of the test.
    CliRun Cli(const std::string& arguments, const std::string& input = "") {
        std::string command = "printf '" + input + "' | RQ_PORTMAP= RQFLASH_HOME='" + home_.string() + "' '" +
                              RQ_BINARY_DIR + "/update/cli/rqflash-cli' " + arguments + " 2>&1; echo \"exit=$?\"";
        CliRun run;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return run;
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
        pclose(pipe);
        std::string::size_type at = run.output.rfind("exit=");
        if (at != std::string::npos) {
            run.status = std::stoi(run.output.substr(at + 5));
            run.output.erase(at);
        }
        return run;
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
}

TEST_F(CliTest, QuestionsAnsweredOnTheTerminal) {
    // A nonsense answer is asked again; Cancel ends the attempt.
    CliRun run = Cli("--simulate rq1600 --sim-silent --instant --file x.bin", "maybe\\nc\\n");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run, "OK or Cancel? [o/c] OK or Cancel? [o/c] ")) << run.output;
    EXPECT_TRUE(Has(run, "Update not completed.\n"));

    // Without input a question answers Cancel.
    run = Cli("--simulate rq1600 --sim-silent --instant --file x.bin");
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

TEST_F(CliTest, PortNotAmongTheFoundOnes) {
    CliRun run = Cli("--port COM19 --file x.bin --no");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run, "COM19 was not found among the serial ports")) << run.output;
}

}  // namespace
