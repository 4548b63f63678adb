#include <gtest/gtest.h>

#include "platform/Wildcard.h"

namespace {

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

const MatchCase kCases[] = {
    {"*.*", "readme", true},        // every name, also without a dot
    {"*.*", "a.b.c", true},
    {"*.*", ".hidden", true},
    {"*", "", true},
    {"*.bin", "rq26.bin", true},
    {"*.bin", "rq26.bin.bak", false},
    {"*.bin", "rq26.BIN", false},   // case-sensitive, as the file system
    {"rq??.bin", "rq26.bin", true},
    {"rq??.bin", "rq2.bin", false},  // ? is exactly one character
    {"rq*6*.bin", "rq1626.bin", true},  // a star has to give back what it took
    {"a*b*c", "aXbYbZc", true},
    {"a*b*c", "aXbYc!", false},
    {"update.*", "update", true},   // "name.*": any extension or none
    {"update.*", "update.bin", true},
    {"update.*", "updates", false},
    {"plain.bin", "plain.bin", true},
    {"plain.bin", "plain.bi", false},
    {"", "x", false},
};

TEST(Wildcard, WindowsReadingOfPatterns) {
    for (const MatchCase& c : kCases) {
        EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.matches)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
    }
}

// A pattern with many stars against a long non-matching name stays quick
// (a naive recursive matcher takes exponential time here).
TEST(Wildcard, ManyStarsDoNotBacktrackExponentially) {
    std::string name(5000, 'a');
    EXPECT_FALSE(platform::WildcardMatch("*a*a*a*a*a*a*a*a*a*a*b", name));
    EXPECT_TRUE(platform::WildcardMatch("*a*a*a*a*a*a*a*a*a*a*", name));
}

TEST(Wildcard, HasWildcards) {
    EXPECT_TRUE(platform::HasWildcards("*.bin"));
    EXPECT_TRUE(platform::HasWildcards("a?c"));
    EXPECT_FALSE(platform::HasWildcards("plain name.bin"));
}

}  // namespace
