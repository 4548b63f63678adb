#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/xfer/TempDirectory.h"
#include "xfer/Win32FileEngine.h"

namespace {

// Every name the walk yields, until it answers 0 (at most `limit` names, so a
// walk that never ends fails instead of hanging).
std::vector<std::string> Walk(FileEngine& engine, size_t limit = 1000) {
    std::vector<std::string> names;
    while (names.size() < limit && engine.NextFile() == 1) {
        names.push_back(engine.FileName());
    }
    return names;
}

std::vector<std::string> WalkFiles(const std::string& fileList, int recurse = 0) {
    Win32FileEngine engine;
    EXPECT_EQ(engine.SetFileSpec(fileList.c_str(), recurse), 0);
    return Walk(engine);
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class FileWalk : public testing::Test {
protected:
    TempDirectory dir;
    std::string Path(const std::string& relative) const { return dir / relative; }
};

// Two plain names separated by a comma and a blank, then a semicolon and a
// pattern; a name that matches nothing in between does not stop the walk.
TEST_F(FileWalk, ListOfNamesAndPatterns) {
    dir.MakeFile("one.bin");
    dir.MakeFile("two.bin");
    dir.MakeFile("a.txt");
    dir.MakeFile("b.txt");
    std::string fileList = Path("one.bin") + ", " + Path("missing.bin") + " " + Path("two.bin") + ";" +
                       Path("*.txt");
    Win32FileEngine engine;
    ASSERT_EQ(engine.SetFileSpec(fileList.c_str(), 0), 0);
    std::vector<std::string> names = Walk(engine);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], Path("one.bin"));
    EXPECT_EQ(names[1], Path("two.bin"));
    EXPECT_EQ(Sorted({names[2], names[3]}), Sorted({Path("a.txt"), Path("b.txt")}));
    EXPECT_EQ(engine.NextFile(), 0);  // stays exhausted

    // A null file list walks the same text again from its start.
    ASSERT_EQ(engine.SetFileSpec(nullptr, 0), 0);
    EXPECT_EQ(Walk(engine), names);
}

// Directories never come out as files, whether they match the pattern or
// not, and they do not end the listing of the files beside them.
TEST_F(FileWalk, DirectoriesAreNotFiles) {
    dir.MakeFile("a.bin");
    dir.MakeDirectory("folder.bin");
    dir.MakeFile("z.bin");
    EXPECT_EQ(Sorted(WalkFiles(Path("*.bin"))), Sorted({Path("a.bin"), Path("z.bin")}));
    EXPECT_EQ(WalkFiles(Path("folder.bin")), std::vector<std::string>{});
    EXPECT_EQ(Sorted(WalkFiles(Path("*.*"))), Sorted({Path("a.bin"), Path("z.bin")}));
}

// With recursion every matching file comes once; the files of a directory
// come before those of its subdirectories, and each subtree is walked whole
// before the next one starts.
TEST_F(FileWalk, RecursionIsDepthFirstWithFilesFirst) {
    const std::vector<std::string> files = {"a.bin",           "b.bin",      "sub1/c.bin",
                                            "sub1/deep/d.bin", "sub1/e.bin", "sub2/f.bin",
                                            "sub2/x/y/g.bin"};
    for (const std::string& f : files) {
        dir.MakeFile(f);
    }
    dir.MakeFile("sub1/skip.txt");
    dir.MakeDirectory("empty");
    std::vector<std::string> names = WalkFiles(Path("*.bin"), 1);
    std::vector<std::string> expected;
    for (const std::string& f : files) {
        expected.push_back(Path(f));
    }
    ASSERT_EQ(Sorted(names), Sorted(expected));

    auto directoryOf = [](const std::string& p) { return p.substr(0, p.rfind('/') + 1); };
    for (size_t i = 0; i < names.size(); ++i) {
        for (size_t j = i + 1; j < names.size(); ++j) {
            // A later name never lies in a directory above an earlier one's.
            std::string earlier = directoryOf(names[i]), later = directoryOf(names[j]);
            EXPECT_FALSE(earlier.size() > later.size() && earlier.starts_with(later))
                << names[j] << " came after " << names[i];
        }
    }
    // Subtrees are contiguous: once the walk leaves sub1, it does not return.
    for (const char* subtree : {"sub1/", "sub2/"}) {
        std::vector<size_t> at;
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i].starts_with(Path(subtree))) {
                at.push_back(i);
            }
        }
        ASSERT_FALSE(at.empty());
        EXPECT_EQ(at.back() - at.front() + 1, at.size()) << subtree;
    }
}

TEST_F(FileWalk, WithoutRecursionOnlyTheItemsDirectory) {
    dir.MakeFile("top.bin");
    dir.MakeFile("sub/below.bin");
    EXPECT_EQ(WalkFiles(Path("*.bin"), 0), std::vector<std::string>{Path("top.bin")});
}

// Nine levels below the item's directory are entered, the tenth is not.
TEST_F(FileWalk, RecursionStopsNineLevelsDown) {
    std::string relative;
    dir.MakeFile("f.bin");
    for (int level = 1; level <= 11; ++level) {
        relative += "l" + std::to_string(level) + "/";
        dir.MakeFile(relative + "f.bin");
    }
    std::vector<std::string> names = WalkFiles(Path("f.bin"), 1);
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.back(), Path("l1/l2/l3/l4/l5/l6/l7/l8/l9/f.bin"));
}

