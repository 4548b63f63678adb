// Compares two byte strings without printing them whole: a failure names
// the sizes and the first offset where they differ.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

inline testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected, first difference at offset "
                                       << (differ.first - actual.begin());
}
