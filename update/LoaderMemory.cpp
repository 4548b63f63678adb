/*
 * Reads the four-character memory field as a decimal count and never looks past its fourth
 * character, whether or not a NUL ends it: " 512" gives 512.
 */
#include "update/LoaderMemory.h"

#include <cctype>

uint32_t LoaderMemorySize(const char* field) {
    int i = 0;
    while (i < kLoaderMemoryFieldLength && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
    uint32_t value = 0;
    for (; i < kLoaderMemoryFieldLength && std::isdigit(static_cast<unsigned char>(field[i])); ++i) {
        value = value * 10 + static_cast<uint32_t>(field[i] - '0');
    }
    return value;
}
