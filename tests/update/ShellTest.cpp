// The window around the three steps: start-up, the port list, the button
// pictures, the configuration file at exit, the about box.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "update/Configuration.h"
#include "update/Messages.h"
#include "sim/UpdateImage.h"
#include "UpdateFixture.h"

namespace {

// Ports join the list through virtual lines mapped to COM numbers. Configure writes the
// configuration file the dialog reads at start-up, and StoredConfiguration returns what exit left
// there.
class ShellTest : public UpdateFixture {
protected:
    // COM2 and COM3 exist (two virtual lines), COM1 and the rest do not.
    void TwoPortsFound() {
        // The lines are held in members for the whole test, so the ports exist while the dialog
        // lists them.
        com2_ = platform::VirtualLine::Create("shell-com2");
        com3_ = platform::VirtualLine::Create("shell-com3");
        // MapPorts gives every other COM number an absent target, so only COM2 and COM3 can
        // appear.
        MapPorts({{2, "virtual:shell-com2"}, {3, "virtual:shell-com3"}});
    }

    void Configure(int port, const std::string& folder) {
        // The port is stored zero-based (COM3 is 2, COM7 is 6), next to the folder.
        ASSERT_TRUE(WriteConfiguration(dialogConfigPath(), Configuration{port, folder}));
    }
    std::string dialogConfigPath() const { return (home_ / kConfigurationFileName).string(); }
    std::string StoredConfiguration() const {
        std::ifstream in(dialogConfigPath(), std::ios::binary);
        // The file is read raw, so the "\r\n" line ends show in comparisons.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::shared_ptr<platform::VirtualLine> com2_, com3_;
};

TEST_F(ShellTest, StartUpLook) {
    OpenDialog();
    // At start-up, every information field is empty and only Connect and Exit are active.
    EXPECT_EQ(window_->FieldText(FIELD_STATUS), kStatusNotConnected);
    for (FieldId field : {FIELD_SYSTEM_TYPE, FIELD_SYSTEM_VERSION, FIELD_FILE_NAME, FIELD_FILE_TYPE,
                          FIELD_FILE_VERSION}) {
        EXPECT_EQ(window_->FieldText(field), "") << FieldLabel(field);
    }
    EXPECT_EQ(window_->Picture(BUTTON_CONNECT), PICTURE_CONNECT);
    EXPECT_EQ(window_->Picture(BUTTON_READ), PICTURE_READ_GREY);
    EXPECT_EQ(window_->Picture(BUTTON_START), PICTURE_START_GREY);
    EXPECT_EQ(window_->Picture(BUTTON_EXIT), PICTURE_EXIT);
    EXPECT_EQ(window_->Progress(), 0);
    // Opening the dialog adds the about command to the menu, and OnAbout shows the box with its
    // title and version text.
    EXPECT_EQ(window_->EventsStartingWith("about command"),
              std::vector<std::string>{"about command &About RQ Series Update Utility..."});
    dialog_->OnAbout();
    EXPECT_EQ(window_->EventsStartingWith("about About"),
              std::vector<std::string>{"about About RQ Series Update Utility / RQ Series Update Utility Version 02.02.05"});
}

TEST_F(ShellTest, PortListAndSelection) {
    struct Case {
        const char* name;
        bool withConfiguration;
        int configuredPort;
        int selection;   // -1: the list shows none
        int portNumber;  // what Connect uses
    };
    const Case cases[] = {
        // No file: COM1 is wanted but not found, so nothing is selected.
        {"no configuration, COM1 missing", false, 0, -1, 0},
        {"configured COM3", true, 2, 1, 2},
        // A configured port that was not found stays in use; the list shows
        // its first entry.
        {"configured COM7 not found", true, 6, 0, 6},
    };
    TwoPortsFound();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dialogConfigPath());
        if (c.withConfiguration) Configure(c.configuredPort, "/x");
        // The old dialog is dropped and a fresh window made, so each case opens as at program
        // start.
        dialog_.reset();
        window_ = std::make_unique<ScriptedWindow>();
        OpenDialog();
        EXPECT_EQ(window_->PortNames(), (std::vector<std::string>{"COM2", "COM3"}));
        EXPECT_EQ(window_->PortSelection(), c.selection);
        EXPECT_EQ(state_.portNumber, c.portNumber);
        // portList holds the zero-based numbers of the listed ports, 1 for COM2 and 2 for COM3,
        // with 0 in the entry after them.
        EXPECT_EQ(state_.portList[0], 1);
        EXPECT_EQ(state_.portList[1], 2);
        EXPECT_EQ(state_.portList[2], 0);
    }
}

