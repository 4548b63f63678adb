/*
 * Runs Kermit transfers over a serial client, in both directions. Receive and Send reset the
 * monitor and prepare the link, point the engine at the path and drop stale input, then run
 * ReceiveAll or SendAll. Every packet is built into `buffer` by SendPacket. ReadPacket feeds
 * incoming bytes to reader_ until it has a packet, a timeout or a bad packet, or the transfer has
 * ended. monitor->blockNumber is the running packet number, sent modulo 64, and
 * monitor->errorCount counts retries. A failure stores its code and ends the transfer, and both
 * entry points return monitor->status.
 */
#include "xfer/Kermit.h"

#include <cstring>
#include <new>

#include "comm/SerialClient.h"
#include "comm/Status.h"
#include "xfer/FileEngine.h"
#include "xfer/KermitAttributes.h"

using kermit::KermitPacketReader;

namespace {

// Retries a transfer tolerates, over all its packets together.
constexpr int kRetryLimit = 10;
// Each read waits this long: one unit of the peer's TIME before a packet
// starts, the limit for each character inside one.
constexpr long kReadMs = 2000;

// A NUL-terminated string as a byte source (the name of an F packet).
class TextSource : public kermit::ByteSource {
public:
    explicit TextSource(const char* text) : text_(text) {}
    // -1 at the terminating NUL; the text must outlive the source.
    int Next() override { return *text_ != '\0' ? static_cast<uint8_t>(*text_++) : -1; }

private:
    const char* text_;
};

}  // namespace

// The base class is built before the members, so `engine` and `monitor` are already set when
// source_ binds to them. The nothrow allocation may leave the packet storage null.
Kermit::Kermit(SerialClient& serialClient, TransferMonitor* transferMonitor)
    : FileTransfer(serialClient, transferMonitor),
      packetStorage_(new (std::nothrow) uint8_t[kermit::kPacketBufferSize]),
      source_(engine, *monitor) {
    // Null when allocation failed; Send checks this before it starts.
    buffer = packetStorage_.get();
    monitor->protocol = KERMIT;
    monitor->checkKind = CHECK_NOT_DETERMINED;
}

Kermit::~Kermit() = default;

int Kermit::FileSource::Next() {
    // A new block is read only once the last one is used up. A failed read and the end of the file
    // both give -1.
    if (at_ == end_) {
        const int got = engine_->Read(block_, sizeof block_);
        if (got <= 0) {
            return -1;
        }
        at_ = 0;
        end_ = got;
    }
    // Counts file bytes as they are handed out, not the encoded bytes that are sent.
    ++monitor_.byteCount;
    return block_[at_++];
}

int Kermit::Prepare() {
    if (!FileTransfer::Prepare()) {
        return 0;
    }
    // Runs only once the base preparation has succeeded.
    link.Reset();
    return 1;
}

// ---- Packets ----------------------------------------------------------------

int Kermit::SendPacket(char type, int count, const uint8_t* data) {
    // link.padCount pad characters go before each packet; a failed write ends the transfer.
    for (int i = 0; i < link.padCount; ++i) {
        if (WriteChar(link.padChar) != 0) {
            StoreFailure(XFER_CANT_SEND_BUFFER);
            Finish();
            return 0;
        }
    }
    int check = 0;
    // The packet carries blockNumber, shown as blockNumber & 0x3F: packet 70 goes out as 6.
    const int length = kermit::BuildPacket(buffer, monitor->blockNumber, type, data, count, link.endOfLine, check);
    monitor->blockSeq = monitor->blockNumber & 0x3F;
    monitor->blockSize = count;
    monitor->checkValue = static_cast<uint32_t>(check);
    if (WriteBuffer(buffer, length) < 0) {
        PrintMessage("Error sending buffer");
        StoreFailure(XFER_CANT_SEND_BUFFER);
        Finish();
        return 0;
    }
    return 1;
}

