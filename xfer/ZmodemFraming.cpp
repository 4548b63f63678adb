/*
 * Builds the wire forms of Zmodem headers and data subpackets into caller buffers sized by the
 * kMax constants and returns their lengths. A compile-time table marks the bytes that need a ZDLE
 * escape; the binary header and subpacket encoders share it. CRC-16 starts at 0 and goes out high
 * byte first; CRC-32 starts at all ones, is inverted and goes out lowest byte first. The decoding
 * helpers here serve the header and subpacket readers.
 */
#include "xfer/ZmodemFraming.h"

#include <cstring>

#include "xfer/Checksum.h"

namespace zmodem {

namespace {

constexpr std::array<bool, 256> MakeEscapeTable() {
    std::array<bool, 256> table{};
    // Each listed byte and its bit-7 twin are marked, ten entries in all.
    for (uint8_t byte : {0x0D, 0x10, 0x11, 0x13, 0x18}) {
        table[byte] = true;
        table[byte | 0x80] = true;
    }
    return table;
}

constexpr std::array<bool, 256> kEscaped = MakeEscapeTable();

constexpr char kHexDigits[] = "0123456789abcdef";

uint8_t* PutHex(uint8_t value, uint8_t* out) {
    *out++ = static_cast<uint8_t>(kHexDigits[value >> 4]);
    *out++ = static_cast<uint8_t>(kHexDigits[value & 0x0F]);
    return out;
}

unsigned HeaderCrc16(int type, const HeaderData& data) {
    unsigned crc = Crc16::UpdateByte(static_cast<uint8_t>(type), 0);
    for (uint8_t byte : data) {
        crc = Crc16::UpdateByte(byte, crc);
    }
    return crc;
}

uint32_t HeaderCrc32(int type, const HeaderData& data) {
    uint32_t crc = Crc32::UpdateByte(static_cast<uint8_t>(type), 0xFFFFFFFFu);
    for (uint8_t byte : data) {
        crc = Crc32::UpdateByte(byte, crc);
    }
    return ~crc;
}

}  // namespace

HeaderData PositionData(uint32_t position) {
    // Little-endian: 0x00012345 gives 45 23 01 00; DataPosition reverses it.
    return {static_cast<uint8_t>(position), static_cast<uint8_t>(position >> 8), static_cast<uint8_t>(position >> 16),
            static_cast<uint8_t>(position >> 24)};
}

uint32_t DataPosition(const HeaderData& data) {
    return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
}

bool NeedsEscape(uint8_t byte) { return kEscaped[byte]; }

int EscapeByte(uint8_t byte, uint8_t* out) {
    if (kEscaped[byte]) {
        out[0] = ZDLE;
        out[1] = byte ^ 0x40;
        return 2;
    }
    out[0] = byte;
    return 1;
}

int UnescapedValue(uint8_t afterZdle) {
    switch (afterZdle) {
        case ZCRCE:
        case ZCRCG:
        case ZCRCQ:
        // Setting bit 8 keeps frame ends apart from every data value: ZCRCE ('h', 0x68) gives
        // 0x168.
        case ZCRCW: return 0x100 | afterZdle;
        case ZRUB0: return 0x7F;
        case ZRUB1: return 0xFF;
        // 0x4D gives 0x0D, an escaped CR.
        default: return afterZdle ^ 0x40;
    }
}

int EncodeHexHeader(int type, const HeaderData& data, uint8_t* out) {
    uint8_t* p = out;
    *p++ = ZPAD;
    *p++ = ZPAD;
    *p++ = ZDLE;
    *p++ = ZHEX;
    // Digit count: 2 for the type, 8 for data, 4 for the CRC; with pads, CR LF and XON that is 21
    // bytes, kMaxHexHeader.
    p = PutHex(static_cast<uint8_t>(type), p);
    for (uint8_t byte : data) {
        p = PutHex(byte, p);
    }
    const unsigned crc = HeaderCrc16(type, data);
    p = PutHex(static_cast<uint8_t>(crc >> 8), p);
    p = PutHex(static_cast<uint8_t>(crc), p);
    *p++ = '\r';
    *p++ = '\n';
    // ZFIN and ZACK headers end at CR LF, without the XON.
    if (type != ZFIN && type != ZACK) {
        *p++ = XON;
    }
    return static_cast<int>(p - out);
}

int EncodeBinaryHeader(int type, const HeaderData& data, bool crc32, uint8_t* out) {
    uint8_t* p = out;
    *p++ = ZPAD;
    *p++ = ZDLE;
    *p++ = crc32 ? ZBIN32 : ZBIN;
    // Unlike the hex form, type, data and CRC are escaped, so the length runs from 12 to 21 bytes
    // with CRC-32.
    p += EscapeByte(static_cast<uint8_t>(type), p);
    for (uint8_t byte : data) {
        p += EscapeByte(byte, p);
    }
    if (crc32) {
        const uint32_t crc = HeaderCrc32(type, data);
        for (int shift = 0; shift < 32; shift += 8) {
            p += EscapeByte(static_cast<uint8_t>(crc >> shift), p);
        }
    } else {
        const unsigned crc = HeaderCrc16(type, data);
        p += EscapeByte(static_cast<uint8_t>(crc >> 8), p);
        p += EscapeByte(static_cast<uint8_t>(crc), p);
    }
    return static_cast<int>(p - out);
}

int EncodeSubpacket(const uint8_t* data, int length, uint8_t marker, bool crc32, uint8_t* out) {
    uint8_t* p = out;
    // Runs of bytes that need no escape are copied whole.
    for (int i = 0; i < length;) {
        int run = i;
        // {0x41, 0x0D, 0x42} goes out as 0x41, ZDLE, 0x4D, 0x42: one run copied, one byte escaped,
        // then the next run.
        while (run < length && !kEscaped[data[run]]) {
            ++run;
        }
        std::memcpy(p, data + i, static_cast<size_t>(run - i));
        p += run - i;
        if (run < length) {
            *p++ = ZDLE;
            *p++ = data[run] ^ 0x40;
            ++run;
        }
        i = run;
    }
    *p++ = ZDLE;
    *p++ = marker;
    if (crc32) {
        // The CRC covers the unescaped data and then the marker, never the escape bytes.
        uint32_t crc = Crc32().Compute(data, static_cast<unsigned>(length), 0xFFFFFFFFu);
        crc = ~Crc32::UpdateByte(marker, crc);
        for (int shift = 0; shift < 32; shift += 8) {
            p += EscapeByte(static_cast<uint8_t>(crc >> shift), p);
        }
    } else {
        const unsigned crc = Crc16::UpdateByte(marker, Crc16().Compute(data, static_cast<unsigned>(length), 0));
        p += EscapeByte(static_cast<uint8_t>(crc >> 8), p);
        p += EscapeByte(static_cast<uint8_t>(crc), p);
    }
    if (marker == ZCRCW) {
        *p++ = XON;
    }
    return static_cast<int>(p - out);
}

}  // namespace zmodem
