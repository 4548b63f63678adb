/*
 * Reads the size and date attributes out of an A packet's data field. ParseAttributes walks the
 * type, length, value triples and copies each value into a NUL-terminated local buffer. It
 * converts a '1' value itself and hands a '#' value to ParseDate, which writes into the Attributes
 * only when every date and time field is in range.
 */
#include "xfer/KermitAttributes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xfer/KermitPacket.h"

namespace kermit {

namespace {

// An attribute's value is copied into this many characters, NUL included;
// a length character can announce at most 94.
constexpr int kValueCapacity = 96;

}  // namespace

Attributes ParseAttributes(const uint8_t* data, int count) {
    Attributes attributes;
    int at = 0;
    while (at + 2 <= count) {
        const uint8_t type = data[at];
        const int length = UnChar(data[at + 1]);
        at += 2;
        // A length character below space gives a negative length, one above 94 would overflow
        // `value`, and one longer than the remaining field would read past it; each stops the
        // walk.
        if (length < 0 || length > kMaxLengthField || length > count - at) {
            break;
        }
        char value[kValueCapacity];
        std::memcpy(value, data + at, static_cast<size_t>(length));
        value[length] = '\0';
        at += length;
        if (type == '1') {
            char* end = nullptr;
            const unsigned long long size = std::strtoull(value, &end, 10);
            // An end equal to `value` means no digits were read; a size above 32 bits is dropped
            // rather than truncated.
            if (end != value && size <= UINT32_MAX) {
                attributes.hasSize = true;
                attributes.size = static_cast<uint32_t>(size);
            }
        } else if (type == '#') {
            ParseDate(value, attributes);
        }
    }
    return attributes;
}

bool ParseDate(const char* value, Attributes& out) {
    char date[10] = {};
    char time[10] = "00:00:00";
    if (std::sscanf(value, "%9s %9s", date, time) < 1) {
        return false;
    }
    char full[12];
    if (std::strlen(date) == 6) {
        // The century is chosen from the first year digit: "951231" becomes "19951231" and
        // "041231" becomes "20041231".
        std::snprintf(full, sizeof full, "%s%s", date[0] >= '5' ? "19" : "20", date);
    } else {
        std::snprintf(full, sizeof full, "%s", date);
    }
    int year, month, day, hour, minute, second;
    if (std::sscanf(full, "%4d%2d%2d", &year, &month, &day) != 3 ||
        std::sscanf(time, "%2d:%2d:%2d", &hour, &minute, &second) != 3) {
        return false;
    }
    // A time stamp the file system could not take is no date.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59) {
        return false;
    }
    out.hasDate = true;
    out.year = year;
    out.month = month;
    out.day = day;
    out.hour = hour;
    out.minute = minute;
    out.second = second;
    return true;
}

}  // namespace kermit
