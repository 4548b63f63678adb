// The update file: the system software that the utility reads, checks and
// sends with XMODEM-1K, and that the loader program checks before it
// programs it.
//
// Layout, numbers little-endian:
//   offset     0,  8 bytes: file type, "RQ1600  " or "RQ2600  "
//   offset     8,  4 bytes: "RQUP"
//   offset    12,  4 bytes: length of the whole image in bytes
//   offset    16,  4 bytes: ImageChecksum of the whole image, these four
//                           bytes counted as zero
//   offset    20, 44 bytes: description text, NUL-padded
//   offset 16438, 20 bytes: version field: one filler character ('#'), the
//                           version text and NUL padding, stored as ten pairs
//                           of bytes with the two bytes of each pair swapped
// Everything else is the software itself. XMODEM pads the last block, so the
// loader program reads the image length from the header and ignores what
// follows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/RqModel.h"

constexpr size_t kUpdateVersionOffset = 16438;
constexpr size_t kUpdateVersionSize = 20;
constexpr size_t kUpdateMinSize = kUpdateVersionOffset + kUpdateVersionSize;
// The longest version text the field holds after its filler character.
constexpr size_t kUpdateMaxVersion = kUpdateVersionSize - 2;

// An update image for `model` of `size` bytes (at least kUpdateMinSize)
// carrying `version` (at most kUpdateMaxVersion characters); the software
// bytes are pseudo-random from `seed`, so the same arguments give the same
// image.
std::vector<uint8_t> BuildUpdateImage(RqModel model, std::string_view version, size_t size, uint32_t seed);

// The loader program's verdict on the `received` bytes (the image, possibly
// followed by XMODEM padding) for a system of `model` with `memoryBytes` of
// program memory: "OK", or "ERR " and the reason: "FORMAT" (no update
// header), "MODEL" (made for the other model or for none), "LENGTH" (fewer
// bytes than the header says), "MEMORY" (larger than the memory), "CHECKSUM".
std::string UpdateVerdict(const std::vector<uint8_t>& received, RqModel model, uint32_t memoryBytes);

// The version text of an update image: the characters after the filler up to
// the first NUL; empty when the image is too short to hold the field.
std::string UpdateVersion(const std::vector<uint8_t>& image);

// The length the header of `image` gives, or 0 when the image has no update
// header.
uint32_t UpdateLength(const std::vector<uint8_t>& image);
