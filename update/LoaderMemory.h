// The memory size in the loader program's greeting ("Program Loader " and
// four characters).
#pragma once

#include <cstdint>

// The number of characters of the memory size.
inline constexpr int kLoaderMemoryFieldLength = 4;

// The loader's memory in thousands of bytes from its kLoaderMemoryFieldLength
// characters at `field`, read as atoi reads a number: leading blanks skipped,
// then decimal digits, none giving 0. A sign gives 0 too, so that a field
// such as "-512" never lets a file of any size through the memory check.
uint32_t LoaderMemorySize(const char* field);