TEST_F(ShellTest, ComOneIsSelectedWhenFoundWithoutConfiguration) {
    OpenDialog();
    // The fixture maps COM1 to its test line, so without a configuration COM1 is listed and
    // selected.
    EXPECT_EQ(window_->PortNames(), std::vector<std::string>{"COM1"});
    EXPECT_EQ(window_->PortSelection(), 0);
}

TEST_F(ShellTest, PortsAreListedWithTheirDeviceInWordsHeldOnesTooMissingOnesNot) {
    TwoPortsFound();
    std::unique_ptr<platform::SerialDevice> holder;
    // Opening COM3's near side first leaves it held by another user; it is still listed, marked as
    // in use.
    ASSERT_EQ(com3_->Open(platform::LineSide::kNear, holder), platform::kDeviceOk);
    // A pseudo-terminal is opened, granted and unlocked, and its device path is mapped to COM5.
    const int pty = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(pty, 0);
    ASSERT_EQ(grantpt(pty), 0);
    ASSERT_EQ(unlockpt(pty), 0);
    const std::string ptyPath = ptsname(pty);
    // COM4 points at a device path that does not exist, so it is left out of the list.
    MapPorts({{2, "virtual:shell-com2"}, {3, "virtual:shell-com3"}, {4, "/dev/no-such-tty"}, {5, ptyPath}});
    OpenDialog();
    EXPECT_EQ(window_->PortNames(), (std::vector<std::string>{"COM2", "COM3", "COM5"}));
    std::vector<std::string> ports = window_->EventsStartingWith("port ");
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0], "port 0 COM2 simulated system");
    // rfind at position 0 checks only the prefix, since the text after "(in use" is not fixed.
    EXPECT_EQ(ports[1].rfind("port 1 COM3 simulated system (in use", 0), 0u) << ports[1];
    EXPECT_EQ(ports[2], "port 2 COM5 pseudo-terminal (" + ptyPath + ")");
    close(pty);
}

TEST_F(ShellTest, ExitStoresTheShownEntryEscapeTheCurrentPort) {
    struct Case {
        const char* name;
        int configuredPort;
        int pick;  // entry the operator picks, -1 for none
        const char* exitStores;
        const char* escapeStores;
    };
    // Exit stores the entry the list shows, Escape the port in use. With COM7 configured but not
    // found, the list shows its first entry, COM2, so Exit stores 1 and Escape keeps 6. With COM1
    // not found, nothing is shown, and both store 0. After a pick of entry 1 (COM3), both store 2.
    const Case cases[] = {
        {"configured port not found", 6, -1, "1\r\n/x\r\n", "6\r\n/x\r\n"},
        {"configured COM1 not found", 0, -1, "0\r\n/x\r\n", "0\r\n/x\r\n"},
        {"entry picked", 6, 1, "2\r\n/x\r\n", "2\r\n/x\r\n"},
    };
    TwoPortsFound();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool exit : {true, false}) {
            Configure(c.configuredPort, "/x");
            dialog_.reset();
            window_ = std::make_unique<ScriptedWindow>();
            OpenDialog();
            if (c.pick >= 0) {
                window_->SelectPort(c.pick);
                // OnPortChanged takes the picked entry's port as the one Connect uses.
                dialog_->OnPortChanged();
            }
            // A handler reads the window back on the way (no selection shown
            // must not lose the entry it points at).
            dialog_->OnConnect();
            if (exit) {
                dialog_->OnOK();
                EXPECT_EQ(window_->EndResult(), IDOK);
                EXPECT_EQ(StoredConfiguration(), c.exitStores);
            } else {
                dialog_->OnCancel();
                EXPECT_EQ(window_->EndResult(), IDCANCEL);
                EXPECT_EQ(StoredConfiguration(), c.escapeStores);
            }
        }
    }
}

