#include "xfer/Xmodem.h"

#include <cstring>
#include <new>

#include "comm/SerialClient.h"
#include "comm/Status.h"
#include "platform/Deadline.h"
#include "xfer/Checksum.h"
#include "xfer/FileEngine.h"

namespace {

// Errors a transfer tolerates: failed waits and unacknowledged blocks over
// the whole send, consecutive failures on one block when receiving.
constexpr int kErrorLimit = 10;
// The receiver falls back to checksums after this many silent starts.
constexpr int kCrcStartAttempts = 2;
// 1024-byte blocks go out while more than this many bytes remain.
constexpr uint32_t kShortTail = 896;

constexpr int kFirstBlockWaitMs = 5000;
constexpr int kBlockWaitMs = 10000;
constexpr int kHeaderByteWaitMs = 1000;
constexpr int kDataByteWaitMs = 4000;
constexpr int kSilenceMs = 1000;
// A transmit queue that does not move for this long is stuck (flow control
// held by the far end, say): the block cannot be sent.
constexpr uint32_t kDrainLimitMs = 60000;

}  // namespace

Xmodem::Xmodem(SerialClient& serialClient, TransferMonitor* transferMonitor)
    : FileTransfer(serialClient, transferMonitor),
      calculator(std::make_unique<Crc16>()),
      blockStorage_(new (std::nothrow) uint8_t[kLongBlockSize]) {
    buffer = blockStorage_.get();
    monitor->protocol = XMODEM;
    monitor->checkKind = CHECK_CRC16;
}

Xmodem::~Xmodem() = default;

int Xmodem::Prepare() {
    if (!FileTransfer::Prepare()) {
        return 0;
    }
    if (monitor->protocol < YMODEM_G) {
        lastChar = -1;
    }
    return 1;
}

void Xmodem::UseCrc() {
    calculator = std::make_unique<Crc16>();
    crcMode = 1;
    monitor->checkKind = CHECK_CRC16;
}

void Xmodem::UseChecksum() {
    calculator = std::make_unique<Checksum8>();
    crcMode = 0;
    monitor->checkKind = CHECK_SUM8;
}

bool Xmodem::Streaming() const {
    return monitor->protocol == XMODEM_G || monitor->protocol == YMODEM_G;
}

int Xmodem::NoteControlChar(int c) {
    const int previous = lastChar;
    lastChar = c;
    return previous;
}

int Xmodem::DiscardUntilSilent() {
    for (;;) {
        const int c = client->ReadChar(kSilenceMs);
        if (c == LINK_TIMEOUT) {
            return 1;
        }
        if (c < 0) {
            StoreFailure(c);
            return 0;
        }
        if (CheckAbort()) {
            return 0;
        }
    }
}

// ---- Sending side -------------------------------------------------------

int Xmodem::Send(const char* path) {
    monitor->Reset(1);
    if (!Prepare()) {
        return monitor->status;
    }
    engine->SetFileSpec(path, 0);
    if (!crcMode) {
        UseCrc();
    }
    if (!engine->NextFile()) {
        Finish();
        return XFER_FILE_NOT_FOUND;
    }
    client->FlushInput(0);
    SendFileBlocks();
    return monitor->status;
}

void Xmodem::SendFileBlocks() {
    monitor->blockNumber = 1;
    if (!OpenFile()) {
        return;
    }
    if (!WaitForStart()) {
        Finish();
        return;
    }
    if (!LoadNextBlock()) {
        StoreFailure(XFER_FILE_READ_ERROR);
        Finish();
        return;
    }
    for (;;) {
        int sent;
        if (monitor->blockSize > 0) {
            sent = SendBlock();
        } else {
            PrintMessage("File transmission complete");
            sent = SendEot();
        }
        if (!sent) {
            break;
        }
        if (WaitForReply()) {
            monitor->retryCount = 0;
            if (monitor->blockSize == 0) {
                break;
            }
            LoadNextBlock();
            continue;
        }
        if (monitor->status != 0) {
            break;
        }
        if (++monitor->errorCount >= kErrorLimit) {
            PrintMessage("Exceeded maximum error count");
            StoreFailure(XFER_TOO_MANY_ERRORS);
            break;
        }
    }
    Finish();
}

