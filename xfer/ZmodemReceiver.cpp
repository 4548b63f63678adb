// The receiving side of Zmodem: ZRINIT until a file is offered, the decision
// about a local file of that name, the data frames, and the end of the
// session when the sender says ZFIN.
#include <cstdlib>
#include <cstring>

#include "comm/SerialClient.h"
#include "comm/Status.h"
#include "xfer/FileEngine.h"
#include "xfer/TransferNames.h"
#include "xfer/Zmodem.h"
#include "xfer/ZmodemFileManagement.h"

using namespace zmodem;

namespace {

// What the receiver offers: full duplex, overlapped I/O, break and CRC-32,
// with a buffer size of 0 (a continuous stream).
constexpr HeaderData kReceiverCapabilities = {0, 0, 0, CANFDX | CANOVIO | CANBRK | CANFC32};
constexpr HeaderData kNoData = {0, 0, 0, 0};

// The sender's "OO" after ZFIN.
constexpr uint32_t kFirstOverMs = 2000;
constexpr uint32_t kSecondOverMs = 500;
// After a ZRQINIT: the rest of its line is looked for this long after a
// pause, one character at a time.
constexpr long kAfterRequestMs = 200;
constexpr int kLineEndReads = 20;
constexpr uint32_t kLineEndReadMs = 1;
// Input held while the disk is written settles this long.
constexpr long kHoldSettleMs = 70;

}  // namespace

void Zmodem::ReceiveFiles() {
    if (!Prepare()) {
        return;
    }
    while (GetFileName()) {
        TakeFileInformation();
        if (receivedName_.empty()) {
            PrintMessage("No usable file name: file skipped");
            SendHexHeader(ZSKIP, kNoData);
            continue;
        }
        CheckLocalFile();
        if (!OpenZmodemFile()) {
            break;
        }
        if (monitor->status == XFER_ZMODEM_SKIP) {
            monitor->status = 0;
            SendHexHeader(ZSKIP, kNoData);
            continue;
        }
        ReadFileData();
        if (monitor->status < 0) {
            break;
        }
        CloseReceivedFile();
        monitor->fileName = "";
    }
    Finish();
}

void Zmodem::TakeFileInformation() {
    // The name ends at the first NUL of the subpacket; the buffer holds one
    // byte beyond the largest subpacket, so that a name without one ends too.
    const int length = monitor->blockSize;
    buffer[length] = 0;
    const size_t nameLength = std::strlen(reinterpret_cast<const char*>(buffer));
    // A name from the line stays inside the folder the files go to.
    receivedName_ = SafeReceivedName(std::string_view(reinterpret_cast<const char*>(buffer), nameLength),
                                     stripPath != 0);
    monitor->fileName = receivedName_.c_str();
    if (stripPath) {
        PrintMessage("Stripped filename %s", monitor->fileName);
    }
    // Size (decimal) and time (octal, 0 for unknown) follow the name. An offer
    // without them tells nothing of this file: nothing is carried over from
    // the one before.
    monitor->fileSize = 0;
    monitor->fileTime = -1;
    if (static_cast<int>(nameLength) + 1 >= length) {
        return;
    }
    const char* fields = reinterpret_cast<const char*>(buffer) + nameLength + 1;
    char* end = nullptr;
    const unsigned long size = std::strtoul(fields, &end, 10);
    if (end == fields) {
        return;
    }
    monitor->fileSize = static_cast<uint32_t>(size);
    const char* timeField = end;
    const long time = std::strtol(timeField, &end, 8);
    if (end != timeField && time != 0) {
        monitor->fileTime = static_cast<int32_t>(time);
    }
}

