// Zmodem: sends and receives batches of files over a SerialClient.
//
// The receiver always offers full duplex, overlapped I/O, break and CRC-32
// with a buffer size of 0; it continues partial files (resume) and honours
// the sender's file-management option. The sender streams each file as
// ZCRCQ subpackets with a 4096-byte window of acknowledged data (ZCRCG
// subpackets and no back channel when the receiver cannot run full duplex),
// recovers from ZRPOS, and may ask the receiver to resume or to manage
// existing files.
//
// Headers and subpackets are read by resumable decoders (ZmodemHeaderReader,
// ZmodemSubpacketReader) that Send and Receive drive from the line; what
// arrives is taken from the link in blocks, not a byte per call. Every wait
// polls the monitor (CheckAbort) at least once a second. Files are reached
// only through the file engine; received files land under the names the
// sender gives, relative to the current directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "xfer/Transfer.h"
#include "xfer/ZmodemFraming.h"
#include "xfer/ZmodemHeaderReader.h"
#include "xfer/ZmodemSubpacketReader.h"

// Choices of Zmodem::SetFileManagement: what the receiver is asked to do
// with a file it already has.
enum ZmodemFileManagement : int {
    FILE_NEWER_OR_LONGER = 1,  // transfer when the source is newer or longer
    FILE_APPEND = 2,           // add to the end of the existing file
    FILE_OVERWRITE = 3,        // replace it
    FILE_DIFFERENT = 4,        // transfer when length or date differ
    FILE_PROTECT = 5,          // keep it
    FILE_NEWER = 6,            // transfer when the source is newer
};

class Zmodem : public FileTransfer {
public:
    // See Transfer: `serialClient` must outlive the transfer; `transferMonitor`
    // may be null. Sets the monitor's protocol to ZMODEM and its check to
    // CRC-32.
    Zmodem(SerialClient& serialClient, TransferMonitor* transferMonitor = nullptr);
    ~Zmodem() override;

    // Sends every file `path` names (a file list as FileEngine::SetFileSpec
    // takes it, walked with the recurse setting). Returns 0; a negative
    // status; the file engine's refusal of the list; or XFER_SENT_NO_FILES
    // when the receiver took none (none matched, or all were skipped).
    int Send(const char* path) override;

    // Receives files until the sender ends the session, each under the name
    // the sender gives (`path` is not used). Returns 0 or a negative status.
    int Receive(const char* path) override;

    // Settings; they stay as set from one transfer to the next.
    // Sending: 1 looks for the files of the list in subdirectories too.
    void SetRecurse(int on) { recurse = on; }
    // 1 (default): names go out and are stored without their directories.
    void SetStripPath(char on) { stripPath = on; }
    // Receiving, 1 (default): a partial local file is continued.
    void SetResume(int on) { resume = on; }
    // Sending, 1: asks the receiver to continue its partial copy.
    void SetRequestResume(int on) { requestResume = on; }
    // Sending, 1 (default): streams with acknowledged subpackets; a receiver
    // that cannot run full duplex clears it.
    void SetFullDuplex(int on) { fullDuplex = on; }
    // Receiving, 1: holds the line's input while the file is written.
    void SetHoldDuringWrite(int on) { holdDuringWrite = on; }
    // Sending: a ZmodemFileManagement choice; any other value is ignored.
    void SetFileManagement(int choice);
    // Consecutive errors that end a transfer (default 10).
    void SetMaxErrors(int limit) { maxErrors = limit; }

protected:
    // ---- Framing (ZmodemFraming.h for the wire forms) ----------------------

    // Send a header in hex or binary form with `data`; return the result of
    // the one WriteBuffer (negative when it failed).
    int SendHexHeader(int type, const zmodem::HeaderData& data);
    int SendBinaryHeader(int type, const zmodem::HeaderData& data);
    // Sends the first `length` bytes of the data buffer as a subpacket ended
    // by `marker`, with CRC-32 when the receiver takes it, else CRC-16.
    int SendDataSubpacket(int length, uint8_t marker);
    // Sends a hex header of `type` carrying the position (byteCount), after
    // an abort poll; nothing when that ended the transfer.
    int SendPositionHeader(int type);

    // Reads the next header. Returns its frame type (header data in
    // headerData); a negative status once the transfer has ended; or, with
    // `returnOnError`, the negative result of a rejected header (which has
    // been counted; max errors end the transfer with XFER_TOO_MANY_ERRORS).
    // Without it, rejected headers are counted and the hunt goes on.
    int ReadFrameHeader(int returnOnError);
    // Reads a data subpacket into the data buffer (monitor's blockSize: its
    // length). Returns its marker, or a negative result.
    int ReadDataSubpacket();

