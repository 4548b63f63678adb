#include "xfer/Xmodem.h"

#include <algorithm>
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
      frameStorage_(new (std::nothrow) uint8_t[kFrameCapacity]) {
    buffer = frameStorage_ ? frameStorage_.get() + kHeaderSize : nullptr;
    monitor->protocol = XMODEM;
    monitor->checkKind = CHECK_CRC16;
}

Xmodem::~Xmodem() = default;

int Xmodem::Prepare() {
    if (!FileTransfer::Prepare()) {
        return 0;
    }
    // A YMODEM-G batch keeps it from one file's preparation to the next.
    if (monitor->protocol != YMODEM_G) {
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
    return IsStreaming(monitor->protocol);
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
                    if (crcMode && AcknowledgesEachBlock(monitor->protocol)) {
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
    // The block as it goes on the wire: the data sits in the frame already,
    // between the header and the check.
    const int size = monitor->blockSize;
    uint8_t* frame = buffer - kHeaderSize;
    frame[0] = size == kBlockSize ? SOH : STX;
    frame[1] = static_cast<uint8_t>(monitor->blockSeq);
    frame[2] = static_cast<uint8_t>(255 - monitor->blockSeq);
    monitor->checkValue = calculator->Compute(buffer, static_cast<unsigned>(size), 0);
    const int checkAt = kHeaderSize + size;
    int end = checkAt;
    if (crcMode) {
        frame[end++] = static_cast<uint8_t>(monitor->checkValue >> 8);
    }
    frame[end++] = static_cast<uint8_t>(monitor->checkValue);

    // Mostly the link takes the whole block at once: one write instead of
    // five, after the abort polls that the data and CRC writes make (the
    // monitor's progress display counts on them).
    if (CheckAbort() || (crcMode && CheckAbort())) {
        return 0;
    }
    int sent = std::max(client->WriteBuffer(frame, end), 0);
    if (sent == end) {
        return 1;
    }
    // The rest goes out piece by piece, each with its time limit.
    auto failed = [this](const char* message) {
        PrintMessage("%s", message);
        StoreFailure(XFER_CANT_SEND_BUFFER);
        return 0;
    };
    if (sent == 0 && WriteChar(frame[sent++]) != 0) {
        return failed("Error sending first character");
    }
    for (; sent < kHeaderSize; ++sent) {
        if (WriteChar(frame[sent]) != 0) {
            return failed("Error sending block number");
        }
    }
    if (sent < checkAt) {
        if (WriteBuffer(frame + sent, checkAt - sent) < 0) {
            return 0;
        }
        sent = checkAt;
    }
    const bool checkSent = crcMode ? WriteBuffer(frame + sent, end - sent) >= 0 : WriteChar(frame[sent]) == 0;
    return checkSent ? 1 : failed("Error sending checksum");
}

int Xmodem::SendEot() { return SendControl(EOT, XFER_END_OF_TRANSFER_ERROR); }

int Xmodem::SendControl(int byte, int failure) {
    if (WriteChar(byte) != 0) {
        StoreFailure(failure);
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
        if (AcknowledgesEachBlock(monitor->protocol) && !AckBlock()) {
            break;
        }
        monitor->retryCount = 0;
    }
    Finish();
}

int Xmodem::ReceiveBlock() {
    // Each failed attempt counts; the loop goes on only while nothing has
    // ended the transfer.
    while (monitor->retryCount < kErrorLimit) {
        if (CheckAbort()) {
            return 0;
        }
        if (TryReceiveBlock()) {
            return 1;
        }
        if (monitor->status != 0) {
            return 0;
        }
    }
    StoreFailure(XFER_TOO_MANY_ERRORS);
    return 0;
}

bool Xmodem::TryReceiveBlock() {
    if (!ReadBlockStart()) {
        return false;
    }
    if (lastChar == EOT) {
        return true;
    }
    monitor->blockSize = lastChar == SOH ? kBlockSize : kLongBlockSize;

    auto readByte = [this](int timeoutMs) {
        const int c = client->ReadChar(timeoutMs);
        if (c < 0 && c != LINK_TIMEOUT) {
            StoreFailure(c);
        }
        return c;
    };
    // A block that broke off: ask again once the line is quiet. The quiet
    // comes first: a sender answers the request at once, and the answer
    // must not be swept away with the rest of the broken block.
    auto broken = [this] {
        if (PurgeInput()) {
            SendNak();
        }
        CountBlockError();
        return false;
    };
    // A whole block that is not taken: answered, counted, and logged with
    // the number of the block awaited.
    auto refused = [this](bool acknowledge, const char* format) {
        if (acknowledge) {
            AckBlock();
        } else {
            SendNak();
        }
        CountBlockError();
        PrintMessage(format, monitor->blockNumber);
        return false;
    };

    const int seq = readByte(kHeaderByteWaitMs);
    const int complement = seq < 0 ? seq : readByte(kHeaderByteWaitMs);
    if (seq < 0 || complement < 0 || complement != 255 - seq) {
        return broken();
    }
    monitor->blockSeq = seq;
    for (int i = 0; i < monitor->blockSize; ++i) {
        const int c = readByte(kDataByteWaitMs);
        if (c < 0) {
            return broken();
        }
        buffer[i] = static_cast<uint8_t>(c);
    }
    int check = readByte(kHeaderByteWaitMs);
    if (check >= 0 && crcMode) {
        const int low = readByte(kHeaderByteWaitMs);
        check = low < 0 ? low : (check << 8) | low;
    }
    if (check < 0) {
        return broken();
    }
    monitor->checkValue = static_cast<uint32_t>(check);

    if (monitor->blockSeq == (monitor->blockNumber - 1) % 256) {
        return refused(true, "Duplicate block %d");
    }
    if (monitor->blockSeq != monitor->blockNumber % 256) {
        return refused(false, "Bad block number waiting for number %d");
    }
    if (calculator->Compute(buffer, static_cast<unsigned>(monitor->blockSize), 0) != monitor->checkValue) {
        return refused(false, "Bad checksum value on block number %d");
    }

    PrintMessage("Read %d byte block %d", monitor->blockSize, monitor->blockNumber);
    ++monitor->blockNumber;
    const uint32_t size = static_cast<uint32_t>(monitor->blockSize);
    if (IsYmodem(monitor->protocol) && monitor->fileSize != 0 && monitor->byteCount + size > monitor->fileSize) {
        monitor->blockSize = static_cast<int>(monitor->fileSize - monitor->byteCount);
    }
    return true;
}

void Xmodem::CountBlockError() {
    ++monitor->errorCount;
    ++monitor->retryCount;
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
    CountBlockError();
    if (crcMode && monitor->retryCount > kCrcStartAttempts && monitor->blockNumber == 1 &&
        AcknowledgesEachBlock(monitor->protocol)) {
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
    return SendControl(c, XFER_CANT_SEND_NAK);
}

int Xmodem::AckBlock() { return SendControl(ACK, XFER_CANT_SEND_ACK); }