int Xmodem::WaitForStart() {
    for (;;) {
        const int c = WaitForChar(startTimeout);
        if (c < 0 && c != LINK_TIMEOUT) {
            return 0;
        }
        if (c >= 0) {
            const int previous = NoteControlChar(c);
            switch (c) {
                case NAK:
                    if (crcMode) {
                        PrintMessage("Falling back to checksum mode");
                        UseChecksum();
                    }
                    return 1;
                case START_CRC:
                    if (crcMode && monitor->protocol <= YMODEM) {
                        return 1;
                    }
                    break;
                case START_STREAM:
                    if (Streaming()) {
                        return 1;
                    }
                    break;
                case CAN:
                    if (previous == CAN) {
                        StoreFailure(XFER_REMOTE_CANCEL);
                        PrintMessage("Remote end sent cancel code");
                        return 0;
                    }
                    break;
                default:
                    if (!DiscardUntilSilent()) {
                        return 0;
                    }
                    break;
            }
        }
        if (++monitor->errorCount >= kErrorLimit) {
            StoreFailure(XFER_TIMEOUT);
            return 0;
        }
    }
}

int Xmodem::LoadNextBlock() {
    monitor->blockSize = kBlockSize;
    if (monitor->protocol != XMODEM && monitor->fileSize - monitor->byteCount > kShortTail) {
        monitor->blockSize = kLongBlockSize;
    }
    const int got = engine->Read(buffer, monitor->blockSize);
    if (got <= 0) {
        monitor->blockSize = 0;
        return 0;
    }
    std::memset(buffer + got, 0, static_cast<size_t>(monitor->blockSize - got));
    monitor->blockSeq = monitor->blockNumber % 256;
    ++monitor->blockNumber;
    monitor->byteCount += static_cast<uint32_t>(got);
    return 1;
}

int Xmodem::SendBlock() {
    if (monitor->blockNumber == 0) {
        PrintMessage(buffer[0] != 0 ? "Sending YMODEM startup block" : "Sending YMODEM termination block");
    } else {
        PrintMessage("Sending block %d", monitor->blockNumber - 1);
    }
    if (WriteChar(monitor->blockSize == kBlockSize ? SOH : STX) != 0) {
        PrintMessage("Error sending first character");
        StoreFailure(XFER_CANT_SEND_BUFFER);
        return 0;
    }
    if (WriteChar(monitor->blockSeq) != 0 || WriteChar(255 - monitor->blockSeq) != 0) {
        PrintMessage("Error sending block number");
        StoreFailure(XFER_CANT_SEND_BUFFER);
        return 0;
    }
    if (WriteBuffer(buffer, monitor->blockSize) < 0) {
        return 0;
    }
    monitor->checkValue = calculator->Compute(buffer, static_cast<unsigned>(monitor->blockSize), 0);
    int sent;
    if (crcMode) {
        const uint8_t crc[2] = {static_cast<uint8_t>(monitor->checkValue >> 8),
                                static_cast<uint8_t>(monitor->checkValue)};
        sent = WriteBuffer(crc, 2) >= 0;
    } else {
        sent = WriteChar(static_cast<uint8_t>(monitor->checkValue)) == 0;
    }
    if (!sent) {
        PrintMessage("Error sending checksum");
        StoreFailure(XFER_CANT_SEND_BUFFER);
        return 0;
    }
    return 1;
}

int Xmodem::SendEot() {
    if (WriteChar(EOT) != 0) {
        StoreFailure(XFER_END_OF_TRANSFER_ERROR);
        return 0;
    }
    return 1;
}

