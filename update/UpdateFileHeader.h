// What the update utility reads from an update file's first bytes: the type
// at offset 0 and the version text at offset 16438, stored as 10 pairs of
// bytes with the two bytes of each pair swapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kVersionOffset = 16438;
inline constexpr std::size_t kVersionLength = 20;
// Bytes of the file the header covers; bytes past a short file's end read as NUL.
inline constexpr std::size_t kHeaderLength = kVersionOffset + kVersionLength;

struct UpdateFileHeader {
    std::string model;    // first 6 bytes, up to the first NUL: "RQ1600", "RQ2600", ...
    std::string type;     // first 8 bytes, up to the first NUL: "RQ1600  ", "RQ2600  ", ...
    std::string version;  // the version text as the File Version field shows it
};

// True for the two types the utility accepts: "RQ1600  " and "RQ2600  ".
bool IsUpdateFileType(const std::string& type);

// Decodes the first `size` bytes of an update file (any size, `data` may be
// null when `size` is 0). In load mode only the first 10 bytes of the version
// field count. The version drops its first character, or its first two for an
// RQ2600 file in normal mode, and the rest of the field follows from position
// 10 on.
UpdateFileHeader DecodeUpdateFileHeader(const uint8_t* data, std::size_t size, bool loadMode);
