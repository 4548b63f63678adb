// The exchange BPlus serves: Run, the host's requests, and the files.
#include "xfer/BPlus.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

#include "comm/SerialClient.h"
#include "comm/Status.h"
#include "platform/Deadline.h"
#include "xfer/BPlusPacket.h"
#include "xfer/BPlusParameters.h"
#include "xfer/FileEngine.h"
#include "xfer/TransferNames.h"

namespace {

// This is the number of errors Run tolerates. Each byte pair that does not open a packet counts
// one, as does anything else that raises monitor->errorCount. Reaching this count sets
// XFER_TOO_MANY_ERRORS.
constexpr int kErrorLimit = 10;
// The longest file name a transfer request may give.
constexpr size_t kNameLimit = 63;
// Transfer commands, the second byte of a 'T' packet.
constexpr uint8_t kDownload = 'D';
constexpr uint8_t kUpload = 'U';
constexpr uint8_t kComplete = 'C';
constexpr uint8_t kFileInformation = 'I';
constexpr uint8_t kRestartFile = 'f';
// 'r' is sent from this side by OfferResume; 'f' comes from the host and has the download file
// opened anew.
constexpr uint8_t kResumeOffer = 'r';

// Maps the agreed check method to the monitor's kind. Both CRC-16 methods, and any unknown number,
// land on CHECK_CRC16.
CheckKind KindOf(int method) {
    switch (method) {
        case BPLUS_CHECKSUM: return CHECK_SUM8;
        case BPLUS_CRC32: return CHECK_CRC32;
        default: return CHECK_CRC16;
    }
}

}  // namespace

BPlus::BPlus(SerialClient& serialClient, TransferMonitor* transferMonitor)
    : FileTransfer(serialClient, transferMonitor), reader_(receiveStorage_, kReceiveBufferSize) {
    // `buffer` points at receiveStorage_, the storage reader_ was built on, so PacketType and
    // PacketText see the bytes of the packet just read.
    buffer = receiveStorage_;
    monitor->protocol = BPLUS;
    monitor->checkKind = CHECK_NOT_DETERMINED;
    monitor->blockSize = kSendBufferSize;
}

BPlus::~BPlus() = default;

int BPlus::Send(const char*) { return LINK_NOT_SUPPORTED; }

int BPlus::Receive(const char*) { return LINK_NOT_SUPPORTED; }

void BPlus::SetCheckMethod(uint8_t method) {
    // Clamps to the highest method number: 7 becomes 3 (CRC-32). This is only an offer;
    // ExchangeParameters agrees on the weaker of it and the host's.
    checkMethodWanted_ = std::min<uint8_t>(method, kBPlusCheckMethods - 1);
}

int BPlus::Prepare() {
    if (!FileTransfer::Prepare()) {
        return 0;
    }
    monitor->blockSize = kSendBufferSize;
    monitor->checkKind = CHECK_NOT_DETERMINED;
    resending_ = 0;
    awaitedDigit_ = -1;
    readTimeout_ = 15000;
    receivedLength_ = 0;
    // Every exchange starts on the B checksum, table quoting and the offered window; only
    // ExchangeParameters changes them.
    checkMethod_ = BPLUS_CHECKSUM;
    windowCount_ = 0;
    windowStart_ = 0;
    packetsSinceSend_ = 0;
    quoteTable_.Reset();
    quotingMode_ = BPLUS_QUOTE_BY_TABLE;
    windowSend_ = windowSendOffered_;
    resumeAgreed_ = downloadResume_;
    return 1;
}

