#include "xfer/Ymodem.h"

#include <cstring>

#include "comm/SerialClient.h"
#include "comm/Status.h"
#include "xfer/FileEngine.h"
#include "xfer/XmodemBytes.h"
#include "xfer/YmodemHeader.h"

namespace {

// Times a header goes out before the sender gives up; and the errors in a
// row (time-outs, bad blocks, repeated EOTs) a receiver takes while waiting
// for one.
constexpr int kHeaderAttempts = 10;
// The receiver's pause after each file, before it asks for the next header.
constexpr long kBetweenFilesMs = 1000;

}  // namespace

Ymodem::Ymodem(SerialClient& serialClient, TransferMonitor* transferMonitor) : Xmodem(serialClient, transferMonitor) {
    monitor->protocol = YMODEM;
}

// ---- Sending side -------------------------------------------------------

int Ymodem::Send(const char* path) {
    monitor->Reset(1);
    if (!Prepare()) {
        return monitor->status;
    }
    engine->SetFileSpec(path, recurse);
    // A batch after one that fell back to checksums starts in CRC mode
    // again: a receiver's C would otherwise never start it.
    if (!crcMode) {
        UseCrc();
    }
    client->FlushInput(0);
    SendBatch();
    return monitor->status;
}

void Ymodem::SendBatch() {
    for (;;) {
        monitor->blockSeq = 0;
        monitor->blockNumber = 0;
        if (!WaitForStart()) {
            Finish();
            return;
        }
        bool last = false;
        if (!LoadHeader(last)) {
            return;
        }
        if (!SendHeader()) {
            Finish();
            return;
        }
        if (last) {
            break;
        }
        // Sends the file's blocks and EOT, and ends the transfer itself
        // when that fails.
        SendFileBlocks();
        if (monitor->status != 0) {
            return;
        }
    }
    Finish();
}

int Ymodem::LoadHeader(bool& last) {
    engine->ResetSize();
    if (!engine->NextFile()) {
        last = true;
        monitor->blockSize = kBlockSize;
        std::memset(buffer, 0, kBlockSize);
        return 1;
    }
    monitor->fileName = engine->FileName();
    const int size = engine->Size();
    if (size < 0) {
        PrintMessage("Failed to open file");
        StoreFailure(XFER_FILE_OPEN_ERROR);
        Finish();
        return 0;
    }
    monitor->fileSize = static_cast<uint32_t>(size);
    engine->ReadTimeStamp();
    headerTime = static_cast<int32_t>(engine->GetTime());
    const char* name = monitor->fileName;
    if (stripPath) {
        name = StripPath(name);
        PrintMessage("Stripped name: %s", name);
    }
    monitor->blockSize = FormatYmodemHeader(buffer, name, monitor->fileSize, headerTime);
    if (monitor->blockSize == 0) {
        PrintMessage("File name too long for a header");
        StoreFailure(XFER_BAD_FILE_HEADER);
        Finish();
        return 0;
    }
    return 1;
}

int Ymodem::SendHeader() {
    monitor->retryCount = 0;
    while (monitor->retryCount < kHeaderAttempts) {
        if (SendBlock() && WaitForReply()) {
            return 1;
        }
        if (monitor->status != 0) {
            return 0;
        }
        ++monitor->retryCount;
        ++monitor->errorCount;
    }
    StoreFailure(XFER_TOO_MANY_ERRORS);
    return 0;
}

// ---- Receiving side -----------------------------------------------------

int Ymodem::Receive(const char* path) {
    monitor->Reset(0);
    folder_ = path != nullptr ? path : "";
    if (!Prepare()) {
        return monitor->status;
    }
    if (!crcMode) {
        UseCrc();
    }
    client->FlushInput(0);
    ReceiveBatch();
    return monitor->status;
}

void Ymodem::ReceiveBatch() {
    for (;;) {
        if (!Prepare()) {
            return;
        }
        engine->ResetSize();
        const int header = ReceiveHeader();
        if (header < 0) {
            return;
        }
        if (header == 0) {
            break;
        }
        // Creates the file, receives its blocks and EOT, closes it with the
        // header's time; ends the transfer itself when that fails.
        ReceiveFileBlocks();
        if (monitor->status != 0) {
            return;
        }
        // An EOT before the announced size is a file broken off, not a
        // whole one.
        if (monitor->fileSize != 0 && monitor->byteCount < monitor->fileSize) {
            PrintMessage("File ended after %u of %u bytes", monitor->byteCount, monitor->fileSize);
            StoreFailure(XFER_RX_EOF_ERROR);
            Finish();
            return;
        }
        if (const int idle = Delay(*client, kBetweenFilesMs); idle < 0) {
            StoreFailure(idle);
            Finish();
            return;
        }
    }
    Finish();
}

int Ymodem::ReceiveHeader() {
    monitor->fileSize = 0;
    monitor->fileTime = -1;
    monitor->blockNumber = 0;
    monitor->retryCount = 0;
    for (;;) {
        if (!SendNak() || !ReceiveBlock()) {
            Finish();
            return -1;
        }
        if (lastChar != xmodem::EOT) {
            break;
        }
        // The sender repeats the EOT of the file before: our acknowledgement
        // did not reach it. Acknowledged again, it goes on with the batch.
        AckBlock();
        PrintMessage("End of file again, waiting for the next header");
        if (++monitor->retryCount >= kHeaderAttempts) {
            StoreFailure(XFER_TOO_MANY_ERRORS);
            Finish();
            return -1;
        }
    }

    const YmodemHeader header = ParseYmodemHeader(buffer, static_cast<size_t>(monitor->blockSize));
    if (header.EndOfBatch()) {
        if (!AckBlock()) {
            Finish();
            return -1;
        }
        return 0;
    }
    // Whatever the sender says, the file stays inside the receive folder.
    const std::string safe = SafeReceivedName(header.name, stripPath != 0);
    if (stripPath) {
        PrintMessage("Stripped name: %s", safe.c_str());
    }
    if (safe.empty()) {
        PrintMessage("Refused file name");
        StoreFailure(XFER_BAD_FILE_HEADER);
        Finish();
        return -1;
    }
    if (!AckBlock()) {
        Finish();
        return -1;
    }
    monitor->fileSize = header.size.value_or(0);
    // A time of 0 stands for an unknown one: the file keeps the time it is
    // written at rather than being dated 1970.
    if (header.time && *header.time != 0) {
        monitor->fileTime = *header.time;
    }
    target_ = folder_.empty() ? safe : folder_ + "/" + safe;
    monitor->fileName = target_.c_str();
    engine->SetFileSpec(monitor->fileName, 0);
    return 1;
}