TEST_F(ShellTest, ExitAndEscapeRefuseWhileADownloadRuns) {
    Configure(0, "/x");
    OpenDialog();
    // The file is removed after opening, so any write at exit would show up in the check below.
    std::filesystem::remove(dialogConfigPath());
    state_.transferState = TRANSFER_RUNNING;
    // While a download runs, Exit is refused silently, while Escape says a transfer is in
    // progress. Neither closes the window or writes the configuration.
    dialog_->OnOK();
    EXPECT_EQ(window_->EndResult(), 0);
    EXPECT_TRUE(window_->Messages().empty());
    dialog_->OnCancel();
    EXPECT_EQ(window_->EndResult(), 0);
    EXPECT_EQ(window_->Messages(), std::vector<std::string>{kTextTransferInProgress});
    EXPECT_FALSE(std::filesystem::exists(dialogConfigPath()));
    state_.transferState = TRANSFER_ENDED;
}

TEST_F(ShellTest, ALongFileNameIsShownShortenedAndLetsExitClose) {
    OpenDialog();
    state_.connectedOk = 1;
    state_.systemType = "RQ1600";
    // 74 bytes, with a two-byte character where a plain cut would split it.
    std::string name = std::string(16, 'n') + "\xc3\xa9" + std::string(52, 'm') + ".bin";
    std::vector<uint8_t> image = BuildUpdateImage(RqModel::Rq1600, "V1", kUpdateMinSize, 3);
    std::ofstream(home_ / name, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                      static_cast<std::streamsize>(image.size()));
    window_->Choose((home_ / name).string());
    dialog_->OnRead();
    EXPECT_EQ(window_->FieldText(FIELD_FILE_NAME), "..." + std::string(52, 'm') + ".bin");
    EXPECT_EQ(state_.updateFileName, name);
    EXPECT_EQ(state_.fileOk, 1);

    // The full name is kept in updateFileName while only the shortened one is shown, so Exit finds
    // no over-length field and closes.
    dialog_->OnOK();
    EXPECT_TRUE(window_->Messages().empty());
    EXPECT_EQ(window_->EndResult(), IDOK);
}

TEST(FitToLength, KeepsWhatFitsAndShowsTheEndOfALongerText) {
    EXPECT_EQ(FitToLength("short.bin", 60), "short.bin");
    EXPECT_EQ(FitToLength(std::string(60, 'x'), 60), std::string(60, 'x'));
    // The tail keeps the limit minus the three dots: 8 - 3 = 5 bytes, "fghij".
    EXPECT_EQ(FitToLength("abcdefghij", 8), "...fghij");
    // The cut moves past a character's continuation bytes instead of splitting it.
    EXPECT_EQ(FitToLength("abcd\xc3\xa9" "fgh", 7), "...fgh");
    // A limit too small for the dots gives the text's first characters instead.
    EXPECT_EQ(FitToLength("abcdef", 2), "ab");
}

