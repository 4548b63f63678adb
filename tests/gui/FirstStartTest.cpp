// The first start of an installed utility fills a missing utility folder with
// the shipped images, and never touches one that exists.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gui/FirstStart.h"

namespace fs = std::filesystem;

namespace {

// An installation: bin/ for the program, share/rqflash/samples with images.
struct Installation {
    // Members are initialised in declaration order, so root must stay first: bin and samples are
    // built from its path. Everything below root is removed with the object, so each test gets a
    // fresh tree.
    QTemporaryDir root;
    std::string bin = root.path().toStdString() + "/bin";
    std::string samples = root.path().toStdString() + "/share/rqflash/samples";
    Installation() {
        fs::create_directories(bin);
        fs::create_directories(samples);
        // Each file holds its own name as text, so a copy can be traced to its source by reading
        // one word. rq2600-small.bin sits beside the three images to show that only those three
        // are copied.
        for (const char* name : {"Rq16boot.bin", "Rq16load.bin", "Rq26load.bin", "rq2600-small.bin"})
            std::ofstream(samples + "/" + name) << name;
    }
};

}  // namespace

TEST(FirstStart, MissingFolderIsMadeAndGivenTheThreeImages) {
    Installation installed;
    // None of the folder's parents exist yet, so the call must create the whole path. An empty
    // returned string means nothing was reported.
    const std::string folder = installed.root.path().toStdString() + "/home/.config/orvane/rq-update-utility";
    EXPECT_EQ(FillUtilityFolderOnFirstStart(folder, installed.bin), "");
    for (const char* name : {"Rq16boot.bin", "Rq16load.bin", "Rq26load.bin"}) {
        std::ifstream in(folder + "/" + name);
        std::string text;
        in >> text;
        EXPECT_EQ(text, name);
    }
    EXPECT_FALSE(fs::exists(folder + "/rq2600-small.bin"));  // update files stay with the samples
}

TEST(FirstStart, ExistingFolderAndMissingSamplesAreLeftAlone) {
    Installation installed;
    const std::string folder = installed.root.path().toStdString() + "/utility";
    // The folder exists, though empty, so the call must copy nothing into it and report nothing.
    fs::create_directories(folder);
    EXPECT_EQ(FillUtilityFolderOnFirstStart(folder, installed.bin), "");
    EXPECT_TRUE(fs::is_empty(folder));

    const std::string other = installed.root.path().toStdString() + "/other";
    // This bin has no installation around it, so no samples are found: nothing is reported and no
    // folder is made.
    EXPECT_EQ(FillUtilityFolderOnFirstStart(other, installed.root.path().toStdString() + "/nowhere/bin"), "");
    EXPECT_FALSE(fs::exists(other));
}

TEST(FirstStart, IncompleteInstallationIsReported) {
    Installation installed;
    // With one image missing, the returned message names the missing file.
    fs::remove(installed.samples + "/Rq26load.bin");
    const std::string folder = installed.root.path().toStdString() + "/utility";
    EXPECT_NE(FillUtilityFolderOnFirstStart(folder, installed.bin).find("Rq26load.bin"), std::string::npos);
}

TEST(FirstStart, SampleFilesAreFoundInstalledOrBesideTheBuildsPrograms) {
    Installation installed;
    // SamplesFolder returns a canonical path, so the expected path is made canonical as well. From
    // bin it finds share/rqflash/samples beside it.
    EXPECT_EQ(SamplesFolder(installed.bin), fs::canonical(installed.samples).string());
    // A build: build/gui/rqflash/rqflash with the samples in build/samples.
    const std::string build = installed.root.path().toStdString() + "/build";
    fs::create_directories(build + "/gui/rqflash");
    // The build layout is recognised only once build/samples exists; until then the result is
    // empty.
    EXPECT_EQ(SamplesFolder(build + "/gui/rqflash"), "");
    fs::create_directories(build + "/samples");
    EXPECT_EQ(SamplesFolder(build + "/gui/rqflash"), fs::canonical(build + "/samples").string());
}
