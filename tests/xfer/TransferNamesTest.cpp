// Names that cross the line: StripPath, and SafeReceivedName against names a
// hostile or careless sender may announce.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TempDirectory.h"
#include "xfer/TransferNames.h"

namespace {

using namespace std::string_literals;

// A colon after the last slash stays part of the name, and a trailing separator leaves an empty
// result.
TEST(StripPathTest, KeepsTheLastComponent) {
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"C:\\DIR\\SUB\\FILE.BIN", "FILE.BIN"},
        {"A:FILE.BIN", "FILE.BIN"},
        {"dir/sub/file.bin", "file.bin"},
        {"/etc/passwd", "passwd"},
        {"c:/dir\\mixed/file", "file"},
        {"dir/with:colon", "with:colon"},
        {"file.bin", "file.bin"},
        {"C:\\DIR\\", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(StripPath(c.name), c.expected) << c.name;
    }
}

// One announced name and the two results expected for it.
struct HostileName {
    const char* label;
    std::string received;
    std::string stripped;  // with strip path on; "" refused
    std::string kept;      // with strip path off; "" refused
};

// Across the rows, parent components are dropped rather than resolved, and empty and "."
// components vanish. Backslashes count as separators and drive prefixes are removed. Control
// characters, NUL and DEL become '_'. A NUL does not end the name, so the text after it is still
// cleaned; the s suffix is what keeps the embedded NUL in the std::string.
const HostileName kHostileNames[] = {
    {"plain", "file.bin", "file.bin", "file.bin"},
    {"subfolders", "dir/sub/file.bin", "file.bin", "dir/sub/file.bin"},
    {"absolute", "/etc/passwd", "passwd", "etc/passwd"},
    {"parent", "../x", "x", "x"},
    {"parent twice", "../../x", "x", "x"},
    {"parents inside", "a/../../b", "b", "a/b"},
    {"only parent", "..", "", ""},
    {"only current", ".", "", ""},
    {"ends in parent", "dir/..", "", "dir"},
    {"empty", "", "", ""},
    {"only a separator", "/", "", ""},
    {"empty components", "a//b///c", "c", "a/b/c"},
    {"trailing separator", "dir/", "", "dir"},
    {"control characters", "x\x01y\x1b[2J\x7f", "x_y_[2J_", "x_y_[2J_"},
    {"NUL inside", "a\0b"s, "a_b", "a_b"},
    {"NUL hiding a path", "a\0/../../etc/x"s, "x", "a_/etc/x"},
    {"Windows path", "C:\\DIR\\FILE.BIN", "FILE.BIN", "DIR/FILE.BIN"},
    {"drive relative", "C:FILE.BIN", "FILE.BIN", "FILE.BIN"},
    {"Windows parents", "..\\..\\windows\\x", "x", "windows/x"},
    {"network share", "\\\\server\\share\\f", "f", "server/share/f"},
    {"drive and parents", "d:/../../x", "x", "x"},
    {"home", "~/.profile", ".profile", "~/.profile"},
    {"dots that are a name", "...", "...", "..."},
};

// Names the case in test listings.
void PrintTo(const HostileName& tested, std::ostream* out) { *out << tested.label; }

class SafeReceivedNameTest : public testing::TestWithParam<HostileName> {};

// The exact expectations come first, then a property that must hold for every row whatever those
// expectations say.
TEST_P(SafeReceivedNameTest, StaysInsideTheReceiveFolder) {
    const HostileName& c = GetParam();
    EXPECT_EQ(SafeReceivedName(c.received, true), c.stripped);
    EXPECT_EQ(SafeReceivedName(c.received, false), c.kept);

    // Whatever the expected names say, no result may lead out of the folder
    // or carry a control character.
    TempDirectory dir;
    // The folder is made canonical so it compares with weakly_canonical output below, which
    // resolves links as well.
    const auto folder = std::filesystem::canonical(dir.Path());
    for (const bool strip : {true, false}) {
        const std::string safe = SafeReceivedName(c.received, strip);
        if (safe.empty()) {
            continue;
        }
        // weakly_canonical resolves ".." even though the file does not exist. A result counts as
        // escaping when no relative path from the folder exists, when that path starts with "..",
        // or when it is the folder itself.
        const auto where = std::filesystem::weakly_canonical(folder / safe);
        const auto relative = where.lexically_relative(folder);
        EXPECT_FALSE(relative.empty() || *relative.begin() == ".." || where == folder) << safe;
        // Bytes below 0x20 and DEL fail; bytes with bit 7 set pass.
        for (const char ch : safe) {
            EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << safe;
            EXPECT_NE(ch, '\x7f') << safe;
        }
    }
}

// Test names may hold only letters, digits and underscores, so every other character of the label
// becomes '_'; "parent twice" runs as parent_twice.
INSTANTIATE_TEST_SUITE_P(Names, SafeReceivedNameTest, testing::ValuesIn(kHostileNames),
                         [](const testing::TestParamInfo<HostileName>& tested) {
                             std::string name = tested.param.label;
                             for (char& ch : name) {
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

}  // namespace
