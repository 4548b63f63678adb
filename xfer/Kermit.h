// Kermit: the basic file-transfer protocol in both directions. Short packets
// (at most 94 characters after LEN) with the one-character block check,
// stop-and-wait with one packet outstanding, control prefixing, eighth-bit
// prefixing and repeat counts as the S exchange settles them, and, when
// receiving, the size and date attributes of A packets.
//
// Sending goes S, then F, D..., Z for every file, then B; receiving answers
// each packet with Y (ACK) or N (NAK) and ends at B or E. A transfer
// tolerates ten retries in all, over every packet together.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xfer/KermitCodec.h"
#include "xfer/KermitPacket.h"
#include "xfer/KermitParameters.h"
#include "xfer/Transfer.h"

class Kermit : public FileTransfer {
public:
    // See Transfer: `serialClient` must outlive the transfer; `transferMonitor`
    // may be null. Strip path on, recurse off, eight-bit data.
    Kermit(SerialClient& serialClient, TransferMonitor* transferMonitor = nullptr);
    ~Kermit() override;

    // Sends every file the file list names (Transfer::Send) in one batch.
    // XFER_FILE_NOT_FOUND when none exists (the peer still gets S, B and E).
    int Send(const char* path) override;

    // Receives a batch into the folder `path` ("" or null: the current
    // folder), until the sender's B: each file under the name its F packet
    // gives, made safe (SafeReceivedName: its last component with strip path
    // on, its sub-folders without; never outside the folder). A name with
    // nothing safe left ends the transfer with XFER_BAD_FILE_HEADER.
    int Receive(const char* path) override;

    // The FileTransfer default, then the link parameters back to their
    // defaults (MAXL 94, TIME 10, no padding, CR, '#', no eighth-bit prefix).
    int Prepare() override;

    // 1: the files of subdirectories are sent too.
    void SetRecurse(int on) { recurse = on; }
    // 1: names go without their directories, sent and received.
    void SetStripPath(uint8_t on) { stripPath = on; }
    // 1: the line carries seven data bits (the eighth may be parity): bit 7
    // of every file byte is cleared, sent and received, and of every
    // character read.
    void SetSevenBit(int on) { sevenBit = on; }

private:
    // What ReadPacket found besides a packet's type letter.
    static constexpr char kBadPacket = 'Q';
    static constexpr char kTimedOut = 'T';
    static constexpr char kEnded = 0;  // the transfer was ended meanwhile

    // The file being sent, read ahead in blocks; counts each byte taken.
    class FileSource : public kermit::ByteSource {
    public:
        FileSource(FileEngine*& engine, TransferMonitor& monitor) : engine_(engine), monitor_(monitor) {}
        void Restart() { at_ = end_ = 0; }
        int Next() override;

    private:
        FileEngine*& engine_;
        TransferMonitor& monitor_;
        uint8_t block_[4096];
        int at_ = 0;
        int end_ = 0;
    };

    // Packets.
    int SendPacket(char type, int count, const uint8_t* data);
    // Reads the next packet: its type letter, kBadPacket, kTimedOut or
    // kEnded. Bytes read beyond it wait in `input_` for the next call.
    char ReadPacket();
    // The letter ReadPacket returns for what the reader found, 0 for more.
    char Outcome(kermit::KermitPacketReader::Result result);
    // Forgets the bytes read ahead, as a flush of the line does.
    void DiscardInput();
    int CountRetry();
    void EndTransfer();
    int Ack();
    int AckInit();
    int ReAckPrevious();
    int ReAckInit();
    int Retry();
    void ProtocolError();
    void RemoteCancel();

    // Receiving.
    void ReceiveAll();
    int ReceiveInit();
    int ReceiveFileHeader();
    int ReceiveData();
    int OpenReceivedFile();
    int TakeDataPacket();
    int DecodeData();
    void ParseAttributes();

    // Sending.
    void SendAll();
    int SendOneFile();
    int SendFileHeader();
    int SendAndWait(char type, int count, const uint8_t* data);

    kermit::Parameters link;
    int sevenBit = 0;
    uint8_t stripPath = 1;
    int recurse = 0;

    std::unique_ptr<uint8_t[]> packetStorage_;  // the outgoing packet; `buffer` points at it
    kermit::KermitPacketReader reader_;
    kermit::KermitEncoder encoder_;
    kermit::KermitDecoder decoder_;
    FileSource source_;
    // Bytes read from the line and not yet fed to the reader.
    static constexpr int kInputChunk = 256;
    uint8_t input_[kInputChunk + 1] = {};  // ReadBuffer stores a NUL after the data
    int inputAt_ = 0;
    int inputEnd_ = 0;
    // The data field of the packet being sent.
    uint8_t field_[kermit::kMaxData + 1] = {};
    // The name an F packet gives, decoded.
    char name_[144] = {};
    // The folder a receive writes into, and the path of the file being
    // received, which the monitor's fileName shows until the next transfer.
    std::string folder_;
    std::string target_;
    // The bytes of one received data field, written with one call.
    std::vector<uint8_t> decoded_;
};
