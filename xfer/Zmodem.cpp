/*
 * Provides the Zmodem transfer's entry points, settings, framing calls and input buffering; the
 * session logic lives in the receiver and sender halves that call these helpers. Send and Receive
 * reset the monitor, drop stale input and hand over to SendFiles or ReceiveFiles. Outgoing headers
 * and subpackets are encoded by the framing functions and go out in one WriteBuffer each. Incoming
 * bytes are pulled from the link in blocks into input_, with inputPos_ to inputEnd_ as the
 * undecoded part. Decode, NextByte, UnreadByte and WaitForInput share that one buffer, so bytes
 * one path takes stay visible to the next.
 */
#include "xfer/Zmodem.h"

#include <algorithm>
#include <new>

#include "comm/SerialClient.h"
#include "comm/Status.h"
#include "platform/Deadline.h"
#include "xfer/FileEngine.h"

using namespace zmodem;

namespace {

// Bytes taken from the link at a time.
constexpr int kInputCapacity = 16384;
// Waits poll the monitor at least this often.
constexpr uint32_t kAbortPollMs = 1000;

}  // namespace

Zmodem::Zmodem(SerialClient& serialClient, TransferMonitor* transferMonitor)
    : FileTransfer(serialClient, transferMonitor),
      // One byte beyond the largest subpacket keeps received text terminated.
      dataStorage_(new (std::nothrow) uint8_t[kMaxSubpacketData + 1]),
      encodeBuffer_(new (std::nothrow) uint8_t[kMaxSubpacket]),
      headerReader_([this](const char* text) { PrintMessage("%s", text); }),
      subpacketReader_([this](const char* text) { PrintMessage("%s", text); }),
      input_(new (std::nothrow) uint8_t[kInputCapacity + 1]) {
    // Prepare checks the one buffer the framework knows of; without the
    // others no transfer can run either.
    if (encodeBuffer_ && input_) {
        buffer = dataStorage_.get();
    }
    monitor->protocol = ZMODEM;
    monitor->checkKind = CHECK_CRC32;
}

Zmodem::~Zmodem() = default;

void Zmodem::SetFileManagement(int choice) {
    // Indexed by the choice, slot 0 unused: FILE_PROTECT (5) gives ZMPROT (7), FILE_NEWER (6)
    // gives ZMNEW (5); a value outside 1 to 6 leaves the earlier option in place.
    static constexpr uint8_t kOptions[] = {0, ZMNEWL, ZMAPND, ZMCLOB, ZMDIFF, ZMPROT, ZMNEW};
    if (choice >= FILE_NEWER_OR_LONGER && choice <= FILE_NEWER) {
        managementOption = kOptions[choice];
    }
}

int Zmodem::Send(const char* path) {
    // The monitor is reset before Prepare, so a failed Prepare reports its status on a fresh
    // monitor.
    monitor->Reset(1);
    if (!Prepare()) {
        return monitor->status;
    }
    // A refusal of the file list is returned as the engine gives it, not through the monitor's
    // status.
    if (const int refused = engine->SetFileSpec(path, recurse); refused != 0) {
        return refused;
    }
    // Input left from before the session is dropped so the first header read starts clean.
    DiscardInput();
    SendFiles();
    return monitor->status;
}

// Unlike Send, no Prepare runs here.
int Zmodem::Receive(const char*) {
    monitor->Reset(0);
    DiscardInput();
    ReceiveFiles();
    return monitor->status;
}

// ---- Framing ----------------------------------------------------------------

int Zmodem::SendHexHeader(int type, const HeaderData& data) {
    uint8_t header[kMaxHexHeader];
    return WriteBuffer(header, EncodeHexHeader(type, data, header));
}

int Zmodem::SendBinaryHeader(int type, const HeaderData& data) {
    uint8_t header[kMaxBinaryHeader];
    // receiverFlags is 0 until a ZRINIT is read, so binary headers go out with CRC-16 until the
    // receiver offers CANFC32.
    return WriteBuffer(header, EncodeBinaryHeader(type, data, (receiverFlags & CANFC32) != 0, header));
}

int Zmodem::SendDataSubpacket(int length, uint8_t marker) {
    const bool crc32 = (receiverFlags & CANFC32) != 0;
    // The monitor's check follows each subpacket, since the receiver's flags can change between
    // ZRINITs.
    monitor->checkKind = crc32 ? CHECK_CRC32 : CHECK_CRC16;
    encodedLength = EncodeSubpacket(buffer, length, marker, crc32, encodeBuffer_.get());
    return WriteBuffer(encodeBuffer_.get(), encodedLength);
}

int Zmodem::SendPositionHeader(int type) {
    // Polling here means an ended transfer sends no further position header.
    if (CheckAbort()) {
        return monitor->status;
    }
    return SendHexHeader(type, PositionData(monitor->byteCount));
}

