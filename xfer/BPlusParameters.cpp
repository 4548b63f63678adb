/*
 * Converts between the '+' packet and BPlusParameters field by field, at the fixed offsets below.
 * Read first copies into a zeroed 18-byte buffer, so a short packet yields zeros in every field it
 * lacks. Agree starts from our own offer and lowers the negotiated fields to the other side's
 * values.
 */
#include "xfer/BPlusParameters.h"

#include <algorithm>
#include <cstring>

#include "xfer/BPlusPacket.h"

namespace {

enum Offset : int {
    kType = 0,
    kWindowSend = 1,
    kWindowReceive = 2,
    kBlockCount = 3,
    kCheckMethod = 4,
    kQuoteLevel = 5,
    kSeparateNumbering = 6,
    kMasks = 7,
    // The masks take 8 bytes, 7 to 14, so the next field sits at 15.
    kDownloadResume = 15,
    kUploadResume = 16,
    kFileInfo = 17,
};

}  // namespace

// `packet` must hold kBPlusParameterLength bytes; all 18 are written.
void BPlusParameters::Write(uint8_t* packet) const {
    packet[kType] = kBPlusParameters;
    packet[kWindowSend] = windowSend;
    packet[kWindowReceive] = windowReceive;
    packet[kBlockCount] = blockCount;
    packet[kCheckMethod] = checkMethod;
    packet[kQuoteLevel] = quoteLevel;
    packet[kSeparateNumbering] = separateNumbering;
    std::memcpy(packet + kMasks, masks, kBPlusQuoteMaskBytes);
    packet[kDownloadResume] = downloadResume;
    packet[kUploadResume] = uploadResume;
    packet[kFileInfo] = fileInfo;
}

BPlusParameters BPlusParameters::Read(const uint8_t* packet, int length) {
    uint8_t full[kBPlusParameterLength] = {};
    // Length is clamped to 0..18. With length 5, only '+', WS, WR, block count and check method
    // are copied, and the quote level, masks and DR/UR/FI read as 0. Byte 0 is not checked.
    std::memcpy(full, packet, static_cast<size_t>(std::clamp(length, 0, kBPlusParameterLength)));
    BPlusParameters read;
    read.windowSend = full[kWindowSend];
    read.windowReceive = full[kWindowReceive];
    read.blockCount = full[kBlockCount];
    read.checkMethod = full[kCheckMethod];
    read.quoteLevel = full[kQuoteLevel];
    read.separateNumbering = full[kSeparateNumbering];
    std::memcpy(read.masks, full + kMasks, kBPlusQuoteMaskBytes);
    read.downloadResume = full[kDownloadResume];
    read.uploadResume = full[kUploadResume];
    read.fileInfo = full[kFileInfo];
    return read;
}

BPlusParameters Agree(const BPlusParameters& ours, const BPlusParameters& theirs) {
    BPlusParameters agreed = ours;
    // Our send-ahead is matched against their receive-ahead, not their send-ahead; windowReceive,
    // quoteLevel and masks stay as ours.
    agreed.windowSend = std::min(ours.windowSend, theirs.windowReceive);
    agreed.blockCount = std::min(ours.blockCount, theirs.blockCount);
    agreed.checkMethod = std::min(ours.checkMethod, theirs.checkMethod);
    agreed.separateNumbering = std::min(ours.separateNumbering, theirs.separateNumbering);
    agreed.downloadResume = std::min(ours.downloadResume, theirs.downloadResume);
    agreed.uploadResume = std::min(ours.uploadResume, theirs.uploadResume);
    agreed.fileInfo = std::min(ours.fileInfo, theirs.fileInfo);
    return agreed;
}

// A block count of 0 or 1 gives 129 bytes, and 8 gives 1025.
int BPlusPacketSize(int blockCount) { return 128 * std::max(blockCount, 1) + 1; }