char Kermit::ReadPacket() {
    // input_ keeps its position across calls, so bytes that arrived after the end of the last
    // packet are the start of this one.
    reader_.Start(link.timeUnits, sevenBit != 0);
    for (;;) {
        if (inputAt_ == inputEnd_) {
            // What has arrived is taken in one piece; only an empty line
            // is waited on, a byte at a time.
            const int got = client->ReadBuffer(input_, kInputChunk, 0);
            // got > 0 gives c = 0. A negative got is passed on as the error. Only got == 0 waits
            // up to kReadMs for one character.
            const int c = got > 0 ? 0 : got < 0 ? got : client->ReadChar(kReadMs);
            // LINK_TIMEOUT is not a failure; it is given to the reader as a tick further down.
            if (c < 0 && c != LINK_TIMEOUT) {
                // The line itself failed (it went away): nothing can be told.
                StoreFailure(c);
                Finish();
                return kEnded;
            }
            if (got > 0) {
                inputAt_ = 0;
                inputEnd_ = got;
            } else if (c >= 0) {
                inputAt_ = 0;
                inputEnd_ = 1;
                input_[0] = static_cast<uint8_t>(c);
            }
            if (CheckAbort()) {
                // Ended here (the operator, a lost carrier): the peer is told
                // at once rather than left to retry until its own limit.
                SendPacket('E', 0, nullptr);
                return kEnded;
            }
            if (c == LINK_TIMEOUT) {
                // The reader, started with link.timeUnits, decides when the ticks add up to a
                // timeout. Until then it returns kMore, and the wait goes on.
                if (const char result = Outcome(reader_.Feed(KermitPacketReader::kTimeout))) {
                    return result;
                }
                continue;
            }
        }
        // Stops at the byte that completes a packet and leaves the rest in input_ for the next
        // call.
        while (inputAt_ < inputEnd_) {
            if (const char result = Outcome(reader_.Feed(input_[inputAt_++]))) {
                return result;
            }
        }
    }
}

char Kermit::Outcome(KermitPacketReader::Result result) {
    // 0 means keep reading. Anything else is what ReadPacket returns, and a whole packet also
    // updates the monitor's sequence number, size and check.
    switch (result) {
        case KermitPacketReader::Result::kMore:
            break;
        case KermitPacketReader::Result::kTimedOut:
            return kTimedOut;
        case KermitPacketReader::Result::kBad:
            return kBadPacket;
        case KermitPacketReader::Result::kPacket:
            monitor->blockSeq = reader_.Seq();
            monitor->blockSize = reader_.DataCount();
            monitor->checkValue = static_cast<uint32_t>(reader_.ReceivedCheck());
            return reader_.Type();
    }
    return 0;
}

void Kermit::DiscardInput() {
    // Drops buffered bytes so that a partial or repeated packet is not read again after a purge.
    inputAt_ = inputEnd_ = 0;
}

int Kermit::CountRetry() {
    // Post-increment: errorCount 0 to 9 passes, and the call that finds 10 ends the transfer.
    if (monitor->errorCount++ >= kRetryLimit) {
        StoreFailure(XFER_TOO_MANY_ERRORS);
        Finish();
        return 0;
    }
    return 1;
}

void Kermit::EndTransfer() {
    // An E packet is sent only when a failure is already stored. A normal end (status 0) finishes
    // without one.
    if (monitor->status != 0) {
        SendPacket('E', 0, nullptr);
    }
    Finish();
}

int Kermit::Ack() {
    if (!SendPacket('Y', 0, nullptr)) {
        return 0;
    }
    // The next packet expected or sent takes the following number.
    ++monitor->blockNumber;
    return 1;
}

int Kermit::AckInit() {
    // This ACK carries our own init parameters, in answer to the peer's S.
    const int count = link.BuildInitData(field_);
    if (!SendPacket('Y', count, field_)) {
        return 0;
    }
    ++monitor->blockNumber;
    return 1;
}

int Kermit::ReAckPrevious() {
    // A repeat carries the previous number. blockNumber is stepped back, and Ack steps it forward
    // again: blockNumber 5 with a repeated seq 4 re-ACKs 4 and returns to 5. Any other number is a
    // protocol error.
    const int seq = reader_.Seq();
    DiscardInput();
    if (!PurgeInput()) {
        return 0;
    }
    --monitor->blockNumber;
    if ((monitor->blockNumber & 0x3F) == seq) {
        return Ack();
    }
    StoreFailure(XFER_PROTOCOL_ERROR);
    EndTransfer();
    return 0;
}

int Kermit::ReAckInit() {
    // The same steps as ReAckPrevious, but the repeated ACK carries the init data again.
    const int seq = reader_.Seq();
    DiscardInput();
    if (!PurgeInput()) {
        return 0;
    }
    --monitor->blockNumber;
    if ((monitor->blockNumber & 0x3F) == seq) {
        return AckInit();
    }
    StoreFailure(XFER_PROTOCOL_ERROR);
    EndTransfer();
    return 0;
}

// The NAK carries the current blockNumber, the packet still awaited.
int Kermit::Retry() { return CountRetry() && SendPacket('N', 0, nullptr); }