int Zmodem::ReadFrameHeader(int returnOnError) {
    headerReader_.Start();
    for (;;) {
        if (!Decode(headerReader_)) {
            return monitor->status;
        }
        const int result = headerReader_.Result();
        // These members are copied on every pass, rejected headers included, so callers see the
        // format, garbage and data of the last attempt.
        lastHeaderFormat = headerReader_.Format();
        garbageCount = headerReader_.Garbage();
        hexLineEndSeen = headerReader_.HexLineEndSeen();
        headerData = headerReader_.Data();
        switch (headerReader_.CancelSeen()) {
            case ZmodemHeaderReader::Cancel::kPadHunt:
                StoreFailure(XFER_REMOTE_CANCEL);
                Finish();
                return monitor->status;
            // A cancel inside the header data only stores the failure; the header's result is
            // still returned or counted below.
            case ZmodemHeaderReader::Cancel::kHeaderData:
                StoreFailure(XFER_REMOTE_CANCEL);
                break;
            case ZmodemHeaderReader::Cancel::kNone:
                break;
        }
        // Only binary headers set the check kind; a hex header leaves it as it was.
        if (lastHeaderFormat == ZBIN) {
            monitor->checkKind = CHECK_CRC16;
        } else if (lastHeaderFormat == ZBIN32) {
            monitor->checkKind = CHECK_CRC32;
        }
        if (result >= 0) {
            return result;
        }
        PrintMessage("ReadFrameHeader: Frame type %d", result);
        if (monitor->status < 0) {
            return monitor->status;
        }
        // Each rejected header counts toward maxErrors; at the limit the transfer ends with
        // XFER_TOO_MANY_ERRORS.
        if (!CountError(XFER_TOO_MANY_ERRORS)) {
            return monitor->status;
        }
        if (returnOnError) {
            return result;
        }
        // Without returnOnError the reader hunts for the next pad and the loop decodes again.
        headerReader_.Hunt();
    }
}

int Zmodem::ReadDataSubpacket() {
    // Cleared first so a read that ends the transfer reports no block length.
    monitor->blockSize = 0;
    subpacketReader_.Start(buffer, kMaxSubpacketData, lastHeaderFormat == ZBIN32);
    if (!Decode(subpacketReader_)) {
        return monitor->status;
    }
    monitor->blockSize = subpacketReader_.Length();
    if (subpacketReader_.Cancelled()) {
        StoreFailure(XFER_REMOTE_CANCEL);
    }
    // A cancel still returns the reader's result; the stored failure is what ends the transfer.
    return subpacketReader_.Result();
}

bool Zmodem::CountError(int limitStatus) {
    ++monitor->errorCount;
    // errorCount is a running total; retryCount is compared to the limit: from a retryCount of 0
    // and maxErrors 10, the tenth call returns false.
    if (++monitor->retryCount >= maxErrors) {
        StoreFailure(limitStatus);
        return false;
    }
    return true;
}

// ---- The line's input -------------------------------------------------------

template <typename Reader>
bool Zmodem::Decode(Reader& reader) {
    while (!reader.Done()) {
        if (inputPos_ < inputEnd_) {
            // Feed returns how many bytes it consumed; bytes after the end of a header or
            // subpacket stay in input_ for the next reader.
            inputPos_ += static_cast<int>(reader.Feed(input_.get() + inputPos_, static_cast<size_t>(inputEnd_ - inputPos_)));
            continue;
        }
        const int filled = FillInput(reader.TimeoutMs());
        if (filled == LINK_TIMEOUT) {
            // The reader is told of the time-out and decides whether that finishes it; only other
            // negative values leave the loop.
            reader.Timeout();
        } else if (filled < 0) {
            return false;
        }
    }
    return true;
}

int Zmodem::FillInput(uint32_t timeoutMs) {
    // Every caller comes here only when input_ is used up, so resetting the positions loses no
    // bytes.
    inputPos_ = inputEnd_ = 0;
    // What has arrived is taken at once, as much as fits.
    const int ready = client->ReadBuffer(input_.get(), kInputCapacity, 0);
    if (ready > 0) {
        inputEnd_ = ready;
        return ready;
    }
    // Nothing waits: a transfer that has been ended stops here; otherwise the
    // wait for the next byte polls the monitor once a second.
    if (CheckAbort()) {
        return monitor->status;
    }
    const platform::Deadline deadline(timeoutMs);
    for (;;) {
        // Each wait lasts at most a second: a 10000 ms time-out gives up to ten waits, each
        // followed by an abort poll.
        const int c = client->ReadChar(static_cast<long>(std::min(deadline.Remaining(), kAbortPollMs)));
        if (c >= 0) {
            input_[0] = static_cast<uint8_t>(c);
            // After the first byte the rest is taken without waiting; a negative result counts as
            // nothing more.
            const int more = client->ReadBuffer(input_.get() + 1, kInputCapacity - 1, 0);
            inputEnd_ = 1 + std::max(more, 0);
            return inputEnd_;
        }
        if (c != LINK_TIMEOUT) {
            // A link error other than a time-out is stored as the transfer's failure.
            StoreFailure(c);
            return c;
        }
        if (deadline.Expired()) {
            return LINK_TIMEOUT;
        }
        if (CheckAbort()) {
            return monitor->status;
        }
    }
}

bool Zmodem::InputWaiting() { return inputPos_ < inputEnd_ || client->InputCount() > 0; }

int Zmodem::NextByte(uint32_t timeoutMs) {
    if (inputPos_ >= inputEnd_) {
        const int filled = FillInput(timeoutMs);
        if (filled < 0) {
            return filled;
        }
    }
    // UnreadByte relies on this increment: the byte given back is the one just returned, still in
    // input_.
    return input_[inputPos_++];
}

int Zmodem::WaitForInput(uint32_t timeoutMs) {
    // Bytes found are left where they are, for NextByte or Decode to take.
    if (InputWaiting()) {
        return 1;
    }
    const int filled = FillInput(timeoutMs);
    if (filled == LINK_TIMEOUT) {
        return 0;
    }
    return filled < 0 ? filled : 1;
}

void Zmodem::DiscardInput() {
    inputPos_ = inputEnd_ = 0;
    // Both the bytes already taken into input_ and those still in the link are dropped.
    client->FlushInput(0);
}