// A link to a file is a file; a link to a directory is never entered, so a
// link back up cannot make the walk loop or repeat itself.
TEST_F(FileWalk, LinksLeadToFilesButNotIntoDirectories) {
    dir.MakeFile("real.bin");
    dir.MakeFile("sub/inner.bin");
    std::filesystem::create_symlink(Path("real.bin"), Path("alias.bin"));
    std::filesystem::create_directory_symlink(Path(""), Path("sub/loop"));
    std::filesystem::create_symlink(Path("nowhere.bin"), Path("dangling.bin"));
    EXPECT_EQ(Sorted(WalkFiles(Path("*.bin"), 1)),
              Sorted({Path("alias.bin"), Path("real.bin"), Path("sub/inner.bin")}));
}

// An item without a directory part is looked for in the current directory,
// and the name found carries no directory either.
TEST_F(FileWalk, RelativeItemsUseTheCurrentDirectory) {
    dir.MakeFile("here.bin");
    dir.MakeFile("sub/there.bin");
    std::string previous = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    std::vector<std::string> names = WalkFiles("here.bin, sub/*.bin");
    std::vector<std::string> recursive = WalkFiles("*.bin", 1);
    ASSERT_EQ(chdir(previous.c_str()), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"here.bin", "sub/there.bin"}));
    EXPECT_EQ(recursive, (std::vector<std::string>{"here.bin", "sub/there.bin"}));
}

// Paths with blanks are common here: a quoted item keeps its blanks, commas
// and semicolons, a doubled quote inside stands for one, and quotes may
// cover part of an item. Unquoted, the blank still separates two items.
TEST_F(FileWalk, QuotedItemsHoldBlanksAndSeparators) {
    dir.MakeFile("my files/update v2.bin", "data");
    dir.MakeFile("my files/a;b,c.bin");
    dir.MakeFile("say \"hi\".bin");
    EXPECT_EQ(WalkFiles("\"" + Path("my files/update v2.bin") + "\""),
              std::vector<std::string>{Path("my files/update v2.bin")});
    EXPECT_EQ(WalkFiles("\"" + Path("my files/a;b,c.bin") + "\""),
              std::vector<std::string>{Path("my files/a;b,c.bin")});
    EXPECT_EQ(WalkFiles("\"" + Path("say \"\"hi\"\".bin") + "\""),
              std::vector<std::string>{Path("say \"hi\".bin")});
    EXPECT_EQ(Sorted(WalkFiles("\"" + Path("my files") + "\"/*.bin")),
              Sorted({Path("my files/update v2.bin"), Path("my files/a;b,c.bin")}));
    EXPECT_EQ(WalkFiles(Path("my files/update v2.bin")), std::vector<std::string>{});
    // What callers use to pass such a path on.
    for (const char* name : {"my files/update v2.bin", "my files/a;b,c.bin", "say \"hi\".bin"}) {
        EXPECT_EQ(WalkFiles(QuotedFileListItem(Path(name))), std::vector<std::string>{Path(name)});
    }
}

// Items that name no file pattern ("dir/", an empty quoted item) are passed
// over instead of ending the list early.
TEST_F(FileWalk, ItemsWithoutAPatternDoNotEndTheList) {
    dir.MakeFile("last.bin");
    EXPECT_EQ(WalkFiles(Path("") + " \"\" " + Path("last.bin")), std::vector<std::string>{Path("last.bin")});
    EXPECT_EQ(WalkFiles(" ,; "), std::vector<std::string>{});
    EXPECT_EQ(WalkFiles(""), std::vector<std::string>{});
}

// With existsOnly each call consumes one item and only tests that it exists.
TEST_F(FileWalk, ExistsOnlyTestsOneItemPerCall) {
    dir.MakeFile("a.bin");
    dir.MakeDirectory("folder");
    Win32FileEngine engine;
    engine.SetExistsOnly(1);
    std::string fileList = Path("a.bin") + " " + Path("missing.bin") + " " + Path("*.bin") + " " + Path("folder");
    ASSERT_EQ(engine.SetFileSpec(fileList.c_str(), 0), 0);
    EXPECT_EQ(engine.NextFile(), 1);
    EXPECT_STREQ(engine.FileName(), Path("a.bin").c_str());
    EXPECT_EQ(engine.NextFile(), 0);
    EXPECT_STREQ(engine.FileName(), Path("missing.bin").c_str());
    EXPECT_EQ(engine.NextFile(), 0);  // a pattern is a name here, and no file has it
    EXPECT_EQ(engine.NextFile(), 1);
    EXPECT_EQ(engine.NextFile(), 0);  // end of the list
}

// A batch sender interleaves each file's use with the walk; restarting with
// SetFileSpec in the middle of a recursive walk starts over cleanly.
TEST_F(FileWalk, RestartInTheMiddleOfAWalk) {
    dir.MakeFile("a/1.bin");
    dir.MakeFile("a/b/2.bin");
    dir.MakeFile("a/b/c/3.bin");
    Win32FileEngine engine;
    std::string fileList = Path("*.bin");
    ASSERT_EQ(engine.SetFileSpec(fileList.c_str(), 1), 0);
    ASSERT_EQ(engine.NextFile(), 1);
    ASSERT_EQ(engine.NextFile(), 1);
    ASSERT_EQ(engine.SetFileSpec(fileList.c_str(), 1), 0);
    EXPECT_STREQ(engine.FileName(), "");
    EXPECT_EQ(Walk(engine),
              (std::vector<std::string>{Path("a/1.bin"), Path("a/b/2.bin"), Path("a/b/c/3.bin")}));
}

TEST(FileWalkWithoutSpec, NextFileBeforeSetFileSpecFindsNothing) {
    Win32FileEngine engine;
    engine.NextSpec();
    EXPECT_EQ(engine.NextFile(), 0);
    platform::DirectoryEntry entry;
    EXPECT_EQ(engine.FindFirst("/", entry, FIND_ANY_ENTRY), 0);
    EXPECT_EQ(engine.FindNext(), 0);
}

}  // namespace
