#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/xfer/TempDirectory.h"
#include "xfer/Win32FileEngine.h"

namespace {

class FileAccess : public testing::Test {
protected:
    TempDirectory dir;
    Win32FileEngine engine;

    // Whether the open file takes a byte; whether it gives one back from the
    // start.
    bool CanWrite() { return engine.PutChar('!') == 1; }
    bool CanRead() {
        uint8_t byte = 0;
        engine.Seek(0, SEEK_FROM_START);
        return engine.GetChar(&byte) == 1;
    }
};

// What each mode does to a file that exists (with 5 bytes) or does not.
struct ModeCase {
    const char* mode;
    bool exists;
    long sizeAfterOpen;  // every mode creates a missing file
    int positionAfterOpen;
    bool reads;
    bool writes;
};

const ModeCase kModes[] = {
    {"rb", true, 5, 0, true, false},
    {"rb", false, 0, 0, false, false},  // a missing file is created empty
    {"wb", true, 0, 0, false, true},    // truncated
    {"wb", false, 0, 0, false, true},
    {"ab", true, 5, 5, true, true},     // positioned at the end
    {"ab", false, 0, 0, false, true},
    {"a", true, 5, 0, true, true},      // only exactly "ab" moves to the end
    {"r+w", true, 5, 0, true, true},    // "w" with "r": read and write, kept
    {"", true, 5, 0, false, true},      // no letter: write, kept
    {"", false, 0, 0, false, true},
};

TEST_F(FileAccess, OpenModes) {
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(std::string("mode \"") + c.mode + (c.exists ? "\" on an existing file" : "\" on a missing file"));
        std::string path = dir / "file.bin";
        std::filesystem::remove(path);
        if (c.exists) {
            dir.MakeFile("file.bin", "12345");
        }
        ASSERT_EQ(engine.Open(path.c_str(), c.mode), 0);
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(static_cast<long>(std::filesystem::file_size(path)), c.sizeAfterOpen);
        EXPECT_EQ(engine.Tell(), c.positionAfterOpen);
        EXPECT_EQ(CanRead(), c.reads && c.exists);
        EXPECT_EQ(CanWrite(), c.writes);
        EXPECT_EQ(engine.Close(), 0);
    }
}

TEST_F(FileAccess, ReadWriteSeekTell) {
    std::string path = dir / "data.bin";
    ASSERT_EQ(engine.Open(path.c_str(), "wb"), 0);
    EXPECT_EQ(engine.Write("0123456789", 10), 10);
    EXPECT_EQ(engine.Seek(2, SEEK_FROM_START), 0);
    EXPECT_EQ(engine.Tell(), 2);
    EXPECT_EQ(engine.Seek(3, SEEK_FROM_CURRENT), 0);
    EXPECT_EQ(engine.Tell(), 5);
    EXPECT_EQ(engine.Seek(-1, SEEK_FROM_END), 0);
    EXPECT_EQ(engine.Tell(), 9);
    EXPECT_EQ(engine.Seek(-20, SEEK_FROM_CURRENT), FENG_SEEK_FAILED);
    EXPECT_EQ(engine.Seek(0, 3), FENG_SEEK_FAILED);
    EXPECT_NE(engine.Flush(), 0);
    EXPECT_EQ(engine.Close(), 0);

    ASSERT_EQ(engine.Open(path.c_str(), "rb"), 0);
    char block[16] = {};
    EXPECT_EQ(engine.Read(block, 4), 4);
    EXPECT_EQ(std::string(block, 4), "0123");
    EXPECT_EQ(engine.Read(block, 16), 6);  // a short count at the end of the file
    uint8_t byte = 0;
    EXPECT_EQ(engine.GetChar(&byte), 0);
    EXPECT_EQ(engine.Write("x", 1), 0);  // opened for reading only
    EXPECT_EQ(engine.Close(), 0);
    EXPECT_EQ(dir.Content("data.bin"), "0123456789");
}

TEST_F(FileAccess, OperationsThatNeedAnOpenFile) {
    EXPECT_EQ(engine.Close(), FENG_INVALID_POINTER);
    EXPECT_EQ(engine.Seek(0, SEEK_FROM_START), FENG_INVALID_POINTER);
    EXPECT_EQ(engine.Tell(), FENG_INVALID_POINTER);
    EXPECT_EQ(engine.ApplyTimeStamp(), FENG_INVALID_POINTER);
    EXPECT_EQ(engine.Write("x", 1), 0);
    uint8_t byte;
    EXPECT_EQ(engine.GetChar(&byte), 0);
    EXPECT_EQ(engine.Flush(), 0);

    std::string path = dir / "one.bin";
    ASSERT_EQ(engine.Open(path.c_str(), "wb"), 0);
    EXPECT_EQ(engine.Open(path.c_str(), "rb"), FENG_POINTER_NOT_NULL);
    EXPECT_EQ(engine.Close(), 0);
    EXPECT_EQ(engine.Close(), FENG_INVALID_POINTER);
}