int BPlus::Run() {
    monitor->Reset(0);
    monitor->blockSize = kSendBufferSize;
    lastFile_.clear();
    transferName_.clear();
    aborted_ = false;
    // Without a file engine there is nothing to serve the host with.
    if (!Prepare()) {
        return monitor->status;
    }
    stripHighBit_ = true;
    done_ = false;
    // The caller has already consumed DLE 'B', so the pair is primed with them and the first pass
    // goes straight into HandleProtocol.
    int previous = kBPlusDle;
    int current = kBPlusPacketLead;
    for (;;) {
        if (PollAbort()) {
            break;
        }
        // Bit 7 is masked off for parity lines. Any other pair is line noise and costs one error.
        if ((previous & 0x7F) == kBPlusDle && (current & 0x7F) == kBPlusPacketLead) {
            HandleProtocol();
        } else {
            ++monitor->errorCount;
        }
        if (monitor->errorCount >= kErrorLimit) {
            SetFailure(XFER_TOO_MANY_ERRORS);
            break;
        }
        if (done_) {
            break;
        }
        previous = current;
        // Timeouts keep waiting here, since GetByte itself polls for an abort. Any other negative
        // value means the link or the transfer is over.
        do {
            current = GetByte();
        } while (current == LINK_TIMEOUT);
        if (current < 0) {
            break;
        }
    }
    // The "packet arrived" signal left by the last read is not a failure, so it is reported as
    // success (0).
    if (monitor->status == XFER_BPLUS_PACKET_ARRIVED) {
        monitor->status = 0;
    }
    Finish();
    return monitor->status;
}

int BPlus::HandleProtocol() {
    PrintMessage("HandleProtocol:  Reading packet");
    // packetLeadRead is true because DLE 'B' has already been read. Anything other than a packet
    // or an acknowledgement is treated as a silent host.
    const int result = ReceivePacket(true, false);
    if (result != 0 && result != XFER_BPLUS_PACKET_ARRIVED) {
        PrintMessage("Remote is not responding");
        return XFER_TIMEOUT;
    }
    // '+' may come any number of times before the 'T' request. An unknown type is refused, but
    // done_ stays false and Run keeps reading.
    switch (PacketType()) {
        case kBPlusTransfer:
            TransferRequest();
            // One request, one transfer: whatever became of it, the
            // exchange is over.
            done_ = true;
            break;
        case kBPlusParameters: ExchangeParameters(); break;
        default: RejectPacket(); return XFER_PROTOCOL_ERROR;
    }
    return monitor->status;
}

int BPlus::TransferRequest() {
    // A request holds 'T', the direction, the type ('A' or 'B'), then the name. Bytes past
    // receivedLength_ count as 0, so a short packet fails these checks.
    const uint8_t direction = receivedLength_ > 1 ? buffer[1] : 0;
    if (direction != kDownload && direction != kUpload) {
        SendFailure('N');
        PrintMessage("Invalid transfer direction");
        SetFailure(XFER_PROTOCOL_ERROR);
        return monitor->status;
    }
    const uint8_t type = receivedLength_ > 2 ? buffer[2] : 0;
    if (type != 'A' && type != 'B') {
        SendFailure('N');
        PrintMessage("Invalid transfer type");
        SetFailure(XFER_PROTOCOL_ERROR);
        return monitor->status;
    }
    // The name stops at the first NUL or the end of the packet, capped at 63 characters.
    transferName_ = PacketText(3).substr(0, kNameLimit);
    if (direction == kDownload) {
        const std::string safe = SafeReceivedName(transferName_, true);
        // localPath_ stays empty when nothing safe is left of the name or downloads are refused.
        // ReceiveFile then answers 'C', as for a file it cannot create.
        localPath_ = safe.empty() || !acceptDownloads_ ? std::string() : folder_.empty() ? safe : folder_ + "/" + safe;
        ReceiveFile();
    } else {
        localPath_ = UploadPath(transferName_);
        if (!localPath_.empty()) {
            // The path is handed to the engine as a one-item file list; NextFile must then find it
            // for the upload to go on.
            engine->SetFileSpec(QuotedFileListItem(localPath_).c_str(), 0);
        }
        if (localPath_.empty() || !engine->NextFile()) {
            // The host is told, rather than left waiting for an answer.
            SendFailure('M');
            PrintMessage("SendFile : Cannot access file %s", transferName_.c_str());
            SetFailure(XFER_FILE_NOT_FOUND);
        } else if (SendAck() == 0) {
            SendFile();
        }
    }
    monitor->fileName = "<None>";
    return monitor->status;
}

