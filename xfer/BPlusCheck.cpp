/*
 * Computes the check register of a B+ packet for each of the four methods: Start picks the method
 * and its starting value, Fold adds one byte, Trailer turns the register into the bytes sent after
 * ETX, and Verify tests received ones. The B checksum byte is compared as it stands; for a CRC,
 * the received check bytes are folded into a copy of the register, which must then hold a fixed
 * residue.
 */
#include "xfer/BPlusCheck.h"

#include "xfer/Checksum.h"

namespace {

// Both CRC-16 variants start from this value.
constexpr uint32_t kCrc16Start = 0xFFFF;
constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;
// What a reflected CRC-16 register holds after the data and its
// complemented check bytes.
constexpr uint32_t kCrc16ReflectedResidue = 0xF0B8;

// Doubles the register and adds the byte, each time folding a carry out of
// the low 8 bits back in as 1.
uint32_t FoldChecksum(uint32_t r, uint8_t byte) {
    // Worked example: r = 0x90 and byte 0x80 give 0x120, folded to 0x21, then 0x21 + 0x80 = 0xA1.
    r <<= 1;
    if (r > 0xFF) {
        r = (r & 0xFF) + 1;
    }
    r += byte;
    if (r > 0xFF) {
        r = (r & 0xFF) + 1;
    }
    return r;
}

}  // namespace

void BPlusCheck::Start(int method) {
    // An unknown method number falls back to the B checksum.
    method_ = method >= 0 && method < kBPlusCheckMethods ? method : BPLUS_CHECKSUM;
    switch (method_) {
        case BPLUS_CRC16:
        case BPLUS_CRC16_REFLECTED: value_ = kCrc16Start; break;
        case BPLUS_CRC32: value_ = kCrc32Start; break;
        default: value_ = 0; break;
    }
}

void BPlusCheck::Fold(uint8_t byte) {
    switch (method_) {
        case BPLUS_CRC16: value_ = Crc16::UpdateByte(byte, value_); break;
        case BPLUS_CRC16_REFLECTED: value_ = Crc16Reflected::UpdateByte(byte, value_); break;
        case BPLUS_CRC32: value_ = Crc32::UpdateByte(byte, value_); break;
        default: value_ = FoldChecksum(value_, byte); break;
    }
}

int BPlusCheck::Length(int method) {
    switch (method) {
        case BPLUS_CRC16:
        case BPLUS_CRC16_REFLECTED: return 2;
        case BPLUS_CRC32: return 4;
        default: return 1;
    }
}

int BPlusCheck::Trailer(uint8_t* out) const {
    switch (method_) {
        case BPLUS_CRC16:
            // Plain CRC-16 goes high byte first and is not complemented: a register of 0x1234 is
            // sent as 0x12 0x34.
            out[0] = static_cast<uint8_t>(value_ >> 8);
            out[1] = static_cast<uint8_t>(value_);
            return 2;
        case BPLUS_CRC16_REFLECTED:
        case BPLUS_CRC32: {
            // The reflected CRCs go complemented, low byte first: a CRC-16 register of 0x1234 is
            // sent as 0xCB 0xED.
            const uint32_t sent = ~value_;
            const int length = Length(method_);
            for (int i = 0; i < length; ++i) {
                out[i] = static_cast<uint8_t>(sent >> (8 * i));
            }
            return length;
        }
        default:
            out[0] = static_cast<uint8_t>(value_);
            return 1;
    }
}

bool BPlusCheck::Verify(const uint8_t* bytes) const {
    if (method_ == BPLUS_CHECKSUM) {
        return bytes[0] == value_;
    }
    // A copy is folded, so the caller's register stays as it was.
    BPlusCheck after = *this;
    for (int i = 0; i < Length(method_); ++i) {
        after.Fold(bytes[i]);
    }
    switch (method_) {
        // Folding the high-first, uncomplemented CRC-16 bytes leaves zero.
        case BPLUS_CRC16: return after.value_ == 0;
        case BPLUS_CRC16_REFLECTED: return after.value_ == kCrc16ReflectedResidue;
        default: return after.value_ == kCrc32Residue;
    }
}

int ResumeCheckMethod(int method) { return method == BPLUS_CHECKSUM ? BPLUS_CRC16 : method; }