void Kermit::ProtocolError() {
    PrintMessage("Protocol error");
    StoreFailure(XFER_PROTOCOL_ERROR);
    EndTransfer();
}

void Kermit::RemoteCancel() {
    PrintMessage("Aborted from remote end");
    // The peer's reason, when it gave one, for the log.
    if (reader_.DataCount() > 0) {
        PrintMessage("Remote error: %s", reinterpret_cast<const char*>(reader_.Data()));
    }
    StoreFailure(XFER_REMOTE_CANCEL);
    EndTransfer();
}

// ---- Receiving --------------------------------------------------------------

int Kermit::Receive(const char* path) {
    // 0 here, 1 in Send.
    monitor->Reset(0);
    folder_ = path != nullptr ? path : "";
    target_.clear();
    // The monitor points into target_; each time target_ is assigned, this pointer is set again.
    monitor->fileName = target_.c_str();
    link.ownEighthBit = 'Y';
    link.repeatState = -1;
    if (!Prepare()) {
        return monitor->status;
    }
    // A null path makes the engine walk its previous file list again (see SetFileSpec).
    engine->SetFileSpec(path, 0);
    DiscardInput();
    // Anything left on the line is dropped before the first packet is read.
    client->FlushInput(0);
    ReceiveAll();
    return monitor->status;
}

void Kermit::ReceiveAll() {
    // The loop has no normal exit. The B packet ends it through a 0 from ReceiveFileHeader after
    // EndTransfer, and status 0 is what marks success.
    if (!ReceiveInit()) {
        return;
    }
    for (;;) {
        // The size cached for the previous file must not carry over to the next.
        engine->ResetSize();
        if (!ReceiveFileHeader() || !ReceiveData()) {
            return;
        }
    }
}

int Kermit::ReceiveInit() {
    for (;;) {
        // Only an S starts a transfer. Timeouts and bad packets are NAKed until the retry limit;
        // any other packet is a protocol error.
        switch (ReadPacket()) {
            case 'S':
                PrintMessage("Received initial S packet");
                link.TakeInitData(reader_.Data(), reader_.DataCount());
                return AckInit();
            case kTimedOut:
                PrintMessage("Timeout waiting for init packet");
                break;
            case kBadPacket:
                PrintMessage("Funny packet");
                break;
            case kEnded:
                return 0;
            default:
                ProtocolError();
                return 0;
        }
        if (!Retry()) {
            return 0;
        }
    }
}

int Kermit::ReceiveFileHeader() {
    for (;;) {
        switch (ReadPacket()) {
            // A repeated S or Z means our ACK of it was lost. It costs a retry, is ACKed again,
            // and the wait goes on.
            case 'S':
                PrintMessage("Received duplicate S-Init packet");
                if (!CountRetry() || !ReAckInit()) {
                    return 0;
                }
                continue;
            case 'F':
                return OpenReceivedFile() && Ack();
            case 'Z':
                PrintMessage("Received duplicate Z-End-of-file packet");
                if (!CountRetry() || !ReAckPrevious()) {
                    return 0;
                }
                continue;
            case 'B':
                PrintMessage("Received break command");
                // The ACK's result is not checked. The status is still 0, so EndTransfer sends no
                // E.
                Ack();
                EndTransfer();
                return 0;
            case 'E':
                RemoteCancel();
                return 0;
            case kTimedOut:
                PrintMessage("Timeout waiting for B or F packet");
                break;
            case kBadPacket:
                PrintMessage("Funny packet");
                break;
            case kEnded:
                return 0;
            default:
                ProtocolError();
                return 0;
        }
        if (!Retry()) {
            return 0;
        }
    }
}

int Kermit::ReceiveData() {
    for (;;) {
        switch (ReadPacket()) {
            // A repeated F means our ACK of it was lost.
            case 'F':
                PrintMessage("Received duplicate File Header packet");
                if (!CountRetry() || !ReAckPrevious()) {
                    return 0;
                }
                continue;
            case 'A':
            case 'D':
                if (!TakeDataPacket()) {
                    return 0;
                }
                continue;
            case 'Z':
                PrintMessage("Closing file");
                // -1 until an A packet gave a date, so a file without one keeps the time it was
                // written at.
                if (monitor->fileTime != -1) {
                    engine->SetTime(monitor->fileTime);
                    engine->ApplyTimeStamp();
                }
                engine->Close();
                fileOpen = 0;
                return Ack();
            case 'E':
                RemoteCancel();
                return 0;
            case kTimedOut:
                PrintMessage("Timeout waiting for Data packet");
                break;
            case kBadPacket:
                PrintMessage("Funny packet");
                break;
            case kEnded:
                return 0;
            default:
                ProtocolError();
                return 0;
        }
        if (!Retry()) {
            return 0;
        }
    }
}