std::string BPlus::UploadPath(const std::string& name) const {
    // Without OfferFiles, the host's name passes the received-name rule and is looked up in the
    // folder.
    if (!offered_) {
        const std::string safe = SafeReceivedName(name, true);
        return safe.empty() || folder_.empty() ? safe : folder_ + "/" + safe;
    }
    // Only last components are compared. The first offered path whose base matches exactly wins:
    // "data.bin" finds "/out/data.bin".
    const char* wanted = StripPath(name.c_str());
    auto base = [](const std::string& path) { return StripPath(path.c_str()); };
    for (const std::string& path : *offered_) {
        if (std::string_view(base(path)) == wanted) {
            return path;
        }
    }
    // Hosts of old spell names in capitals.
    for (const std::string& path : *offered_) {
        if (strcasecmp(base(path), wanted) == 0) {
            return path;
        }
    }
    return {};
}

std::string BPlus::PacketText(int from) const {
    std::string text;
    for (int i = from; i < receivedLength_ && buffer[i] != 0; ++i) {
        text += static_cast<char>(buffer[i]);
    }
    return text;
}

int BPlus::ExchangeParameters() {
    BPlusParameters ours;
    ours.windowSend = windowSendOffered_;
    ours.windowReceive = windowReceiveOffered_;
    // Counts blocks of 128 bytes, so the initial 1031-byte size offers 1031 / 128 = 8.
    ours.blockCount = static_cast<uint8_t>(monitor->blockSize / 128);
    ours.checkMethod = checkMethodWanted_;
    quoteTable_.WriteMasks(ours.masks);
    ours.downloadResume = downloadResume_;
    ours.fileInfo = fileInfo_;
    const BPlusParameters theirs = BPlusParameters::Read(buffer, receivedLength_);
    // Agree settles each setting from both offers. Only downloadResume is used at once; the rest
    // waits for the reply's acknowledgement.
    const BPlusParameters agreed = Agree(ours, theirs);
    resumeAgreed_ = agreed.downloadResume;
    // A full-length packet carries the host's quote masks, which are merged into the table, and
    // the reply gives quote level 1. A shorter one gets the table's own level code.
    if (receivedLength_ >= kBPlusParameterLength) {
        quoteTable_.MergeMasks(theirs.masks);
        ours.quoteLevel = 1;
    } else {
        ours.quoteLevel = static_cast<uint8_t>(quoteTable_.LevelCode());
    }
    uint8_t packet[kBPlusParameterLength];
    ours.Write(packet);
    // The sides do not know each other's needs yet: every control code is
    // masked while the parameters go out.
    quotingMode_ = BPLUS_QUOTE_ALL;
    int result = QueuePacket(kBPlusParameterLength, packet);
    if (result == 0) {
        result = DrainWindow();
    }
    // The agreed check method, block size and send window take effect only after this side's reply
    // is acknowledged, so the reply itself still travels under the method in force before. On
    // failure, all three stay as they were.
    if (result == 0) {
        checkMethod_ = agreed.checkMethod;
        monitor->blockSize = BPlusPacketSize(agreed.blockCount);
        windowSend_ = agreed.windowSend;
        monitor->checkKind = KindOf(checkMethod_);
    }
    // Table quoting comes back whether or not the exchange worked.
    quotingMode_ = BPLUS_QUOTE_BY_TABLE;
    return monitor->status;
}

void BPlus::CloseFile() {
    if (fileOpen) {
        engine->Close();
        fileOpen = 0;
    }
}

int BPlus::EndTransfer(int failure) {
    // The file is closed before the abort goes out. SetFailure keeps an earlier failure over
    // `failure`.
    CloseFile();
    if (aborted_) {
        AbortTransfer();
    }
    SetFailure(failure);
    return monitor->status;
}

int BPlus::OpenDownload(bool keep) {
    // A resume offer describes what the file already holds: it is opened
    // for reading and writing, not emptied.
    return OpenFile(keep ? "rwb" : "wb");
}

