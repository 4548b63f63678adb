// Zmodem on the wire: frame types, special characters, the option bits of
// the headers, and the encoders of headers and data subpackets. Nothing here
// talks to a line; the Zmodem transfer sends what these functions build and
// the header and subpacket readers take apart what arrives.
//
// A header carries a frame type and four data bytes. Positions are stored
// little-endian (byte 0 lowest); flags are ZF3, ZF2, ZF1, ZF0 in bytes 0 to 3.
// Hex headers ('B') are plain text with a CRC-16; binary headers carry a
// CRC-16 ('A') or a CRC-32 ('C') and are ZDLE-escaped like data.
#pragma once

#include <array>
#include <cstdint>

namespace zmodem {

// Frame types.
enum FrameType : int {
    ZRQINIT = 0,
    ZRINIT = 1,
    ZSINIT = 2,
    ZACK = 3,
    ZFILE = 4,
    ZSKIP = 5,
    ZNAK = 6,
    ZABORT = 7,
    ZFIN = 8,
    ZRPOS = 9,
    ZDATA = 10,
    ZEOF = 11,
    ZFERR = 12,
};

// Special characters.
constexpr uint8_t ZPAD = '*';
constexpr uint8_t ZDLE = 0x18;  // also CAN: five in a row cancel
constexpr uint8_t CAN = 0x18;
constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;

// Header formats: the letter after ZPAD ZDLE.
constexpr uint8_t ZBIN = 'A';    // binary, CRC-16
constexpr uint8_t ZHEX = 'B';    // hex, CRC-16
constexpr uint8_t ZBIN32 = 'C';  // binary, CRC-32

// Frame-end markers after ZDLE, and the two escapes for DEL and 0xFF.
constexpr uint8_t ZCRCE = 'h';  // frame ends, header follows
constexpr uint8_t ZCRCG = 'i';  // frame goes on, no answer wanted
constexpr uint8_t ZCRCQ = 'j';  // frame goes on, ZACK wanted
constexpr uint8_t ZCRCW = 'k';  // frame ends, ZACK wanted
constexpr uint8_t ZRUB0 = 'l';  // stands for 0x7F
constexpr uint8_t ZRUB1 = 'm';  // stands for 0xFF

// Indexes of the header data bytes.
constexpr int ZP0 = 0;  // lowest position byte; receiver buffer size, low byte
constexpr int ZP1 = 1;
constexpr int ZF1 = 2;  // ZFILE: file-management option
constexpr int ZF0 = 3;  // ZRINIT: receiver capabilities; ZFILE: conversion option

// Receiver capabilities (ZF0 of ZRINIT).
constexpr uint8_t CANFDX = 0x01;   // full duplex: the sender may stream and listen
constexpr uint8_t CANOVIO = 0x02;  // receives while writing to disk
constexpr uint8_t CANBRK = 0x04;   // can send a break
constexpr uint8_t CANFC32 = 0x20;  // takes CRC-32 frames

// Conversion option (ZF0 of ZFILE): continue a partial file.
constexpr uint8_t ZCRESUM = 3;

// File-management options (ZF1 of ZFILE).
constexpr uint8_t ZMNEWL = 1;  // transfer if the source is newer or longer
constexpr uint8_t ZMAPND = 3;  // append to an existing file
constexpr uint8_t ZMCLOB = 4;  // replace an existing file
constexpr uint8_t ZMNEW = 5;   // transfer if the source is newer
constexpr uint8_t ZMDIFF = 6;  // transfer if length or date differ
constexpr uint8_t ZMPROT = 7;  // never replace an existing file

using HeaderData = std::array<uint8_t, 4>;

// The header data of a position.
HeaderData PositionData(uint32_t position);
// The position a header's data carries.
uint32_t DataPosition(const HeaderData& data);

// True for the bytes a sender escapes: CR, DLE, XON, XOFF and ZDLE, with and
// without bit 7. Each goes out as ZDLE followed by the byte XOR 0x40; every
// other byte, DEL and 0x98 included, goes out unchanged.
bool NeedsEscape(uint8_t byte);

// Writes `byte` at `out`, escaped when it must be; returns the bytes written
// (1 or 2).
int EscapeByte(uint8_t byte, uint8_t* out);

// What the byte after a ZDLE stands for: a frame end (0x100 plus its letter,
// for ZCRCE to ZCRCW), DEL (ZRUB0), 0xFF (ZRUB1), or the escaped byte (the
// byte XOR 0x40).
int UnescapedValue(uint8_t afterZdle);

// The longest encodings, for sizing buffers.
constexpr int kMaxHexHeader = 4 + 2 * (1 + 4 + 2) + 3;      // pads, ZDLE, format, digits, CR LF XON
constexpr int kMaxBinaryHeader = 3 + 2 * (1 + 4 + 4);       // pad, ZDLE, format, escaped bytes
constexpr int kMaxSubpacketData = 1024;
constexpr int kMaxSubpacket = 2 * kMaxSubpacketData + 2 + 2 * 4 + 1;  // escaped data, end, CRC, XON

// A hex header: "**" ZDLE 'B', the type and the data as lower-case hex pairs,
// the CRC-16 (from 0, over type and data) as four digits, CR LF, and an XON
// unless the type is ZFIN or ZACK. Returns its length.
int EncodeHexHeader(int type, const HeaderData& data, uint8_t* out);

// A binary header: '*' ZDLE, 'C' with `crc32` (CRC-32 over type and data,
// inverted, lowest byte first) or 'A' (CRC-16 from 0, high byte first), the
// type, data and CRC escaped. Returns its length.
int EncodeBinaryHeader(int type, const HeaderData& data, bool crc32, uint8_t* out);

// A data subpacket of `length` bytes (at most kMaxSubpacketData) ended by
// `marker` (ZCRCE, ZCRCG, ZCRCQ or ZCRCW): the escaped data, ZDLE, the
// marker, the CRC over data and marker (CRC-32 inverted lowest byte first
// with `crc32`, else CRC-16 from 0 high byte first) escaped, and an XON
// after ZCRCW. Returns its length.
int EncodeSubpacket(const uint8_t* data, int length, uint8_t marker, bool crc32, uint8_t* out);

}  // namespace zmodem
