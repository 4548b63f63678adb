// The Read button: choosing an update file, checking it against the
// connected system, loading the loader image of the system's model.
#include "update/Messages.h"
#include "sim/UpdateImage.h"
#include "UpdateFixture.h"

namespace {

// Each test starts with the dialog already open. Connected sets the connect results directly, so
// no line traffic or simulated system is needed.
class ReadTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        OpenDialog();
    }

    // Pretends a Connect to `model` in the given mode succeeded.
    void Connected(const char* model, bool loadMode) {
        state_.connectedOk = 1;
        state_.systemType = model;
        state_.loadMode = loadMode ? 1 : 0;
    }

    // Writes `bytes` to `name` under the utility folder (folders made as
    // needed) and returns the full path.
    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        // home_ is the utility folder the fixture prepares, so files written here sit beside the
        // sample loader images.
        std::filesystem::path path = home_ / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    std::string UpdateFile(const std::string& name, RqModel model, const std::string& version = "V03.01.02") {
        return WriteFile(name, BuildUpdateImage(model, version, kUpdateMinSize + 3000, 7));
    }

    void Read(const std::string& path) {
        // Choose queues the answer the file chooser gives on its next opening; OnRead then opens
        // the chooser and reads the chosen file.
        window_->Choose(path);
        dialog_->OnRead();
    }
};

TEST_F(ReadTest, NothingHappensBeforeAConnect) {
    std::string file = UpdateFile("updates/a.bin", RqModel::Rq1600);
    Read(file);
    // No "choose" event means the chooser never opened, so no file data changed.
    EXPECT_TRUE(window_->EventsStartingWith("choose").empty());
    EXPECT_EQ(state_.fileOk, 0);
    EXPECT_EQ(state_.updateFilePath, "");
}

