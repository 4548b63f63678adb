/*
 * Builds and checks loader images, which are a header followed by a body. The header holds the
 * magic at 0, an eight-byte model type at 8, then little-endian fields: the body length at 16, the
 * body CRC at 20, and a CRC of bytes 0 to 23 at 24. Parsing trusts no field until the magic and
 * the header CRC match.
 */
#include "sim/LoaderImage.h"

#include <algorithm>
#include <cstring>

#include "sim/ImageChecksum.h"

std::vector<uint8_t> BuildLoaderImage(RqModel model, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> image(kLoaderHeaderSize, 0);
    std::copy(kLoaderMagic.begin(), kLoaderMagic.end(), image.begin());
    const std::string type = ModelFileType(model);
    std::memcpy(&image[8], type.data(), 8);
    PutLe32(&image[16], static_cast<uint32_t>(body.size()));
    PutLe32(&image[20], ImageChecksum(body.data(), body.size()));
    // This comes last because its CRC must cover the type, length and body CRC already written.
    PutLe32(&image[24], ImageChecksum(image.data(), 24));
    image.insert(image.end(), body.begin(), body.end());
    return image;
}

// `header` must point to at least 28 readable bytes.
std::optional<LoaderHeader> ParseLoaderHeader(const uint8_t* header) {
    if (!std::equal(kLoaderMagic.begin(), kLoaderMagic.end(), header) ||
        GetLe32(header + 24) != ImageChecksum(header, 24)) {
        return std::nullopt;
    }
    LoaderHeader parsed;
    parsed.fileType.assign(reinterpret_cast<const char*>(header + 8), 8);
    parsed.bodyLength = GetLe32(header + 16);
    parsed.bodyChecksum = GetLe32(header + 20);
    if (parsed.bodyLength > kLoaderMaxBody) {
        return std::nullopt;
    }
    return parsed;
}

std::string CheckLoaderBody(const LoaderHeader& header, const std::vector<uint8_t>& body, RqModel model) {
    // A body of the wrong length or content reports CHECKSUM before its model type is compared.
    if (body.size() != header.bodyLength || ImageChecksum(body.data(), body.size()) != header.bodyChecksum) {
        return "CHECKSUM";
    }
    if (header.fileType != ModelFileType(model)) {
        return "MODEL";
    }
    return {};
}