int Kermit::TakeDataPacket() {
    // A packet repeated because our ACK was lost is acknowledged again and
    // not taken twice: attributes as much as data, or the packet numbers of
    // both sides would part.
    if (reader_.Seq() != (monitor->blockNumber & 0x3F)) {
        PrintMessage("Received duplicate data block");
        return ReAckPrevious();
    }
    if (reader_.Type() == 'A') {
        PrintMessage("Received an 'A' packet");
        ParseAttributes();
    } else {
        PrintMessage("Received block %d", monitor->blockNumber);
        if (!DecodeData()) {
            return 0;
        }
    }
    if (!Ack()) {
        return 0;
    }
    // retryCount goes back to 0 after each packet taken; errorCount, which CountRetry limits, does
    // not.
    monitor->retryCount = 0;
    return 1;
}

int Kermit::OpenReceivedFile() {
    // The name is coded as data is (a '#' in it arrives as "##"); it is cut
    // to the buffer.
    decoder_.Start(link.Incoming(sevenBit != 0));
    size_t length = 0;
    kermit::KermitDecoder::Piece piece;
    for (int i = 0; i < reader_.DataCount(); ++i) {
        if (!decoder_.Feed(reader_.Data()[i], piece)) {
            continue;
        }
        // Bytes past the size of name_ are dropped without notice.
        for (int n = 0; n < piece.count && length < sizeof name_; ++n) {
            name_[length++] = static_cast<char>(piece.byte);
        }
    }
    // Unlike DecodeData, the result is not checked here; a name that ends inside an element keeps
    // what was decoded so far.
    decoder_.EndField();
    // Whatever the sender says, the file stays inside the receive folder.
    const std::string safe = SafeReceivedName(std::string_view(name_, length), stripPath != 0);
    if (stripPath) {
        PrintMessage("Stripped name: %s", safe.c_str());
    }
    // An empty result means SafeReceivedName refused the name.
    if (safe.empty()) {
        PrintMessage("Refused file name");
        StoreFailure(XFER_BAD_FILE_HEADER);
        EndTransfer();
        return 0;
    }
    // The receive folder and the name are joined with '/'; with no folder, the name alone is used.
    target_ = folder_.empty() ? safe : folder_ + "/" + safe;
    monitor->fileName = target_.c_str();
    // Stays -1 until an A packet gives a date; ReceiveData reads it at the Z packet.
    monitor->fileTime = -1;
    // The engine's walk is pointed at the target before OpenFile.
    engine->SetFileSpec(monitor->fileName, 0);
    if (!OpenFile()) {
        // The sender is told at once rather than left to retry its F packet
        // until its own limit.
        SendPacket('E', 0, nullptr);
        return 0;
    }
    return 1;
}

int Kermit::DecodeData() {
    decoder_.Start(link.Incoming(sevenBit != 0));
    // The buffer is reused across packets; clear keeps its capacity.
    decoded_.clear();
    kermit::KermitDecoder::Piece piece;
    for (int i = 0; i < reader_.DataCount(); ++i) {
        if (decoder_.Feed(reader_.Data()[i], piece) && piece.count > 0) {
            decoded_.insert(decoded_.end(), static_cast<size_t>(piece.count), piece.byte);
        }
    }
    // A field that ends inside an element (a prefix with nothing after it)
    // comes from a broken sender: its bytes cannot be known.
    if (!decoder_.EndField()) {
        ProtocolError();
        return 0;
    }
    const int size = static_cast<int>(decoded_.size());
    // An empty packet writes nothing; a short write ends the transfer.
    if (size > 0 && engine->Write(decoded_.data(), static_cast<unsigned>(size)) != size) {
        StoreFailure(XFER_FILE_WRITE_ERROR);
        EndTransfer();
        return 0;
    }
    // Decoded bytes, matching what FileSource counts when sending.
    monitor->byteCount += static_cast<uint32_t>(size);
    return 1;
}

