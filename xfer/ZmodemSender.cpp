// The sending side of Zmodem: the receiver's ZRINIT, then for every file of
// the list its offer (ZFILE), the data frames from the position the receiver
// asks for, ZEOF, and at the end ZFIN and "OO".
//
// Full duplex, a frame is one ZDATA header and ZCRCQ subpackets, each of
// which the receiver acknowledges; at most `window` bytes go unacknowledged,
// and the back channel is read only when the window is full or the file has
// been sent. Half duplex, subpackets end with ZCRCG and the sender listens
// only for an interruption.
#include <algorithm>
#include <cstdio>

#include "comm/SerialClient.h"
#include "comm/Status.h"
#include "xfer/FileEngine.h"
#include "xfer/TransferNames.h"
#include "xfer/Zmodem.h"

using namespace zmodem;

namespace {

constexpr HeaderData kNoData = {0, 0, 0, 0};

// A back-channel character that does not come within this time ends the look.
constexpr uint32_t kBackChannelMs = 70;
// The full-duplex sender counts an error for each such wait without input.
constexpr uint32_t kAcknowledgementWaitMs = 1500;
// Back-channel garbage beyond this count ends the frame; the count rises by
// two per character.
constexpr int kBackChannelGarbageLimit = 100;

// Bytes sent and not acknowledged; 0 when acknowledgements ran ahead.
uint32_t Unacknowledged(uint32_t position, uint32_t acknowledged) {
    return position > acknowledged ? position - acknowledged : 0;
}

}  // namespace

void Zmodem::SendFiles() {
    monitor->fileName = "<none>";
    monitor->fileTime = -1;
    monitor->sending = 1;
    if (OpenLink()) {
        while (PrepareFileHeader()) {
            if (SendFile()) {
                SendFileData();
            }
            if (monitor->status < 0) {
                break;
            }
            engine->Close();
            fileOpen = 0;
        }
        if (monitor->status >= 0) {
            CloseLink();
        }
    }
    Finish();
    if (monitor->status == 0 && monitor->fileCount == 0) {
        monitor->status = XFER_SENT_NO_FILES;
    }
}

int Zmodem::OpenLink() {
    if (SendHexHeader(ZRQINIT, kNoData) < 0) {
        PrintMessage("OpenLink: Error sending ZRQINIT");
        return 0;
    }
    for (;;) {
        const int type = ReadFrameHeader(0);
        if (type == ZRINIT) {
            break;
        }
        if (monitor->status < 0) {
            return 0;
        }
        PrintMessage("OpenLink: got %d instead of ZRINIT", type);
        if (!CountError(XFER_TOO_MANY_RETRIES)) {
            return 0;
        }
    }
    PrintMessage("OpenLink: Got ZRINIT");
    receiverBufferSize = headerData[ZP0] | headerData[ZP1] << 8;
    receiverFlags = headerData[ZF0];
    if ((receiverFlags & CANFDX) == 0) {
        fullDuplex = 0;
    }
    return 1;
}

int Zmodem::PrepareFileHeader() {
    engine->ResetSize();
    if (!engine->NextFile()) {
        return 0;
    }
    engine->ReadTimeStamp();
    localFileTime = static_cast<int32_t>(engine->GetTime());
    engine->Size();
    if (!OpenZmodemFile()) {
        return 0;
    }
    PrintMessage("SendFile: sending filename & size");
    const char* name = stripPath ? StripPath(monitor->fileName) : monitor->fileName;
    if (stripPath) {
        PrintMessage("Stripped filename: %s", name);
    }
    // Name, NUL, size in decimal, time in octal, mode 0: the NUL inside
    // counts, the one snprintf ends with does not.
    const int length = std::snprintf(reinterpret_cast<char*>(buffer), kMaxSubpacketData + 1, "%s%c%lu %lo 0", name,
                                     0, static_cast<unsigned long>(monitor->fileSize),
                                     static_cast<unsigned long>(localFileTime));
    if (length < 0 || length > kMaxSubpacketData) {
        PrintMessage("File name too long: %s", name);
        StoreFailure(XFER_BAD_FILE_HEADER);
        Finish();
        return 0;
    }
    monitor->blockSize = length;
    return 1;
}

int Zmodem::SendFile() {
    repositioned = 0;
    if (receiverFlags & CANFC32) {
        PrintMessage("Sending with CRC-32");
    }
    const HeaderData offer = {0, 0, static_cast<uint8_t>(managementOption),
                              static_cast<uint8_t>(requestResume ? ZCRESUM : 0)};
    SendBinaryHeader(ZFILE, offer);
    SendDataSubpacket(monitor->blockSize, ZCRCW);
    if (monitor->status < 0) {
        return 0;
    }
    for (;;) {
        const int type = ReadFrameHeader(0);
        switch (type) {
            case ZSKIP:
                PrintMessage("SendFile: received a ZSKIP frame");
                return 0;
            case ZRPOS:
                monitor->byteCount = DataPosition(headerData);
                return 1;
            case ZRINIT:
                // The offer is not repeated.
                break;
            default:
                PrintMessage("SendFile: read frame type %d", type);
                if (monitor->status < 0 || !CountError(XFER_TOO_MANY_ERRORS)) {
                    return 0;
                }
                break;
        }
    }
}