int Xmodem::WaitForReply() {
    if (!Streaming()) {
        // The reply time-out starts once the block has left the port.
        platform::Deadline stuck(kDrainLimitMs);
        int queued = client->OutputCount();
        while (queued > 0) {
            if (CheckAbort()) {
                return 0;
            }
            const int idle = client->Idle();
            if (idle < 0) {
                StoreFailure(idle);
                return 0;
            }
            const int now = client->OutputCount();
            if (now != queued) {
                stuck = platform::Deadline(kDrainLimitMs);
                queued = now;
            } else if (stuck.Expired()) {
                PrintMessage("Timeout error sending buffer");
                StoreFailure(XFER_CANT_SEND_BUFFER);
                return 0;
            }
        }
    } else if (monitor->blockSize > 0 && client->InputCount() == 0) {
        return 1;
    }
    const int c = WaitForChar(startTimeout);
    if (c < 0) {
        return 0;
    }
    const int previous = NoteControlChar(c);
    switch (c) {
        case ACK:
            return 1;
        case NAK:
            if (Streaming()) {
                StoreFailure(XFER_REMOTE_CANCEL);
            }
            return 0;
        case CAN:
            if (Streaming() || previous == CAN) {
                StoreFailure(XFER_REMOTE_CANCEL);
            }
            return 0;
        default:
            DiscardUntilSilent();
            return 0;
    }
}

// ---- Receiving side -----------------------------------------------------

int Xmodem::Receive(const char* path) {
    monitor->Reset(0);
    monitor->fileName = path;
    if (!Prepare()) {
        return monitor->status;
    }
    engine->SetFileSpec(path, 0);
    if (!crcMode) {
        UseCrc();
    }
    client->FlushInput(0);
    ReceiveFileBlocks();
    return monitor->status;
}

void Xmodem::ReceiveFileBlocks() {
    monitor->errorCount = 0;
    monitor->blockNumber = 1;
    if (!OpenFile()) {
        return;
    }
    if (!SendNak()) {
        Finish();
        return;
    }
    for (;;) {
        if (!ReceiveBlock()) {
            break;
        }
        if (lastChar == EOT) {
            AckBlock();
            PrintMessage("End of file, cleaning up");
            break;
        }
        const int written = engine->Write(buffer, monitor->blockSize);
        if (written < monitor->blockSize) {
            StoreFailure(XFER_FILE_WRITE_ERROR);
            break;
        }
        monitor->byteCount += static_cast<uint32_t>(monitor->blockSize);
        if (monitor->protocol <= YMODEM && !AckBlock()) {
            break;
        }
        monitor->retryCount = 0;
    }
    Finish();
}