void Kermit::ParseAttributes() {
    const kermit::Attributes attributes = kermit::ParseAttributes(reader_.Data(), reader_.DataCount());
    // Only the fields that the A packet holds are taken.
    if (attributes.hasSize) {
        monitor->fileSize = attributes.size;
    }
    if (attributes.hasDate) {
        // The date goes through the engine's calendar fields to reach UTC seconds; any date before
        // 1970 becomes 0.
        engine->SetDateTime(attributes.year, attributes.month, attributes.day, attributes.hour, attributes.minute,
                            attributes.second);
        monitor->fileTime = static_cast<int32_t>(engine->GetTime());
    }
}

// ---- Sending ----------------------------------------------------------------

int Kermit::Send(const char* path) {
    // The packet storage failed to allocate in the constructor.
    if (buffer == nullptr) {
        EndTransfer();
        return XFER_NO_MEMORY;
    }
    monitor->Reset(1);
    monitor->fileName = "<none>";
    link.ownEighthBit = 'N';
    // Receive sets -1 here; the sender also sets its own repeat prefix.
    link.repeatState = 1;
    link.ownRepeatPrefix = '~';
    if (!Prepare()) {
        return monitor->status;
    }
    engine->SetFileSpec(path, recurse);
    DiscardInput();
    client->FlushInput(0);
    SendAll();
    return monitor->status;
}

void Kermit::SendAll() {
    PrintMessage("Sending S-init packet");
    const int count = link.BuildInitData(field_);
    // The S carries our parameters, and the data of its ACK holds the peer's. They are taken into
    // `link` before any file is sent.
    if (!SendAndWait('S', count, field_)) {
        return;
    }
    link.TakeInitData(reader_.Data(), reader_.DataCount());
    for (;;) {
        engine->ResetSize();
        if (!engine->NextFile()) {
            break;
        }
        if (CheckAbort() || !SendOneFile()) {
            return;
        }
    }
    // The B packet still goes out. EndTransfer then follows it with an E, since the status is now
    // non-zero.
    if (monitor->fileCount == 0) {
        StoreFailure(XFER_FILE_NOT_FOUND);
    }
    SendAndWait('B', 0, nullptr);
    EndTransfer();
}

int Kermit::SendOneFile() {
    if (!OpenFile()) {
        return 0;
    }
    PrintMessage("Sending file %s", monitor->fileName);
    if (!SendFileHeader()) {
        return 0;
    }
    // Fill returns how many encoded bytes went into field_, at most link.maxLength, and 0 once the
    // source is exhausted.
    encoder_.Start(link.Outgoing(sevenBit != 0), link.maxLength);
    // Called for each file before its first Fill.
    source_.Restart();
    for (;;) {
        const int count = encoder_.Fill(field_, source_);
        if (count == 0) {
            break;
        }
        if (!SendAndWait('D', count, field_)) {
            return 0;
        }
        PrintMessage("Sending packet %d", monitor->blockSeq);
    }
    // The file is closed before its Z packet is sent.
    engine->Close();
    fileOpen = 0;
    PrintMessage("Sending end of file packet");
    return SendAndWait('Z', 0, nullptr);
}

int Kermit::SendFileHeader() {
    // The name is coded as data is, so that the peer reads back every
    // character of it ('#', '~' and control characters included).
    TextSource name(stripPath ? StripPath(monitor->fileName) : monitor->fileName);
    encoder_.Start(link.Outgoing(sevenBit != 0), link.maxLength);
    // Only one Fill is made, so a single F packet carries the name.
    const int count = encoder_.Fill(field_, name);
    return SendAndWait('F', count, field_);
}

int Kermit::SendAndWait(char type, int count, const uint8_t* data) {
    for (;;) {
        // The same packet is sent again after each NAK, timeout, wrong-numbered ACK or unreadable
        // reply, until CountRetry ends the transfer.
        if (!SendPacket(type, count, data)) {
            return 0;
        }
        switch (ReadPacket()) {
            case kEnded:
                return 0;
            case 'E':
                RemoteCancel();
                return 0;
            case 'Y':
                // Only an ACK for the packet just sent moves blockNumber on. A NAK counts as a
                // retry whatever its number.
                if (reader_.Seq() == (monitor->blockNumber & 0x3F)) {
                    ++monitor->blockNumber;
                    return 1;
                }
                PrintMessage("Received a bad ACK packet number");
                break;
            case 'N':
                PrintMessage("Received a Nak packet");
                break;
            case kTimedOut:
                PrintMessage("Timed out waiting for packet");
                break;
            default:
                PrintMessage("Funny packet");
                break;
        }
        if (!CountRetry()) {
            return 0;
        }
    }
}
