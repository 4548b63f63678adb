// The loader image that the utility sends raw to the system's boot loader
// (Rq16load.bin, Rq26load.bin). The boot loader finds the image in the byte
// stream by its magic, learns from the header how many bytes follow, and
// starts the loader program only when the header and the body check out and
// the image was made for its model.
//
// Header, 32 bytes, numbers little-endian:
//   offset  0, 8 bytes: magic A5 52 51 4C 4F 41 44 5A ("\xA5RQLOADZ")
//   offset  8, 8 bytes: file type of the model, "RQ1600  " or "RQ2600  "
//   offset 16, 4 bytes: body length in bytes (at most kLoaderMaxBody)
//   offset 20, 4 bytes: ImageChecksum of the body
//   offset 24, 4 bytes: ImageChecksum of header bytes 0 to 23
//   offset 28, 4 bytes: zero
// The body (the loader program) follows the header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/RqModel.h"

constexpr size_t kLoaderHeaderSize = 32;
constexpr std::array<uint8_t, 8> kLoaderMagic = {0xA5, 'R', 'Q', 'L', 'O', 'A', 'D', 'Z'};
// The utility holds at most 50000 bytes of loader image; a longer body is
// refused by the header check.
constexpr uint32_t kLoaderMaxBody = 50000 - kLoaderHeaderSize;

struct LoaderHeader {
    std::string fileType;  // the 8 characters at offset 8
    uint32_t bodyLength = 0;
    uint32_t bodyChecksum = 0;
};

// The image for `model` with `body` as its loader program.
std::vector<uint8_t> BuildLoaderImage(RqModel model, const std::vector<uint8_t>& body);

// The header in the kLoaderHeaderSize bytes at `header`, or none when the
// magic, the header checksum or the body length is wrong.
std::optional<LoaderHeader> ParseLoaderHeader(const uint8_t* header);

// What a boot loader of `model` makes of a complete image with the header
// `header` and the body `body`: an empty text when it starts the loader,
// else the reason it refuses ("CHECKSUM", "MODEL").
std::string CheckLoaderBody(const LoaderHeader& header, const std::vector<uint8_t>& body, RqModel model);
