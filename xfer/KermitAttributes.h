// The attributes of a Kermit A packet that a receiver uses: the file's size
// in bytes (type '1') and its date (type '#'). The data field is a list of
// type character, ToChar(length), value; other types are passed over.
#pragma once

#include <cstdint>

namespace kermit {

struct Attributes {
    bool hasSize = false;
    uint32_t size = 0;
    // The date as local calendar time, when one could be read.
    bool hasDate = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Reads the attributes of an A packet's data field. An attribute whose
// length runs past the end of the field ends the list: what came before it
// counts, nothing after it is read.
Attributes ParseAttributes(const uint8_t* data, int count);

// Reads a date attribute: "yyyymmdd hh:mm:ss" or "yymmdd hh:mm:ss" (years
// from 50 are 19yy, below 50 20yy), the time optional (midnight without).
// False, leaving `out` alone, when the value is not such a date or a field
// is out of its range.
bool ParseDate(const char* value, Attributes& out);

}  // namespace kermit