int BPlus::ReceiveFile() {
    monitor->sending = 0;
    PrintMessage("ReceiveFile: Filename %s", transferName_.c_str());
    monitor->fileName = localPath_.c_str();
    if (localPath_.empty() || !OpenDownload(resumeAgreed_ != 0)) {
        // An open that failed with a status other than XFER_FILE_OPEN_ERROR ends as an abort, so
        // EndTransfer tells the host through AbortTransfer.
        if (!localPath_.empty() && monitor->status != XFER_FILE_OPEN_ERROR) {
            aborted_ = true;
            return EndTransfer(monitor->status);
        }
        // With no path, or a file that cannot be opened, the host hears 'C' and the status is
        // forced to XFER_FILE_OPEN_ERROR.
        SendFailure('C');
        PrintMessage("ReceiveFile : Cannot create file %s", transferName_.c_str());
        monitor->status = XFER_FILE_OPEN_ERROR;
        return monitor->status;
    }
    lastFile_ = localPath_;
    // When resume was agreed, the offer packet takes the place of the plain acknowledgement.
    if (resumeAgreed_) {
        if (OfferResume() != 0) {
            return monitor->status;
        }
    } else if (SendAck() != 0) {
        return EndTransfer(monitor->status);
    }
    for (;;) {
        if (PollAbort()) {
            return EndTransfer(monitor->status);
        }
        // Each good packet is acknowledged as it arrives. Anything that is not a packet ends the
        // download as incomplete.
        if (ReceivePacket(false, true) != XFER_BPLUS_PACKET_ARRIVED) {
            return EndTransfer(XFER_INCOMPLETE_PACKET);
        }
        const uint8_t command = receivedLength_ > 1 ? buffer[1] : 0;
        switch (PacketType()) {
            case kBPlusFailure:
                CloseFile();
                return HostFailure("Receive File");
            case kBPlusData: {
                // The 'N' type byte is not file data, so a 1025-byte packet writes 1024 bytes.
                const int length = receivedLength_ - 1;
                monitor->byteCount += static_cast<uint32_t>(length);
                if (engine->Write(buffer + 1, static_cast<unsigned>(length)) < length) {
                    PrintMessage("ReceiveFile : Disk write error");
                    SendFailure('I');
                    CloseFile();
                    monitor->status = XFER_FILE_WRITE_ERROR;
                    return monitor->status;
                }
                break;
            }
            case kBPlusTransfer:
                if (command == kComplete) {
                    CloseFile();
                    done_ = true;
                    return 0;
                }
                // A file-information packet is accepted and ignored.
                if (command == kFileInformation) {
                    break;
                }
                // The host asks to start over: the file is closed and reopened in OpenFile's
                // default mode. If that fails, the host gets 'C', as for a new file.
                if (command == kRestartFile) {
                    CloseFile();
                    if (!OpenFile()) {
                        SendFailure('C');
                        PrintMessage("Receive_File : Cannot create file");
                        monitor->status = XFER_FILE_OPEN_ERROR;
                        return monitor->status;
                    }
                    break;
                }
                // Any other 'T' command is unexpected, like any other packet type.
                [[fallthrough]];
            default:
                RejectPacket();
                CloseFile();
                monitor->status = XFER_PROTOCOL_ERROR;
                return monitor->status;
        }
    }
}

int BPlus::OfferResume() {
    // The check of what the file holds, from the start of the check method
    // in force, so that the host can compare it with its own copy.
    BPlusCheck check;
    // The B checksum is replaced by CRC-16 here (ResumeCheckMethod). The register covers every
    // byte read from the start of the file.
    check.Start(ResumeCheckMethod(checkMethod_));
    // Reads in blocks of the agreed size less the type byte, and a short read ends the loop: a
    // 2500-byte file read 1030 at a time ends on the third read, of 440.
    const int chunk = monitor->blockSize - 1;
    for (;;) {
        const int got = engine->Read(sendBuffer_, static_cast<unsigned>(chunk));
        for (int i = 0; i < got; ++i) {
            check.Fold(sendBuffer_[i]);
        }
        if (PollAbort()) {
            return EndTransfer(monitor->status);
        }
        if (got < chunk) {
            break;
        }
    }
    char offer[40];
    // The offer is 'T' 'r', then in decimal the position after reading (the file's length) and the
    // check value, each followed by a space.
    const int length = std::snprintf(offer, sizeof offer, "%c%c%ld %ld ", kBPlusTransfer, kResumeOffer,
                                     static_cast<long>(engine->Tell()), static_cast<long>(check.Value()));
    monitor->checkValue = check.Value();
    int result = QueuePacket(length, reinterpret_cast<const uint8_t*>(offer));
    if (result == 0) {
        result = DrainWindow();
    }
    // The offer must be acknowledged; otherwise the download ends here.
    if (result != 0) {
        CloseFile();
        PrintMessage("Can not resume transfer");
        return EndTransfer(monitor->status);
    }
    // Data the host sends after the offer goes onto the end of the kept file.
    engine->Seek(0, SEEK_FROM_END);
    return 0;
}

