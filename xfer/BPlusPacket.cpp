/*
 * Builds one wire packet into `out` in a single pass, folding each byte into the check as it is
 * written, and returns its length.
 */
#include "xfer/BPlusPacket.h"

int EncodeBPlusPacket(int sequence, const uint8_t* data, int length, const BPlusEncoding& encoding, uint8_t* out,
                      uint32_t* checkValue) {
    BPlusCheck check;
    check.Start(encoding.method);
    int at = 0;
    out[at++] = kBPlusDle;
    out[at++] = kBPlusPacketLead;
    const uint8_t digit = static_cast<uint8_t>('0' + sequence);
    out[at++] = digit;
    check.Fold(digit);
    for (int i = 0; i < length; ++i) {
        at += MaskByte(data[i], *encoding.table, encoding.quotingMode, out + at);
        // The check always covers the byte before masking, not its masked form.
        check.Fold(data[i]);
    }
    out[at++] = kBPlusEtx;
    check.Fold(kBPlusEtx);
    if (checkValue != nullptr) {
        *checkValue = check.Value();
    }
    uint8_t trailer[kBPlusMaxCheckBytes];
    const int checkLength = check.Trailer(trailer);
    for (int i = 0; i < checkLength; ++i) {
        // The checksum byte is always masked; a CRC byte is masked only below 0x20.
        if (encoding.method == BPLUS_CHECKSUM || trailer[i] < 0x20) {
            at += MaskByte(trailer[i], *encoding.table, encoding.quotingMode, out + at);
        } else {
            out[at++] = trailer[i];
        }
    }
    return at;
}