TEST_F(ShellTest, ButtonPicturesFollowTheFlags) {
    struct Row {
        const char* name;
        int initialLook, connectedOk, fileOk, downloadStarted, linkOpen;
        PictureId read, start;  // Connect and Exit never change here
    };
    // The initial look greys Read and Start whatever the other flags. Start is active only with an
    // open link together with a file or a started download.
    const Row rows[] = {
        {"initial look wins", 1, 1, 1, 1, 1, PICTURE_READ_GREY, PICTURE_START_GREY},
        {"nothing done", 0, 0, 0, 0, 0, PICTURE_READ_GREY, PICTURE_START_GREY},
        {"connected only", 0, 1, 0, 0, 1, PICTURE_READ, PICTURE_START_GREY},
        {"file only", 0, 0, 1, 0, 0, PICTURE_READ, PICTURE_START_GREY},
        {"link and file", 0, 1, 1, 0, 1, PICTURE_READ, PICTURE_START},
        {"link, connected, started", 0, 1, 0, 1, 1, PICTURE_READ, PICTURE_START},
        {"connected and file, link gone", 0, 1, 1, 1, 0, PICTURE_READ, PICTURE_START_GREY},
    };
    OpenDialog();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every picture is reset, so that a row that leaves one alone shows.
        for (ButtonId button : kAllButtons) window_->SetPicture(button, PICTURE_STOP);
        state_.initialLook = row.initialLook;
        state_.connectedOk = row.connectedOk;
        state_.fileOk = row.fileOk;
        state_.downloadStarted = row.downloadStarted;
        state_.linkOpen = row.linkOpen;
        // ShowButtons sets the pictures from the flags alone.
        dialog_->ShowButtons();
        EXPECT_EQ(window_->Picture(BUTTON_CONNECT), PICTURE_CONNECT);
        EXPECT_EQ(window_->Picture(BUTTON_READ), row.read);
        EXPECT_EQ(window_->Picture(BUTTON_START), row.start);
        EXPECT_EQ(window_->Picture(BUTTON_EXIT), PICTURE_EXIT);
    }
    // No row matches (started without a link, no file): the pictures stay.
    for (ButtonId button : kAllButtons) window_->SetPicture(button, PICTURE_STOP);
    state_.initialLook = 0;
    state_.connectedOk = 0;
    state_.fileOk = 0;
    state_.downloadStarted = 1;
    state_.linkOpen = 0;
    dialog_->ShowButtons();
    for (ButtonId button : kAllButtons) EXPECT_EQ(window_->Picture(button), PICTURE_STOP) << ButtonLabel(button);
}

TEST_F(ShellTest, AFieldOverItsLengthIsReportedAndKeepsTheWindowOpen) {
    for (FieldId field : kAllFields) {
        // Each field is filled to its limit, which passes, and to one character more, which is
        // refused.
        const int limit = FieldMaxLength(field);
        for (int length : {limit, limit + 1}) {
            SCOPED_TRACE(std::string(FieldLabel(field)) + " " + std::to_string(length));
            std::filesystem::remove(dialogConfigPath());
            dialog_.reset();
            window_ = std::make_unique<ScriptedWindow>();
            OpenDialog();
            dialog_->SetField(field, std::string(length, 'x'));
            dialog_->OnOK();
            // The configuration is written before the fields are read back.
            EXPECT_TRUE(std::filesystem::exists(dialogConfigPath()));
            if (length == limit) {
                EXPECT_TRUE(window_->Messages().empty());
                EXPECT_EQ(window_->EndResult(), IDOK);
                continue;
            }
            const std::string message = "Please enter no more than " + std::to_string(limit) + " characters.";
            // The warning box has only an OK button, and the window stays open.
            EXPECT_EQ(window_->EventsStartingWith("box "),
                      std::vector<std::string>{"box ok warning: " + message + " -> ok"});
            EXPECT_EQ(window_->EndResult(), 0);
            // Other handlers report it and go on; Escape closes all the same.
            window_->ClearEvents();
            // Read reports the same over-length message instead of going on.
            dialog_->OnRead();
            EXPECT_EQ(window_->Messages(), std::vector<std::string>{message});
            dialog_->OnCancel();
            // Escape closes the window even with the field over its length.
            EXPECT_EQ(window_->EndResult(), IDCANCEL);
        }
    }
}

}  // namespace