int Xmodem::ReceiveBlock() {
    // One failed attempt: the counters go up, and the loop goes on only while
    // nothing has ended the transfer.
    auto failedAttempt = [this] {
        ++monitor->errorCount;
        ++monitor->retryCount;
        return monitor->status == 0;
    };
    // A block that broke off: ask again once the line is quiet. The quiet
    // comes first: a sender answers the request at once, and the answer
    // must not be swept away with the rest of the broken block.
    auto brokenBlock = [&] {
        if (PurgeInput()) {
            SendNak();
        }
        return failedAttempt();
    };
    auto readByte = [this](int timeoutMs) {
        const int c = client->ReadChar(timeoutMs);
        if (c < 0 && c != LINK_TIMEOUT) {
            StoreFailure(c);
        }
        return c;
    };

    while (monitor->retryCount < kErrorLimit) {
        if (CheckAbort()) {
            return 0;
        }
        if (!ReadBlockStart()) {
            if (monitor->status != 0) {
                return 0;
            }
            continue;
        }
        if (lastChar == EOT) {
            return 1;
        }
        monitor->blockSize = lastChar == SOH ? kBlockSize : kLongBlockSize;

        const int seq = readByte(kHeaderByteWaitMs);
        const int complement = seq < 0 ? seq : readByte(kHeaderByteWaitMs);
        if (seq < 0 || complement < 0 || complement != 255 - seq) {
            if (!brokenBlock()) {
                return 0;
            }
            continue;
        }
        monitor->blockSeq = seq;

        bool complete = true;
        for (int i = 0; i < monitor->blockSize && complete; ++i) {
            const int c = readByte(kDataByteWaitMs);
            complete = c >= 0;
            if (complete) {
                buffer[i] = static_cast<uint8_t>(c);
            }
        }
        int check = complete ? readByte(kHeaderByteWaitMs) : -1;
        if (check >= 0 && crcMode) {
            const int low = readByte(kHeaderByteWaitMs);
            check = low < 0 ? low : (check << 8) | low;
        }
        if (check < 0) {
            if (!brokenBlock()) {
                return 0;
            }
            continue;
        }
        monitor->checkValue = static_cast<uint32_t>(check);

        if (monitor->blockSeq == (monitor->blockNumber - 1) % 256) {
            AckBlock();
            const bool goOn = failedAttempt();
            PrintMessage("Duplicate block %d", monitor->blockNumber);
            if (!goOn) {
                return 0;
            }
            continue;
        }
        if (monitor->blockSeq != monitor->blockNumber % 256) {
            SendNak();
            const bool goOn = failedAttempt();
            PrintMessage("Bad block number waiting for number %d", monitor->blockNumber);
            if (!goOn) {
                return 0;
            }
            continue;
        }
        if (calculator->Compute(buffer, static_cast<unsigned>(monitor->blockSize), 0) != monitor->checkValue) {
            SendNak();
            const bool goOn = failedAttempt();
            PrintMessage("Bad checksum value on block number %d", monitor->blockNumber);
            if (!goOn) {
                return 0;
            }
            continue;
        }

        PrintMessage("Read %d byte block %d", monitor->blockSize, monitor->blockNumber);
        ++monitor->blockNumber;
        const bool batch = monitor->protocol == YMODEM || monitor->protocol == YMODEM_G;
        const uint32_t size = static_cast<uint32_t>(monitor->blockSize);
        if (batch && monitor->fileSize != 0 && monitor->byteCount + size > monitor->fileSize) {
            monitor->blockSize = static_cast<int>(monitor->fileSize - monitor->byteCount);
        }
        return 1;
    }
    StoreFailure(XFER_TOO_MANY_ERRORS);
    return 0;
}

int Xmodem::ReadBlockStart() {
    const int c = WaitForChar(monitor->blockNumber < 2 ? kFirstBlockWaitMs : kBlockWaitMs);
    if (c < 0 && c != LINK_TIMEOUT) {
        return 0;
    }
    if (c >= 0) {
        const int previous = NoteControlChar(c);
        if (c == SOH || c == STX || c == EOT) {
            return 1;
        }
        if (c == CAN && previous == CAN) {
            StoreFailure(XFER_REMOTE_CANCEL);
            return 0;
        }
        if (c != CAN && !DiscardUntilSilent()) {
            return 0;
        }
    }
    ++monitor->errorCount;
    ++monitor->retryCount;
    if (crcMode && monitor->retryCount > kCrcStartAttempts && monitor->blockNumber == 1 &&
        monitor->protocol <= YMODEM) {
        UseChecksum();
    }
    SendNak();
    if (monitor->retryCount >= kErrorLimit) {
        StoreFailure(XFER_TIMEOUT);
    }
    return 0;
}

int Xmodem::SendNak() {
    int c = NAK;
    if (monitor->blockNumber < 2) {
        c = Streaming() ? START_STREAM : crcMode ? START_CRC : NAK;
    }
    if (WriteChar(c) != 0) {
        StoreFailure(XFER_CANT_SEND_NAK);
        return 0;
    }
    return 1;
}

int Xmodem::AckBlock() {
    if (WriteChar(ACK) != 0) {
        StoreFailure(XFER_CANT_SEND_ACK);
        return 0;
    }
    return 1;
}