int Zmodem::GetFileName() {
    for (;;) {
        PrintMessage("GetFileName: sending RINIT");
        SendHexHeader(ZRINIT, kReceiverCapabilities);
        if (monitor->status < 0) {
            PrintMessage("GetFileName: Error sending RINIT");
            return 0;
        }
        const int type = ReadFrameHeader(1);
        switch (type) {
            case ZSINIT:
                // Its flags and attention string are not used.
                if (ReadDataSubpacket() >= 0) {
                    PrintMessage("GetFileName: good ZSINIT");
                    SendHexHeader(ZACK, kNoData);
                } else {
                    PrintMessage("GetFileName: ZSINIT + bad packet");
                    CountError(XFER_TOO_MANY_ERRORS);
                }
                break;
            case ZFILE:
                // A damaged offer is answered with the next ZRINIT.
                if (ReadDataSubpacket() >= 0) {
                    return 1;
                }
                break;
            case ZFIN:
                SendHexHeader(ZFIN, kNoData);
                NextByte(kFirstOverMs);
                NextByte(kSecondOverMs);
                return 0;
            default:
                PrintMessage("GetFileName: frame_type=%d", type);
                if (type != ZRQINIT) {
                    CountError(XFER_TOO_MANY_ERRORS);
                    break;
                }
                // The rest of the request's line is not garbage for the
                // next hunt.
                Delay(*client, kAfterRequestMs);
                for (int i = 0; i < kLineEndReads && !hexLineEndSeen; ++i) {
                    if (InputWaiting()) {
                        const int c = NextByte(kLineEndReadMs);
                        if (c >= 0 && (c & 0x7F) == '\n') {
                            break;
                        }
                    }
                }
                break;
        }
        if (monitor->status < 0) {
            return 0;
        }
    }
}

int Zmodem::CheckLocalFile() {
    conversionOption = headerData[ZF0];
    managementOption = headerData[ZF1];
    // The name is one item of the engine's file list, whatever it holds.
    const int previous = engine->ExistsOnly();
    engine->SetExistsOnly(1);
    int found = 0;
    if (engine->SetFileSpec(QuotedFileListItem(monitor->fileName).c_str(), 0) == 0) {
        found = engine->NextFile();
    }
    engine->SetExistsOnly(previous);
    if (found) {
        engine->ResetSize();
        engine->ReadTimeStamp();
        localFileTime = static_cast<int32_t>(engine->GetTime());
        engine->Size();
    }
    return found;
}

int Zmodem::OpenZmodemFile() {
    monitor->byteCount = 0;
    if (monitor->sending) {
        monitor->fileName = engine->FileName();
        if (engine->Open(monitor->fileName, "rb") == 0) {
            fileOpen = 1;
            readPosition_ = 0;
        }
    } else {
        PrintMessage("Opening file %s", monitor->fileName);
        const bool resuming = resume || conversionOption == ZCRESUM;
        if (managementOption == ZMCLOB || (!resuming && managementOption == 0)) {
            fileOpen = engine->Open(monitor->fileName, "wb") == 0;
        } else {
            if (engine->Open(monitor->fileName, "ab") != 0) {
                StoreFailure(XFER_FILE_OPEN_ERROR);
                PrintMessage("Failed to open file");
                Finish();
                return 0;
            }
            fileOpen = 1;
            engine->Seek(0, SEEK_FROM_END);
            const int tell = engine->Tell();
            ExistingFile existing;
            existing.localLength = tell > 0 ? static_cast<uint32_t>(tell) : 0;
            existing.incomingSize = monitor->fileSize;
            existing.incomingTime = monitor->fileTime;
            existing.localTime = localFileTime;
            existing.conversion = conversionOption;
            existing.management = managementOption;
            existing.resume = resume != 0;
            const FileDecision decision = DecideExistingFile(existing);
            switch (decision.action) {
                case FileDecision::Action::kReplace:
                    engine->Close();
                    fileOpen = engine->Open(monitor->fileName, "wb") == 0;
                    break;
                case FileDecision::Action::kContinue:
                    monitor->byteCount = decision.position;
                    break;
                case FileDecision::Action::kComplete:
                    if (monitor->fileTime != -1 && monitor->fileTime != localFileTime) {
                        engine->SetTime(monitor->fileTime);
                        engine->ApplyTimeStamp();
                    }
                    [[fallthrough]];
                case FileDecision::Action::kSkip:
                    engine->Close();
                    fileOpen = 0;
                    monitor->status = XFER_ZMODEM_SKIP;
                    return 1;
            }
            if (fileOpen && decision.message != nullptr) {
                PrintMessage(decision.message, static_cast<long>(decision.position));
            }
        }
    }
    if (!fileOpen) {
        StoreFailure(XFER_FILE_OPEN_ERROR);
        PrintMessage("Failed to open file");
        Finish();
        return 0;
    }
    if (monitor->sending) {
        const int size = engine->Size();
        monitor->fileSize = size > 0 ? static_cast<uint32_t>(size) : 0;
    } else {
        ++monitor->fileCount;
    }
    return CheckAbort() ? 0 : 1;
}

