/*
 * Builds, reads and judges update images in the layout the header describes. BuildUpdateImage
 * fills the whole image with seeded pseudo-random bytes, then overwrites the header, the
 * description and the pair-swapped version field, and writes the checksum last, computed with its
 * own field zero. UpdateVerdict reads the length through UpdateLength and checks format, model,
 * length, memory and checksum in that order, returning the first failure. UpdateVersion undoes the
 * pair swap.
 */
#include "sim/UpdateImage.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "sim/ImageChecksum.h"

namespace {

constexpr char kUpdateMagic[4] = {'R', 'Q', 'U', 'P'};
constexpr size_t kChecksumOffset = 16;
constexpr size_t kDescriptionOffset = 20;
constexpr size_t kDescriptionSize = 44;
constexpr char kVersionFiller = '#';

uint32_t ChecksumWithFieldZeroed(const uint8_t* image, size_t length) {
    // A copy, so the received bytes are not changed; only `length` bytes are summed, so XMODEM
    // padding after the image never counts.
    std::vector<uint8_t> copy(image, image + length);
    std::memset(&copy[kChecksumOffset], 0, 4);
    return ImageChecksum(copy.data(), copy.size());
}

}  // namespace

std::vector<uint8_t> BuildUpdateImage(RqModel model, std::string_view version, size_t size, uint32_t seed) {
    // Smaller sizes are raised so the version field always fits inside the image.
    size = std::max(size, kUpdateMinSize);
    std::vector<uint8_t> image(size);
    std::mt19937 random(seed);
    for (auto& byte : image) {
        byte = static_cast<uint8_t>(random());
    }
    const std::string type = ModelFileType(model);
    // memcpy reads exactly 8 bytes of the type text, so it must have at least 8 characters.
    std::memcpy(&image[0], type.data(), 8);
    std::memcpy(&image[8], kUpdateMagic, 4);
    PutLe32(&image[12], static_cast<uint32_t>(size));
    std::string description = std::string(ModelName(model)) + " system software " + std::string(version);
    // Cut or NUL-padded to exactly 44 bytes; a cut description carries no NUL.
    description.resize(kDescriptionSize, '\0');
    std::memcpy(&image[kDescriptionOffset], description.data(), kDescriptionSize);

    std::string field(1, kVersionFiller);
    // Example: version "2.10" gives "#2.10" and NULs to 20 bytes, stored as '2' '#' '1' '.' NUL
    // '0' and so on. The cut to 18 characters leaves at least one NUL.
    field += version.substr(0, kUpdateMaxVersion);
    field.resize(kUpdateVersionSize, '\0');
    for (size_t i = 0; i < kUpdateVersionSize; i += 2) {
        image[kUpdateVersionOffset + i] = static_cast<uint8_t>(field[i + 1]);
        image[kUpdateVersionOffset + i + 1] = static_cast<uint8_t>(field[i]);
    }
    // Zeroing the field first makes this sum equal to the one UpdateVerdict computes with the
    // field counted as zero.
    PutLe32(&image[kChecksumOffset], 0);
    PutLe32(&image[kChecksumOffset], ImageChecksum(image.data(), image.size()));
    return image;
}

uint32_t UpdateLength(const std::vector<uint8_t>& image) {
    // Too short or without the magic gives 0, which UpdateVerdict reports as FORMAT because 0 is
    // below kUpdateMinSize.
    if (image.size() < kDescriptionOffset || std::memcmp(&image[8], kUpdateMagic, 4) != 0) {
        return 0;
    }
    return GetLe32(&image[12]);
}

std::string UpdateVerdict(const std::vector<uint8_t>& received, RqModel model, uint32_t memoryBytes) {
    const uint32_t length = UpdateLength(received);
    if (length < kUpdateMinSize) {
        return "ERR FORMAT";
    }
    if (std::memcmp(received.data(), ModelFileType(model).data(), 8) != 0) {
        return "ERR MODEL";
    }
    // Checked after MODEL, so a short transfer of the wrong model reports MODEL.
    if (received.size() < length) {
        return "ERR LENGTH";
    }
    if (length > memoryBytes) {
        return "ERR MEMORY";
    }
    if (GetLe32(&received[kChecksumOffset]) != ChecksumWithFieldZeroed(received.data(), length)) {
        return "ERR CHECKSUM";
    }
    return "OK";
}

std::string UpdateVersion(const std::vector<uint8_t>& image) {
    if (image.size() < kUpdateMinSize) {
        return {};
    }
    std::string field(kUpdateVersionSize, '\0');
    for (size_t i = 0; i < kUpdateVersionSize; i += 2) {
        field[i] = static_cast<char>(image[kUpdateVersionOffset + i + 1]);
        field[i + 1] = static_cast<char>(image[kUpdateVersionOffset + i]);
    }
    // Skips the filler without checking it and stops at the first NUL; the string's own terminator
    // ends a field without one.
    return std::string(field.c_str() + 1);
}