void Zmodem::SendFileData() {
    ++monitor->fileCount;
    for (;;) {
        if (!SendDataFrames()) {
            return;
        }
        SendBinaryHeader(ZEOF, PositionData(monitor->byteCount));
        // The answer is normally the next ZRINIT. A receiver that missed the
        // end of the data (or the ZEOF) asks for it again with ZRPOS: taking
        // that for the answer would leave the file short and move on to the
        // next one as if it had arrived.
        if (ReadFrameHeader(0) != ZRPOS || monitor->status < 0) {
            return;
        }
        if (!CountError(XFER_TOO_MANY_ERRORS)) {
            return;
        }
        Reposition();
    }
}

bool Zmodem::SendDataFrames() {
    // A position at or past the end (a receiver may ask for one) ends the
    // data: nothing lies there to be sent.
    while (monitor->byteCount < monitor->fileSize) {
        int type = SendDataFrame();
        if (monitor->status < 0) {
            return false;
        }
        for (bool answered = false; !answered;) {
            if (type == 0) {
                type = ReadFrameHeader(0);
            }
            switch (type) {
                case ZRINIT:
                case ZSKIP:
                    StoreFailure(XFER_REMOTE_CANCEL);
                    return false;
                case ZACK:
                    PrintMessage("SendFile: received an ACK frame");
                    monitor->retryCount = 0;
                    repositioned = 0;
                    answered = true;
                    break;
                case ZRPOS:
                    Reposition();
                    answered = true;
                    break;
                default:
                    PrintMessage("SendFile: frame type %d", type);
                    if (monitor->status < 0) {
                        return false;
                    }
                    type = 0;
                    break;
            }
        }
    }
    return true;
}

void Zmodem::Reposition() {
    monitor->byteCount = DataPosition(headerData);
    engine->Seek(static_cast<int32_t>(monitor->byteCount), SEEK_FROM_START);
    readPosition_ = monitor->byteCount;
    PrintMessage("SendFileData: ZRPOS location %ld", static_cast<long>(monitor->byteCount));
    repositioned = 1;
    // What is still queued belongs to the position given up.
    client->FlushOutput();
}

int Zmodem::ReadNextBlock() {
    if (repositioned) {
        monitor->blockSize = 0;
        return 1;
    }
    requestedBlock = kMaxSubpacketData;
    if (receiverBufferSize != 0) {
        requestedBlock = std::min<int32_t>(requestedBlock, receiverBufferSize - static_cast<int32_t>(bytesSinceFrameStart));
    }
    if (monitor->byteCount >= monitor->fileSize) {
        monitor->blockSize = 0;
        return 1;
    }
    // The file stands where the last read left it unless a ZRPOS moved the
    // position: a seek to there would only cost a system call.
    if (readPosition_ != monitor->byteCount) {
        engine->Seek(static_cast<int32_t>(monitor->byteCount), SEEK_FROM_START);
    }
    const int got = engine->Read(buffer, static_cast<unsigned>(requestedBlock));
    monitor->blockSize = got > 0 ? got : 0;
    if (got <= 0) {
        StoreFailure(XFER_FILE_READ_ERROR);
        Finish();
        return 1;
    }
    monitor->byteCount += static_cast<uint32_t>(got);
    readPosition_ = monitor->byteCount;
    bytesSinceFrameStart += static_cast<uint32_t>(got);
    const bool atEnd = monitor->byteCount >= monitor->fileSize;
    if (receiverBufferSize == 0) {
        return (receiverFlags & CANOVIO) == 0 || atEnd;
    }
    return bytesSinceFrameStart >= static_cast<uint32_t>(receiverBufferSize) || atEnd;
}

int Zmodem::BackChannel() {
    if (!InputWaiting()) {
        return 0;
    }
    for (;;) {
        const int c = NextByte(kBackChannelMs);
        if (c < 0) {
            return 0;
        }
        if (c == CAN || c == ZPAD) {
            // Left for the header reader, which counts CANs and needs the pad.
            UnreadByte();
            return 1;
        }
        if (c == XON || c == XOFF) {
            continue;
        }
        if (garbageCount > kBackChannelGarbageLimit) {
            PrintMessage("BackChannel: exceeded garbage count");
            SendDataSubpacket(0, ZCRCE);
            return 2;
        }
        if (++garbageCount % 16 == 1) {
            PrintMessage("BackChannel: garbage detected");
        }
        ++garbageCount;
    }
}

