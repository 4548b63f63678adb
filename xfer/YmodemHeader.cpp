#include "xfer/YmodemHeader.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr int kShortBlock = 128;
constexpr int kLongBlock = 1024;

// Reads the digits of one field in `base` from data[at, end), after any
// blanks. Empty when there are none, or when the value passes `limit`.
// `at` moves past what was read.
std::optional<uint64_t> ReadField(const uint8_t* data, size_t& at, size_t end, unsigned base, uint64_t limit) {
    while (at < end && data[at] == ' ') {
        ++at;
    }
    uint64_t value = 0;
    size_t digits = 0;
    for (; at < end && data[at] >= '0' && data[at] < '0' + base; ++at, ++digits) {
        value = value * base + (data[at] - '0');
        if (value > limit) {
            return std::nullopt;
        }
    }
    // A field that goes on with something else than a blank or the end
    // ("12x", a nine among octal digits) is not a number.
    if (digits == 0 || (at < end && data[at] != ' ' && data[at] != '\0')) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

YmodemHeader ParseYmodemHeader(const uint8_t* data, size_t length) {
    YmodemHeader header;
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, length));
    const size_t nameEnd = nul != nullptr ? static_cast<size_t>(nul - data) : length;
    header.name.assign(reinterpret_cast<const char*>(data), nameEnd);
    if (nameEnd == length) {
        return header;
    }
    // The fields end at the first NUL after the name.
    const auto* fieldsNul = static_cast<const uint8_t*>(std::memchr(data + nameEnd + 1, 0, length - nameEnd - 1));
    const size_t end = fieldsNul != nullptr ? static_cast<size_t>(fieldsNul - data) : length;
    size_t at = nameEnd + 1;
    const auto size = ReadField(data, at, end, 10, std::numeric_limits<uint32_t>::max());
    if (!size) {
        return header;
    }
    header.size = static_cast<uint32_t>(*size);
    if (const auto time = ReadField(data, at, end, 8, std::numeric_limits<int32_t>::max())) {
        header.time = static_cast<int32_t>(*time);
    }
    return header;
}

int FormatYmodemHeader(uint8_t* block, const char* name, uint32_t size, int32_t time) {
    char fields[40];
    const int fieldsLength = std::snprintf(fields, sizeof fields, "%lu %lo 0", static_cast<unsigned long>(size),
                                           static_cast<unsigned long>(time < 0 ? 0 : time));
    const size_t nameLength = std::strlen(name);
    // Name, its NUL, the fields, and at least one NUL after them.
    const size_t needed = nameLength + 1 + static_cast<size_t>(fieldsLength) + 1;
    const int blockSize = needed <= kShortBlock ? kShortBlock : needed <= kLongBlock ? kLongBlock : 0;
    if (blockSize == 0) {
        return 0;
    }
    std::memset(block, 0, static_cast<size_t>(blockSize));
    std::memcpy(block, name, nameLength);
    std::memcpy(block + nameLength + 1, fields, static_cast<size_t>(fieldsLength));
    return blockSize;
}