    // ---- The line's input --------------------------------------------------

    // True when input is waiting (taken from the link or still in it).
    bool InputWaiting();
    // The next byte within `timeoutMs`; LINK_TIMEOUT; or another negative
    // value once the transfer has ended (status set).
    int NextByte(uint32_t timeoutMs);
    // Gives back the byte NextByte returned last.
    void UnreadByte() { --inputPos_; }
    // Waits up to `timeoutMs` for input without taking it: 1 when some is
    // waiting, 0 after the time-out, negative once the transfer has ended.
    int WaitForInput(uint32_t timeoutMs);
    // Discards everything waiting.
    void DiscardInput();
    // Counts one error against the consecutive-error limit; at the limit
    // stores `limitStatus`. True while below the limit.
    bool CountError(int limitStatus);

    // ---- Receiving (ZmodemReceiver.cpp) ------------------------------------

    void ReceiveFiles();
    int GetFileName();
    int CheckLocalFile();
    int OpenZmodemFile();
    void ReadFileData();
    // Takes name, size and time of the file offered from the data buffer.
    void TakeFileInformation();
    // Writes the subpacket in hand at the position; false when the file took
    // less (the transfer has then ended).
    bool WriteSubpacket();
    // Closes the received file, giving it the sender's time when known.
    void CloseReceivedFile();

    // ---- Sending (ZmodemSender.cpp) ----------------------------------------

    void SendFiles();
    int OpenLink();
    int PrepareFileHeader();
    int SendFile();
    void SendFileData();
    // The data frames up to the end of the file; false when the transfer
    // ended.
    bool SendDataFrames();
    // Moves the position to where the ZRPOS in headerData asks.
    void Reposition();
    int SendDataFrame();
    int BackChannel();
    int ReadNextBlock();
    int CloseLink();
    // The full-duplex frame's acknowledgement wait: until input arrives,
    // counting an error every 1500 ms. False when that ended the transfer.
    bool AwaitAcknowledgement();

    // Framing state.
    int32_t encodedLength = 0;
    int32_t localFileTime = 0;     // the local file's time: being sent, or found under the incoming name
    int32_t garbageCount = 0;      // rejected characters: header hunt (receiver) or back channel (sender)
    int32_t receiverFlags = 0;     // ZF0 of the last ZRINIT
    int32_t repositioned = 0;      // sender: a ZRPOS moved the position; the next frame carries no data
    int32_t receiverBufferSize = 0;  // ZP0 + 256 ZP1 of the ZRINIT; 0: a continuous stream
    uint32_t bytesSinceFrameStart = 0;
    zmodem::HeaderData headerData{};  // of the last header read
    int32_t lastHeaderFormat = 0;  // 'A', 'B', 'C'; 0 garbage after the pad; LINK_TIMEOUT no pad found
    int32_t hexLineEndSeen = 0;

    // Settings.
    int32_t resume = 1;
    int32_t holdDuringWrite = 0;
    char stripPath = 1;
    int32_t recurse = 0;
    int32_t fullDuplex = 1;
    uint32_t window = 4096;
    int32_t requestResume = 0;
    int32_t conversionOption = 0;  // ZF0 of the last ZFILE received
    int32_t managementOption = 0;  // sender: ZF1 sent; receiver: ZF1 of the last ZFILE
    int32_t maxErrors = 10;
    int32_t requestedBlock = 0;    // sender: the count last asked of ReadNextBlock

private:
    // Runs `reader` over the input until it is done; false when the
    // transfer ended first.
    template <typename Reader>
    bool Decode(Reader& reader);
    // Refills the input from the link: what has arrived, else the first byte
    // within `timeoutMs` and whatever came with it. Returns the count,
    // LINK_TIMEOUT, or another negative value once the transfer has ended.
    int FillInput(uint32_t timeoutMs);

    std::unique_ptr<uint8_t[]> dataStorage_;
    std::unique_ptr<uint8_t[]> encodeBuffer_;
    ZmodemHeaderReader headerReader_;
    ZmodemSubpacketReader subpacketReader_;
    // Bytes taken from the link and not yet decoded.
    std::unique_ptr<uint8_t[]> input_;
    int inputPos_ = 0;
    int inputEnd_ = 0;
    std::string receivedName_;  // the name of the file being received
    uint32_t readPosition_ = 0;  // sending: where the file stands after the last read or seek
};
