// The memory size of the loader's greeting, read as the utility's number
// conversion reads it.
#include "update/LoaderMemory.h"

#include <gtest/gtest.h>

namespace {

TEST(LoaderMemorySize, ReadsTheFieldAsANumberIsRead) {
    const struct {
        const char* field;  // four characters; fewer arrived when a NUL ends it early
        uint32_t thousands;
    } rows[] = {
        {"0512", 512},
        {"9999", 9999},
        {" 512", 512},   // a leading blank is skipped, not read as the end
        {"  64", 64},
        {"\t960", 960},
        {"512x", 512},
        {"12 3", 12},    // digits end at the first other character
        {"", 0},         // nothing arrived
        {"5\0" "99", 5}, // the greeting stopped after one digit
        {"    ", 0},
        {"abcd", 0},     // no digits: no file fits
        {"-512", 0},     // a sign never lets a file of any size through
        {"+512", 0},
        {" -12", 0},
    };
    for (const auto& row : rows) {
        char field[kLoaderMemoryFieldLength + 1] = {};
        for (int i = 0; i < kLoaderMemoryFieldLength && row.field[i] != '\0'; ++i) field[i] = row.field[i];
        EXPECT_EQ(LoaderMemorySize(field), row.thousands) << '"' << row.field << '"';
    }
}

}  // namespace
