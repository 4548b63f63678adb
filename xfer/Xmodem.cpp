#include "xfer/Xmodem.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "comm/SerialClient.h"
#include "comm/Status.h"
#include "platform/Deadline.h"
#include "xfer/Checksum.h"
#include "xfer/FileEngine.h"
#include "xfer/XmodemBytes.h"

using namespace xmodem;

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
// Waits read in slices of this length, with an abort poll after each.
constexpr uint32_t kReadSliceMs = 1000;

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
    decoder_.SetCrc(true);
    monitor->checkKind = CHECK_CRC16;
}

void Xmodem::UseChecksum() {
    calculator = std::make_unique<Checksum8>();
    crcMode = 0;
    decoder_.SetCrc(false);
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
    DropReadAhead();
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
            if (!LoadNextBlock() && monitor->status != 0) {
                break;
            }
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
    // The file's size says how much must come. Less means the read failed or
    // the file was cut short meanwhile: ending with EOT would pass a
    // truncated file off as sent.
    const uint32_t left = monitor->fileSize > monitor->byteCount ? monitor->fileSize - monitor->byteCount : 0;
    if (got < 0 || static_cast<uint32_t>(got) < std::min(left, static_cast<uint32_t>(monitor->blockSize))) {
        monitor->blockSize = 0;
        PrintMessage("Error reading file");
        StoreFailure(XFER_FILE_READ_ERROR);
        return 0;
    }
    if (got == 0) {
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
    if (Streaming() && monitor->blockSize > 0 && client->InputCount() == 0) {
        return 1;
    }
    const int c = Streaming() ? WaitForChar(startTimeout) : WaitForAcknowledgement();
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

int Xmodem::WaitForAcknowledgement() {
    // Asking the port how much it still holds costs system calls, and the
    // answer mostly comes long before the wait could run out: the queue is
    // looked at only when a read slice passes in silence.
    platform::Deadline reply(static_cast<uint32_t>(startTimeout));
    platform::Deadline stuck(kDrainLimitMs);
    int queued = 0;
    for (;;) {
        const int c = WaitForChar(static_cast<int>(std::min(reply.Remaining(), kReadSliceMs)));
        if (c != LINK_TIMEOUT) {
            return c;
        }
        const int left = client->OutputCount();
        if (left <= 0) {
            if (reply.Expired()) {
                return LINK_TIMEOUT;
            }
            queued = 0;
            continue;
        }
        // The block has not left yet: the wait for the reply starts over.
        reply = platform::Deadline(static_cast<uint32_t>(startTimeout));
        if (left != queued) {
            stuck = platform::Deadline(kDrainLimitMs);
            queued = left;
        } else if (stuck.Expired()) {
            PrintMessage("Timeout error sending buffer");
            StoreFailure(XFER_CANT_SEND_BUFFER);
            return XFER_CANT_SEND_BUFFER;
        }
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
    decoder_.Restart();
    DropReadAhead();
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
    Outcome outcome;
    if (!NextOutcome(monitor->blockNumber < 2 ? kFirstBlockWaitMs : kBlockWaitMs, outcome)) {
        return false;
    }
    const int previous = outcome == Outcome::kTimedOut ? lastChar : NoteControlChar(decoder_.StartByte());
    switch (outcome) {
        case Outcome::kBlock: return TakeBlock();
        case Outcome::kEot: return TakeEot(previous);
        case Outcome::kCan:
            if (previous == CAN) {
                StoreFailure(XFER_REMOTE_CANCEL);
                return false;
            }
            return StartFailed();
        case Outcome::kNoise: return DiscardUntilSilent() && StartFailed();
        case Outcome::kTimedOut: return StartFailed();
        case Outcome::kBroken:
        case Outcome::kNeedMore:  // not an outcome NextOutcome gives
            return BlockBroken();
    }
    return false;
}

bool Xmodem::BlockBroken() {
    // Ask again once the line is quiet. The quiet comes first: a sender
    // answers the request at once, and the answer must not be swept away
    // with the rest of the broken block.
    DropReadAhead();
    if (PurgeInput()) {
        SendNak();
    }
    CountBlockError();
    return false;
}

bool Xmodem::NextOutcome(int startWaitMs, Outcome& outcome) {
    for (;;) {
        while (readAheadStart_ < readAheadEnd_) {
            size_t used = 0;
            outcome = decoder_.Feed(readAhead_ + readAheadStart_, readAheadEnd_ - readAheadStart_, used);
            readAheadStart_ += used;
            if (outcome != Outcome::kNeedMore) {
                return true;
            }
        }
        // Between blocks the wait polls for an abort; within a block the
        // bytes follow closely and each has its own limit.
        int c;
        if (decoder_.InBlock()) {
            c = client->ReadChar(decoder_.TimeLimitMs());
            if (c < 0 && c != LINK_TIMEOUT) {
                StoreFailure(c);
            }
        } else {
            c = WaitForChar(startWaitMs);
        }
        if (c == LINK_TIMEOUT) {
            outcome = decoder_.TimeOut();
            return true;
        }
        if (c < 0) {
            return false;
        }
        // One byte came; whatever else has arrived is decoded with it.
        readAhead_[0] = static_cast<uint8_t>(c);
        const int more = client->ReadBuffer(readAhead_ + 1, kReadAheadSize - 1, 0);
        readAheadStart_ = 0;
        readAheadEnd_ = 1 + static_cast<size_t>(std::max(more, 0));
    }
}

bool Xmodem::TakeBlock() {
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
    monitor->blockSize = decoder_.Size();
    monitor->blockSeq = decoder_.Sequence();
    monitor->checkValue = decoder_.ReceivedCheck();
    std::memcpy(buffer, decoder_.Data(), static_cast<size_t>(monitor->blockSize));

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

bool Xmodem::TakeEot(int previous) {
    // Noise can make an EOT where a block should start, and believing it
    // would end the file early with success. An EOT is believed when it
    // comes twice in a row: a sender repeats its EOT when it is not
    // acknowledged.
    if (previous == EOT) {
        return true;
    }
    if (!Streaming()) {
        PrintMessage("End of file? Asking again");
        SendControl(NAK, XFER_CANT_SEND_NAK);
        return false;
    }
    // A streaming sender takes any NAK for a cancel, so the EOT cannot be
    // asked for again. The sender has stopped after a true EOT, and waits
    // for its acknowledgement; after a false one it is still sending.
    Outcome next;
    if (!NextOutcome(kSilenceMs, next)) {
        return false;
    }
    if (next == Outcome::kTimedOut) {
        return true;
    }
    if (NoteControlChar(decoder_.StartByte()) == EOT && next == Outcome::kEot) {
        return true;
    }
    PrintMessage("End of file inside the stream");
    decoder_.Restart();
    return DiscardUntilSilent() && StartFailed();
}

bool Xmodem::StartFailed() {
    CountBlockError();
    if (crcMode && monitor->retryCount > kCrcStartAttempts && monitor->blockNumber == 1 &&
        AcknowledgesEachBlock(monitor->protocol)) {
        UseChecksum();
    }
    SendNak();
    if (monitor->retryCount >= kErrorLimit) {
        StoreFailure(XFER_TIMEOUT);
    }
    return false;
}

void Xmodem::CountBlockError() {
    ++monitor->errorCount;
    ++monitor->retryCount;
}

void Xmodem::DropReadAhead() { readAheadStart_ = readAheadEnd_ = 0; }

int Xmodem::SendNak() {
    int c = NAK;
    if (monitor->blockNumber < 2) {
        c = Streaming() ? START_STREAM : crcMode ? START_CRC : NAK;
    }
    return SendControl(c, XFER_CANT_SEND_NAK);
}

int Xmodem::AckBlock() { return SendControl(ACK, XFER_CANT_SEND_ACK); }