// A failed open leaves nothing open and the engine ready for the next one.
TEST_F(FileAccess, OpenFailures) {
    dir.MakeDirectory("folder");
    EXPECT_EQ(engine.Open((dir / "folder").c_str(), "rb"), FENG_OPEN_FAILED);
    EXPECT_EQ(engine.Open((dir / "folder").c_str(), "wb"), FENG_OPEN_FAILED);
    EXPECT_EQ(engine.Open((dir / "no/such/dir.bin").c_str(), "wb"), FENG_OPEN_FAILED);
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
    EXPECT_EQ(engine.Open(nullptr, "rb"), FENG_OPEN_FAILED);
    EXPECT_EQ(engine.Close(), FENG_INVALID_POINTER);
    EXPECT_EQ(engine.Open((dir / "fine.bin").c_str(), "wb"), 0);
}

// A file is held without sharing: a second engine cannot open it (and "wb"
// does not truncate it) until the first one closes it.
TEST_F(FileAccess, OpenFileIsHeldExclusively) {
    dir.MakeFile("held.bin", "keep me");
    Win32FileEngine other;
    ASSERT_EQ(engine.Open((dir / "held.bin").c_str(), "rb"), 0);
    EXPECT_EQ(other.Open((dir / "held.bin").c_str(), "wb"), FENG_OPEN_FAILED);
    EXPECT_EQ(dir.Content("held.bin"), "keep me");
    EXPECT_EQ(engine.Close(), 0);
    EXPECT_EQ(other.Open((dir / "held.bin").c_str(), "wb"), 0);
}

// Restarting the walk releases a file that was left open.
TEST_F(FileAccess, SetFileSpecReleasesAForgottenFile) {
    std::string path = dir / "left.bin";
    ASSERT_EQ(engine.Open(path.c_str(), "wb"), 0);
    ASSERT_EQ(engine.SetFileSpec(path.c_str(), 0), 0);
    EXPECT_EQ(engine.Close(), FENG_INVALID_POINTER);
    Win32FileEngine other;
    EXPECT_EQ(other.Open(path.c_str(), "rb"), 0);
}

// Size and ReadTimeStamp lower-case the current name in place (the batch
// protocols announce it so), yet opening that name still reads the file the
// walk found, instead of creating an empty lower-case namesake.
TEST_F(FileAccess, LowerCasedNameStaysReachable) {
    dir.MakeFile("Updates/RQ26 V2.BIN", "image");
    std::string fileList = "\"" + (dir / "Updates/*.BIN") + "\"";
    ASSERT_EQ(engine.SetFileSpec(fileList.c_str(), 0), 0);
    ASSERT_EQ(engine.NextFile(), 1);
    const char* name = engine.FileName();
    EXPECT_EQ(engine.Size(), 5);
    EXPECT_EQ(engine.ReadTimeStamp(), 0);
    std::string lower = dir / "Updates/RQ26 V2.BIN";
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(engine.FileName(), name);  // the same buffer, changed in place
    EXPECT_EQ(std::string(name), lower);

    ASSERT_EQ(engine.Open(name, "rb"), 0);
    char block[8] = {};
    EXPECT_EQ(engine.Read(block, sizeof block), 5);
    EXPECT_EQ(engine.Close(), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "Updates"),
                            std::filesystem::directory_iterator()),
              1);
}

// Size is looked up once per file: it stays cached until ResetSize or until
// the walk moves to another file.
TEST_F(FileAccess, SizeIsCachedPerFile) {
    dir.MakeFile("a.bin", "123");
    dir.MakeFile("b.bin", "1234567");
    std::string fileList = (dir / "a.bin") + " " + (dir / "b.bin");
    ASSERT_EQ(engine.SetFileSpec(fileList.c_str(), 0), 0);
    ASSERT_EQ(engine.NextFile(), 1);
    EXPECT_EQ(engine.Size(), 3);
    dir.MakeFile("a.bin", "12345");
    EXPECT_EQ(engine.Size(), 3);
    engine.ResetSize();
    EXPECT_EQ(engine.Size(), 5);
    ASSERT_EQ(engine.NextFile(), 1);
    EXPECT_EQ(engine.Size(), 7);
    ASSERT_EQ(engine.NextFile(), 0);
}

TEST_F(FileAccess, StatusOfAVanishedFileIsAnError) {
    dir.MakeFile("gone.bin", "abc");
    std::string fileList = dir / "gone.bin";
    ASSERT_EQ(engine.SetFileSpec(fileList.c_str(), 0), 0);
    ASSERT_EQ(engine.NextFile(), 1);
    std::filesystem::remove(dir / "gone.bin");
    EXPECT_EQ(engine.Size(), FENG_OPEN_FAILED);
    EXPECT_EQ(engine.ReadTimeStamp(), FENG_OPEN_FAILED);
}

}  // namespace