void Zmodem::ReadFileData() {
    PrintMessage("ReadFileData: reading name");
    SendPositionHeader(ZRPOS);
    if (monitor->status < 0) {
        PrintMessage("ReadFileData: Error sending ZRPOS");
        return;
    }
    // The result of the last subpacket: its marker, or why it failed.
    int lastSubpacket = 0;
    while (!CheckAbort()) {
        const int type = ReadFrameHeader(1);
        if (monitor->status < 0) {
            PrintMessage("ReadFileData: Fatal error on header");
            return;
        }
        bool recover = false;
        if (type == ZDATA) {
            if (DataPosition(headerData) != monitor->byteCount) {
                PrintMessage("ReadFileData: Mismatch in rx_pos");
                SendPositionHeader(ZRPOS);
                continue;
            }
            PrintMessage("NEW BYTE COUNT: %lx", static_cast<unsigned long>(monitor->byteCount));
            if (holdDuringWrite) {
                client->HoldInput();
                Delay(*client, kHoldSettleMs);
            }
            engine->Seek(static_cast<int32_t>(monitor->byteCount), SEEK_FROM_START);
            if (holdDuringWrite) {
                client->ReleaseInput();
            }
            do {
                if (CheckAbort()) {
                    return;
                }
                lastSubpacket = ReadDataSubpacket();
                if (monitor->status < 0) {
                    return;
                }
                if (lastSubpacket < 0) {
                    break;
                }
                ++monitor->blockNumber;
                monitor->retryCount = 0;
                if (!WriteSubpacket()) {
                    return;
                }
                PrintMessage("ReadFileData: read @%ld", static_cast<long>(monitor->byteCount));
                monitor->byteCount += static_cast<uint32_t>(monitor->blockSize);
                if (lastSubpacket == ZCRCQ || lastSubpacket == ZCRCW) {
                    PrintMessage("Sending a ZACK");
                    SendPositionHeader(ZACK);
                }
            } while (lastSubpacket == ZCRCG || lastSubpacket == ZCRCQ);
            recover = lastSubpacket < 0;
        } else if (type == ZEOF) {
            if (DataPosition(headerData) == monitor->byteCount) {
                PrintMessage("ReadFileData: frame_type=%d", type);
                return;
            }
            PrintMessage("ZEOF at wrong position");
            recover = lastSubpacket < 0;
        } else {
            PrintMessage("ReadFileData: frame_type=%d", type);
            lastSubpacket = XFER_GENERAL_ERROR;
        }
        // A header read that timed out has been counted already.
        const bool timedOut = lastHeaderFormat == LINK_TIMEOUT;
        if (recover || timedOut) {
            if (!timedOut && !CountError(XFER_TOO_MANY_ERRORS)) {
                return;
            }
            DiscardInput();
            SendPositionHeader(ZRPOS);
            PrintMessage("Sending a new file offset!!!");
        }
    }
}

bool Zmodem::WriteSubpacket() {
    if (holdDuringWrite) {
        client->HoldInput();
        Delay(*client, kHoldSettleMs);
    }
    const int length = monitor->blockSize;
    const int written = engine->Write(buffer, static_cast<unsigned>(length));
    if (holdDuringWrite) {
        client->ReleaseInput();
    }
    if (length > 0 && written < length) {
        StoreFailure(XFER_FILE_WRITE_ERROR);
        Finish();
        return false;
    }
    return true;
}

void Zmodem::CloseReceivedFile() {
    if (!fileOpen) {
        return;
    }
    if (monitor->fileTime != -1) {
        engine->SetTime(monitor->fileTime);
        engine->ApplyTimeStamp();
    }
    engine->Close();
    fileOpen = 0;
}