int BPlus::SendFile() {
    monitor->sending = 1;
    PrintMessage("SendFile : %s", transferName_.c_str());
    if (!OpenFile()) {
        if (monitor->status != XFER_FILE_OPEN_ERROR) {
            aborted_ = true;
            return EndTransfer(monitor->status);
        }
        SendFailure('M');
        PrintMessage("SendFile : Cannot access file %s", transferName_.c_str());
        return monitor->status;
    }
    lastFile_ = localPath_;
    const int chunk = monitor->blockSize - 1;
    // The type byte is written once, and each read fills the bytes after it.
    sendBuffer_[0] = kBPlusData;
    for (;;) {
        const int got = engine->Read(sendBuffer_ + 1, static_cast<unsigned>(chunk));
        // A short read before the end of the file is a read error.
        if (got < chunk && monitor->byteCount + static_cast<uint32_t>(std::max(got, 0)) < monitor->fileSize) {
            PrintMessage("SendFile : Disk read error");
            SendFailure('I');
            CloseFile();
            monitor->status = XFER_FILE_READ_ERROR;
            return monitor->status;
        }
        if (got <= 0) {
            break;
        }
        // QueuePacket may first wait for acknowledgements when the window is full. byteCount grows
        // only once the packet is queued.
        if (QueuePacket(got + 1, sendBuffer_) != 0) {
            return EndTransfer(monitor->status);
        }
        monitor->byteCount += static_cast<uint32_t>(got);
        if (PollAbort()) {
            return EndTransfer(monitor->status);
        }
    }
    CloseFile();
    // 'T' 'C' ' ' tells the host the file is complete. DrainWindow then waits until it and every
    // data packet still in the window are acknowledged.
    const uint8_t complete[3] = {kBPlusTransfer, kComplete, ' '};
    int result = QueuePacket(sizeof complete, complete);
    if (result == 0) {
        result = DrainWindow();
    }
    // done_ is set even when the drain failed: one request ends the exchange.
    done_ = true;
    return result;
}

int AnswerEnquiry(SerialClient& client, int offerBPlus) {
    if (offerBPlus) {
        client.WriteChar(kBPlusDle);
        client.WriteChar('+');
        client.WriteChar('+');
    }
    client.WriteChar(kBPlusDle);
    client.WriteChar('0');
    return 0;
}

int ServeHost(BPlus& transfer, SerialClient& client, uint32_t waitMs) {
    // Reads in slices of at most a second, so the operator's abort is checked about once a second
    // while the deadline runs.
    constexpr uint32_t kSliceMs = 1000;
    const platform::Deadline deadline(waitMs);
    int previous = -1;
    for (;;) {
        const int c = client.ReadChar(static_cast<long>(std::min(deadline.Remaining(), kSliceMs)));
        if (c == LINK_TIMEOUT) {
            if (const int abort = transfer.Monitor().UserAbort(); abort != 0) {
                // A negative abort code is passed on as it is; a positive one becomes
                // XFER_USER_ABORT.
                return abort < 0 ? abort : XFER_USER_ABORT;
            }
            if (deadline.Expired()) {
                return XFER_TIMEOUT;
            }
            continue;
        }
        if (c < 0) {
            return c;
        }
        // Hosts on lines of seven data bits send a parity bit in bit 7.
        const int byte = c & 0x7F;
        // Every ENQ is answered with the B+ offer, as often as it comes.
        if (byte == kBPlusEnq) {
            AnswerEnquiry(client, 1);
        } else if (previous == kBPlusDle && byte == kBPlusPacketLead) {
            return transfer.Run();
        }
        previous = byte;
    }
}