TEST_F(ReadTest, MatchingFileFillsTheFileGroup) {
    struct Case {
        const char* model;
        RqModel fileModel;
        const char* loader;
        const char* type;
        const char* version;
    };
    // Each row gives the connected model, the loader image Read loads for it, the type field with
    // its two trailing spaces, and the version as shown.
    const Case cases[] = {
        {"RQ1600", RqModel::Rq1600, "Rq16load.bin", "RQ1600  ", "V03.01.02"},
        // An RQ2600 file in normal mode drops two characters of its version.
        {"RQ2600", RqModel::Rq2600, "Rq26load.bin", "RQ2600  ", "03.01.02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Connected(c.model, false);
        std::string file = UpdateFile(std::string("updates/") + c.model + ".bin", c.fileModel);
        Read(file);
        EXPECT_TRUE(window_->Messages().empty());
        EXPECT_EQ(window_->FieldText(FIELD_FILE_NAME), std::string(c.model) + ".bin");
        EXPECT_EQ(window_->FieldText(FIELD_FILE_TYPE), c.type);
        EXPECT_EQ(window_->FieldText(FIELD_FILE_VERSION), c.version);
        EXPECT_EQ(state_.fileOk, 1);
        EXPECT_EQ(state_.fileModel, c.model);
        EXPECT_EQ(state_.updateFilePath, file);
        EXPECT_EQ(state_.updateFileSize, kUpdateMinSize + 3000);
        // In normal mode, the folder of the chosen file is remembered for the next chooser.
        EXPECT_EQ(state_.lastDirectory, (home_ / "updates").string());
        // The loader image is the model's sample file from the utility folder, loaded whole into
        // loaderImage.
        std::vector<uint8_t> loader = FileBytes(Sample(c.loader));
        EXPECT_EQ(state_.loaderLength, static_cast<int>(loader.size()));
        EXPECT_EQ(state_.loaderImage, loader);
        // After a good read, focus moves to Start and the Read button keeps its active picture.
        EXPECT_EQ(window_->EventsStartingWith("focus").back(), "focus Start");
        EXPECT_EQ(window_->Picture(BUTTON_READ), PICTURE_READ);
        // The events are cleared so that the second case's focus check sees only its own events.
        window_->ClearEvents();
    }
}

TEST_F(ReadTest, LoadModeShowsNineCharactersAndKeepsTheFolder) {
    Connected("RQ1600", true);
    state_.lastDirectory = "/remembered";
    // In load mode, the version "V03.01.02-BETA" shows only nine characters, and the remembered
    // folder is left as it was.
    Read(UpdateFile("load/rq1600.bin", RqModel::Rq1600, "V03.01.02-BETA"));
    EXPECT_EQ(window_->FieldText(FIELD_FILE_VERSION), "V03.01.02");
    EXPECT_EQ(state_.lastDirectory, "/remembered");
    EXPECT_EQ(state_.fileOk, 1);
}

TEST_F(ReadTest, InitialNameFollowsTheRememberedFolder) {
    Connected("RQ1600", false);
    const std::pair<std::string, std::string> cases[] = {
        {"/home/tech/updates", "/home/tech/updates/*.bin"},
        {"/", "/*.bin"},
        {"", "*.bin"},
        {"/a folder with blanks that is much longer than the sixty characters of old",
         "/a folder with blanks that is much longer than the sixty characters of old/*.bin"},
    };
    for (const auto& [folder, initial] : cases) {
        state_.lastDirectory = folder;
        window_->ClearEvents();
        // A cancelled chooser leaves the remembered folder untouched in every case.
        dialog_->OnRead();  // nothing queued: the dialog is cancelled
        EXPECT_EQ(window_->EventsStartingWith("choose"), std::vector<std::string>{"choose " + initial + " -> cancel"});
        EXPECT_EQ(state_.lastDirectory, folder);
    }
}

TEST_F(ReadTest, FileErrors) {
    struct Row {
        const char* name;
        const char* model;
        bool loadMode;
        std::string removeImage;
        std::string file;
        std::string message;
        int fileOk;
    };
    // A file of only 'x' bytes has no RQ type.
    std::string wrongType = WriteFile("bad/text.bin", std::vector<uint8_t>(kUpdateMinSize, 'x'));
    std::string nulType = WriteFile("bad/nul.bin", [] {
        std::vector<uint8_t> file = BuildUpdateImage(RqModel::Rq1600, "V1", kUpdateMinSize, 1);
        // Zeroing bytes 6 and 7 removes the two spaces after the model, so the type reads "RQ1600"
        // alone and fails the type check.
        file[6] = 0;
        file[7] = 0;
        return file;
    }());
    std::string empty = WriteFile("bad/empty.bin", {});
    std::string good1600 = UpdateFile("good/rq1600.bin", RqModel::Rq1600);
    // Loader messages end with this text, which names the folder searched.
    const std::string looked = ImageFolderExplanation(home_.string());
    // The missing-loader and open-failure rows refuse the file (fileOk 0), and open failures carry
    // the system's error text. A file that is not an RQ type is only reported, with a different
    // message in load mode, and still leaves fileOk at 1.
    const Row rows[] = {
        {"RQ1600 loader missing", "RQ1600", false, "Rq16load.bin", good1600,
         WithExplanation(kTextNoRq16Loader, looked), 0},
        {"RQ2600 loader missing", "RQ2600", false, "Rq26load.bin", good1600,
         WithExplanation(kTextNoRq26Loader, looked), 0},
        {"file cannot be opened", "RQ1600", false, "", (home_ / "missing.bin").string(),
         WithExplanation(kTextCannotOpenFile, (home_ / "missing.bin").string() + ": No such file or directory"), 0},
        {"a folder chosen", "RQ1600", false, "", (home_ / "bad").string(),
         WithExplanation(kTextCannotOpenFile, (home_ / "bad").string() + ": Is a directory"), 0},
        // Not an RQ type: reported, but no file error, so Start still is
        // offered and refuses by its own checks.
        {"not an RQ type, normal mode", "RQ1600", false, "", wrongType, kTextNotValidApplication, 1},
        {"not an RQ type, load mode", "RQ1600", true, "", wrongType, kTextNotValidFile, 1},
        {"model without its two spaces", "RQ1600", false, "", nulType, kTextNotValidApplication, 1},
        {"empty file", "RQ1600", false, "", empty, kTextNotValidApplication, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The sample files are rewritten for each row, since an earlier row may have removed a
        // loader.
        ASSERT_EQ(WriteSampleFiles(home_.string()), "");
        if (!row.removeImage.empty()) std::filesystem::remove(Sample(row.removeImage));
        Connected(row.model, row.loadMode);
        // fileIncompatible is cleared so that a refusal left by an earlier row cannot change this
        // row's result.
        state_.fileIncompatible = 0;
        window_->ClearEvents();
        Read(row.file);
        EXPECT_EQ(window_->Messages(), std::vector<std::string>{row.message});
        EXPECT_EQ(state_.fileOk, row.fileOk);
        // In every row, fileError is the complement of fileOk.
        EXPECT_EQ(state_.fileError, 1 - row.fileOk);
        // A depth of 0 shows that each wait cursor raised during Read was lowered again, on error
        // paths too.
        EXPECT_EQ(window_->WaitCursorDepth(), 0);
    }
}

TEST_F(ReadTest, LoaderImageTooLargeToSendWholeIsRefused) {
    Connected("RQ1600", false);
    const std::vector<uint8_t> loader = FileBytes(Sample("Rq16load.bin"));
    struct Row {
        std::size_t size;
        bool refused;
    };
    // The limit is exact: a loader of 1000000 bytes is accepted, and one of 1000001 is refused.
    for (const Row& row : {Row{1000000, false}, Row{1000001, true}}) {
        SCOPED_TRACE(row.size);
        std::vector<uint8_t> image(row.size, 0x55);
        // The real loader bytes come first, padded with 0x55 up to the row's size.
        std::copy(loader.begin(), loader.end(), image.begin());
        // This overwrites the sample loader in the utility folder, which the next Read loads.
        WriteFile("Rq16load.bin", image);
        window_->ClearEvents();
        Read(UpdateFile("updates/rq1600.bin", RqModel::Rq1600));
        if (row.refused) {
            EXPECT_EQ(window_->Messages(),
                      std::vector<std::string>{"Unable to use Rq16load.bin: it holds more than 1000000 bytes, and a "
                                               "loader image is sent whole or not at all.\n\n" +
                                               ImageFolderExplanation(home_.string())});
            EXPECT_EQ(state_.fileOk, 0);
        } else {
            EXPECT_TRUE(window_->Messages().empty());
            EXPECT_EQ(state_.loaderImage, image);
            EXPECT_EQ(state_.fileOk, 1);
        }
    }
}

// An RQ1600 file is read while an RQ2600 system is connected.
TEST_F(ReadTest, IncompatibleFileEmptiesTheFileGroupAndStaysRefused) {
    Connected("RQ2600", false);
    Read(UpdateFile("updates/rq1600.bin", RqModel::Rq1600));
    EXPECT_EQ(window_->Messages(), std::vector<std::string>{kTextFileIncompatible});
    EXPECT_EQ(window_->FieldText(FIELD_FILE_NAME), "");
    EXPECT_EQ(window_->FieldText(FIELD_FILE_TYPE), "");
    EXPECT_EQ(window_->FieldText(FIELD_FILE_VERSION), "");
    EXPECT_EQ(state_.fileType, "");
    EXPECT_EQ(state_.fileIncompatible, 1);
    EXPECT_EQ(state_.fileOk, 0);
    // Start stays grey while the file is refused.
    EXPECT_EQ(window_->Picture(BUTTON_START), PICTURE_START_GREY);

    // A cancelled dialog changes no file data and keeps the refusal.
    dialog_->OnRead();
    EXPECT_EQ(state_.fileOk, 0);
    EXPECT_EQ(window_->FieldText(FIELD_FILE_NAME), "");

    // A matching file clears it.
    Read(UpdateFile("updates/rq2600.bin", RqModel::Rq2600));
    EXPECT_EQ(state_.fileIncompatible, 0);
    EXPECT_EQ(state_.fileOk, 1);
}

TEST_F(ReadTest, CancelledDialogStillOffersStartAfterAGoodRead) {
    Connected("RQ1600", false);
    Read(UpdateFile("updates/rq1600.bin", RqModel::Rq1600));
    ASSERT_EQ(state_.fileOk, 1);
    // A cancel after a good read keeps the file, so Start is still offered.
    dialog_->OnRead();
    EXPECT_EQ(state_.fileOk, 1);
    EXPECT_EQ(window_->FieldText(FIELD_FILE_NAME), "rq1600.bin");
}

}  // namespace
