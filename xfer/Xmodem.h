// The XMODEM family: Xmodem (128-byte blocks), Xmodem1K (1024-byte blocks
// while more than 896 bytes of the file remain) and XmodemG (as Xmodem1K,
// streamed without per-block acknowledgements). One sender and one receiver
// serve all three, steered by the monitor's protocol; YMODEM reuses them for
// each file of a batch.
//
// A block is SOH (128 bytes) or STX (1024 bytes), the sequence byte, its
// complement, the data padded with NUL, then a CRC-16 high byte first or,
// after a fallback, a one-byte checksum.
//
// The receiver reads what the line brings and hands it to an
// XmodemBlockDecoder, which takes the blocks apart; the receiver answers,
// counts errors and writes the file. It believes an EOT only when it comes
// twice in a row (the first is answered with NAK), or, streaming, when the
// line stays quiet after it.
#pragma once

#include <cstdint>
#include <memory>

#include "xfer/Transfer.h"
#include "xfer/XmodemBlockDecoder.h"

class Checksum8;

class Xmodem : public FileTransfer {
public:
    static constexpr int kBlockSize = 128;
    static constexpr int kLongBlockSize = 1024;
    // Start byte, sequence byte and its complement before the data; the
    // longest block on the wire with its CRC.
    static constexpr int kHeaderSize = 3;
    static constexpr int kFrameCapacity = kHeaderSize + kLongBlockSize + 2;

    // See Transfer: `serialClient` must outlive the transfer; `transferMonitor`
    // may be null.
    // Starts in CRC-16 mode with a 10 s start and acknowledgement time-out.
    Xmodem(SerialClient& serialClient, TransferMonitor* transferMonitor = nullptr);
    ~Xmodem() override;

    // Sends the first file that `path` names. Returns 0, a negative status,
    // or XFER_FILE_NOT_FOUND (then nothing was sent and status stays 0).
    int Send(const char* path) override;

    // Receives one file into `path`, creating or truncating it. Returns 0 or
    // a negative status.
    int Receive(const char* path) override;

    // The FileTransfer default, then forgets the last control character.
    int Prepare() override;

protected:
    // Sending side.
    void SendFileBlocks();
    int WaitForStart();
    // Reads the next block of the file into `buffer`: 1 when one was loaded;
    // 0 at the end of the file (blockSize 0), or when the file yields less
    // than its size still promises (a read error, or a file cut short
    // meanwhile: status XFER_FILE_READ_ERROR).
    int LoadNextBlock();
    int SendBlock();
    int WaitForReply();
    // The reply to a block in an acknowledged transfer: waits up to
    // startTimeout once the block has left the port (a transmit queue that
    // does not move for a minute fails with XFER_CANT_SEND_BUFFER). The byte,
    // LINK_TIMEOUT, or another negative value when the transfer ended.
    int WaitForAcknowledgement();
    int SendEot();

    // Receiving side. The blocks are taken apart by an XmodemBlockDecoder
    // fed from the line; ReceiveBlock acts on what it decodes.
    void ReceiveFileBlocks();
    int ReceiveBlock();
    int SendNak();
    int AckBlock();

    // Sends one control byte; when it cannot go, stores `failure` as the
    // status. 1 sent, 0 not.
    int SendControl(int byte, int failure);

    // Switches to blocks checked with CRC-16, or with the one-byte checksum.
    void UseCrc();
    void UseChecksum();

    // Reads and discards input until the line has been silent for 1000 ms.
    // Returns 0 when the transfer was ended meanwhile, else 1.
    int DiscardUntilSilent();

    // Stores `c` as lastChar and returns the control character before it.
    int NoteControlChar(int c);

    bool Streaming() const;

    std::unique_ptr<Checksum8> calculator; // Crc16 in CRC mode, plain Checksum8 after a fallback
    int crcMode = 1;                       // 1: 2-byte CRC-16 trailer; 0: 1-byte checksum
    int lastChar = -1;                     // last control character from the far end, -1 for none
    int startTimeout = 10000;              // ms to wait for the start character and each reply

private:
    using Outcome = XmodemBlockDecoder::Outcome;
    // Room for two long blocks read ahead, and the NUL ReadBuffer adds.
    static constexpr size_t kReadAheadSize = 2 * kFrameCapacity;

    // One attempt at the next block: true when a block or the end of file
    // was taken (lastChar then says which); false when it was refused (and
    // counted) or the transfer ended.
    bool TryReceiveBlock();
    // Feeds the decoder what was read ahead, then what the line brings,
    // until it has an outcome; waits up to `startWaitMs` for a block to
    // start. False when the transfer ended meanwhile (status says why).
    bool NextOutcome(int startWaitMs, Outcome& outcome);
    // Judges a decoded block: the number awaited, a repeat, or refused.
    bool TakeBlock();
    // An EOT where a block should start; `previous` is the control byte
    // before it.
    bool TakeEot(int previous);
    // No usable block start (time-out, noise, one CAN): counted, and the
    // start character or NAK asked again; the tenth in a row is XFER_TIMEOUT.
    bool StartFailed();
    // A block that broke off: counted, and asked again once the line is
    // quiet.
    bool BlockBroken();
    // One more error on the block awaited: errorCount and retryCount go up.
    void CountBlockError();
    // Forgets bytes read from the line and not decoded yet.
    void DropReadAhead();

    // The block as it goes on the wire; `buffer` points at its data part.
    std::unique_ptr<uint8_t[]> frameStorage_;
    XmodemBlockDecoder decoder_;
    uint8_t readAhead_[kReadAheadSize + 1];
    size_t readAheadStart_ = 0;  // the bytes not decoded yet: [start, end)
    size_t readAheadEnd_ = 0;
};

class Xmodem1K : public Xmodem {
public:
    Xmodem1K(SerialClient& serialClient, TransferMonitor* transferMonitor = nullptr) : Xmodem(serialClient, transferMonitor) {
        monitor->protocol = XMODEM_1K;
    }
};

class XmodemG : public Xmodem {
public:
    XmodemG(SerialClient& serialClient, TransferMonitor* transferMonitor = nullptr) : Xmodem(serialClient, transferMonitor) {
        monitor->protocol = XMODEM_G;
    }
};
