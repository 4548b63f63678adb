/*
 * Decodes the model, the type and the version text from an update file's head bytes. Every byte is
 * read through ByteAt, so a short or empty buffer reads as NUL instead of going out of bounds.
 */
#include "update/UpdateFileHeader.h"

#include "update/Messages.h"

namespace {

uint8_t ByteAt(const uint8_t* data, std::size_t size, std::size_t offset) {
    // Offsets at or past `size` read as 0; this also covers a null `data` when `size` is 0.
    return offset < size ? data[offset] : 0;
}

// Text of `length` bytes from `offset`, ending at the first NUL.
std::string TextAt(const uint8_t* data, std::size_t size, std::size_t offset, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        uint8_t c = ByteAt(data, size, offset + i);
        if (c == 0) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

}  // namespace

bool IsUpdateFileType(const std::string& type) { return type == kTypeRq1600 || type == kTypeRq2600; }

UpdateFileHeader DecodeUpdateFileHeader(const uint8_t* data, std::size_t size, bool loadMode) {
    UpdateFileHeader header;
    header.model = TextAt(data, size, 0, 6);
    header.type = TextAt(data, size, 0, 8);

    // The field with each pair put back in order; in load mode the second
    // half stays NUL.
    uint8_t ordered[kVersionLength] = {};
    // In load mode only 5 pairs (10 bytes) are swapped; otherwise all 10 pairs are.
    std::size_t pairs = loadMode ? 5 : kVersionLength / 2;
    for (std::size_t k = 0; k < pairs; ++k) {
        // File bytes 16438 and 16439 become ordered[1] and ordered[0].
        ordered[2 * k] = ByteAt(data, size, kVersionOffset + 2 * k + 1);
        ordered[2 * k + 1] = ByteAt(data, size, kVersionOffset + 2 * k);
    }
    std::size_t drop = (!loadMode && header.type == kTypeRq2600) ? 2 : 1;
    char version[kVersionLength];
    for (std::size_t i = 0; i < kVersionLength; ++i) {
        // Positions below 10 read ordered[i + drop], and the rest read ordered[i]. With drop 1,
        // for example, version[0] is ordered[1].
        version[i] = static_cast<char>(i < 10 ? ordered[i + drop] : ordered[i]);
    }
    // Ends at the first NUL and takes at most 20 characters.
    for (std::size_t i = 0; i < kVersionLength && version[i] != 0; ++i) header.version.push_back(version[i]);
    return header;
}