bool Zmodem::AwaitAcknowledgement() {
    for (;;) {
        const int waiting = WaitForInput(kAcknowledgementWaitMs);
        if (waiting != 0) {
            return waiting > 0;
        }
        if (!CountError(XFER_TOO_MANY_RETRIES)) {
            return false;
        }
    }
}

int Zmodem::SendDataFrame() {
    garbageCount = 0;
    switch (BackChannel()) {
        case 1:
            PrintMessage("BackChannel: backtalk ZCAN/ZPAD");
            SendDataSubpacket(0, ZCRCE);
            return 0;
        case 2: return 0;
        default: break;
    }
    SendBinaryHeader(ZDATA, PositionData(monitor->byteCount));
    bytesSinceFrameStart = 0;
    if (monitor->status < 0) {
        return 0;
    }
    // Position up to which the receiver has acknowledged.
    uint32_t acknowledged = monitor->byteCount;
    bool frameEnded = false;
    for (;;) {
        if (CheckAbort()) {
            return 0;
        }
        bool sent = false;
        const uint32_t size = monitor->fileSize;
        if (fullDuplex) {
            const uint32_t position = monitor->byteCount;
            const uint32_t lastBlock = static_cast<uint32_t>(monitor->blockSize);
            bool awaitAcknowledgement = false;
            if (Unacknowledged(position, acknowledged) >= window ||
                (frameEnded && position >= size && position != acknowledged)) {
                for (;;) {
                    const int heard = BackChannel();
                    if (heard == 2) {
                        return 0;
                    }
                    if (heard == 1) {
                        const int type = ReadFrameHeader(0);
                        if (type != ZACK || (position >= size && position - lastBlock == acknowledged)) {
                            return type;
                        }
                        // The acknowledgement says how far the receiver has
                        // come: counting blocks instead would fall behind for
                        // good after a lost ZACK or blocks of unequal size, and
                        // the frame would end in a wait for acknowledgements
                        // that never come.
                        const uint32_t reached = DataPosition(headerData);
                        if (reached > acknowledged && reached <= position) {
                            acknowledged = reached;
                        }
                        monitor->retryCount = 0;
                        continue;
                    }
                    if (position < size) {
                        break;
                    }
                    if (position <= acknowledged || position - lastBlock == acknowledged) {
                        return 0;
                    }
                    awaitAcknowledgement = true;
                    break;
                }
            }
            if (Unacknowledged(position, acknowledged) < window && position < size && !awaitAcknowledgement) {
                PrintMessage("SendDataFrame: sending @%ld", static_cast<long>(position));
                frameEnded = ReadNextBlock() != 0;
                SendDataSubpacket(monitor->blockSize, frameEnded ? ZCRCW : ZCRCQ);
                sent = true;
            } else if (!AwaitAcknowledgement()) {
                return monitor->status;
            }
        } else {
            const int heard = BackChannel();
            if (heard == 1) {
                if (monitor->byteCount < size) {
                    PrintMessage("BackChannel: backtalk ZCAN/ZPAD");
                    SendDataSubpacket(0, ZCRCE);
                }
                return 0;
            }
            if (heard == 2) {
                return 0;
            }
            if (monitor->byteCount < size) {
                PrintMessage("SendDataFrame: sending @%ld", static_cast<long>(monitor->byteCount));
                frameEnded = ReadNextBlock() != 0;
                SendDataSubpacket(monitor->blockSize, frameEnded ? ZCRCW : ZCRCG);
                sent = true;
            } else if (WaitForInput(kAcknowledgementWaitMs) < 0) {
                // At the end the sender listens, without a time limit, for the
                // receiver's answer to start.
                return 0;
            }
        }
        if (monitor->status < 0) {
            return 0;
        }
        // blockNumber counts the subpackets sent before the end of the file.
        if (sent && monitor->byteCount < size) {
            ++monitor->blockNumber;
            if (frameEnded) {
                return 0;
            }
        }
    }
}

int Zmodem::CloseLink() {
    for (;;) {
        SendHexHeader(ZFIN, kNoData);
        if (monitor->status < 0) {
            PrintMessage("Error sending ZFIN frame");
            break;
        }
        int type = ReadFrameHeader(0);
        if (type == ZRINIT || type == ZFERR) {
            type = ReadFrameHeader(0);
        }
        if (type == ZFIN) {
            break;
        }
        PrintMessage("CloseLink: got %d instead of ZFIN", type);
        if (monitor->status < 0) {
            break;
        }
        CountError(XFER_TOO_MANY_RETRIES);
    }
    WriteChar('O');
    WriteChar('O');
    return monitor->status;
}
