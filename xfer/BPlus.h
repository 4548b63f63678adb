// The terminal side of the B+ file-transfer protocol. The host drives the
// exchange: the terminal answers the host's ENQ (AnswerEnquiry) and, when it
// reads DLE 'B' from the host, calls Run, which reads the host's packets and
// does what they ask: the transport-parameter exchange ('+') and one file
// transfer in either direction ('T' 'D' download, 'T' 'U' upload).
//
// Packets carry a sequence digit shared by both directions, one of four
// check methods and DLE-masked control codes (BPlusPacket.h); up to WS + 3
// sent packets wait in a send-ahead window for their acknowledgements, and
// a silent or confused host is brought back with ENQ ENQ, after which the
// unacknowledged packets go out again. Ten errors end the exchange.
//
// Names from the host never reach a file outside the folder the transfer
// works in (SetFolder): a download is written under the name the received-
// name rule makes of it, and an upload is read only from a file the
// application offered (OfferFiles) or, when it offered none, from the folder.
//
// The framework's Send and Receive are not offered: they return
// LINK_NOT_SUPPORTED.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xfer/BPlusPacketReader.h"
#include "xfer/BPlusQuoting.h"
#include "xfer/Transfer.h"

class BPlus : public FileTransfer {
public:
    // Data bytes a received packet may hold, and the largest packet sent
    // (the type byte included).
    static constexpr int kReceiveBufferSize = 1025;
    static constexpr int kSendBufferSize = 1031;
    // Packets the send-ahead window keeps at most.
    static constexpr int kWindowSlots = 5;

    // See Transfer: `serialClient` must outlive the transfer; `transferMonitor`
    // may be null.
    BPlus(SerialClient& serialClient, TransferMonitor* transferMonitor = nullptr);
    ~BPlus() override;

    // Not offered for this protocol: LINK_NOT_SUPPORTED.
    int Send(const char* path) override;
    int Receive(const char* path) override;

    // The FileTransfer default, then the link state of a new exchange: block
    // size, window, sequence handling, quote table and check method back at
    // their defaults.
    int Prepare() override;

    // Serves the host after the caller has read DLE 'B' from it, until one
    // file transfer has been done (or has failed), ten errors, or an abort.
    // Returns 0 when the transfer succeeded, else the failure's status.
    int Run();

    // Offers to resume a download into an existing file (sent in the
    // transport parameters; the host has the last word).
    void SetDownloadResume(uint8_t on) { downloadResume_ = on; }
    // The check method asked for, 0 to 3 (BPlusCheckMethod); the weaker of
    // this and the host's wins.
    void SetCheckMethod(uint8_t method);
    // The file-information value offered in the transport parameters.
    void SetFileInfo(uint8_t value) { fileInfo_ = value; }

    // The folder downloads are written into and, when no files are offered,
    // uploads are read from; "" (the default) is the current folder.
    void SetFolder(const std::string& folder) { folder_ = folder; }
    // The files the terminal uploads when the host asks for them by name
    // (compared with each path's last component); the host can then have no
    // other file, and none at all after OfferFiles({}). Until OfferFiles is
    // called, the host's name is looked up in the folder.
    void OfferFiles(std::vector<std::string> paths) { offered_ = std::move(paths); }
    // Whether the host may send files (default: yes). Refused, a download
    // request is answered as a file that cannot be created.
    void AcceptDownloads(bool on) { acceptDownloads_ = on; }

    // The local path of the file the last Run moved, empty when none.
    const std::string& LastFile() const { return lastFile_; }
    // The name the host gave in the last Run's transfer request, as it gave
    // it; empty when no request came.
    const std::string& RequestedName() const { return transferName_; }

protected:
    // How WaitForAck reads.
    struct AckWait {
        bool packetLeadRead = false;  // DLE 'B' has already been read
        bool acknowledge = true;      // acknowledge each good packet at once
        bool resend = true;           // resend the window when the host asks for it
        bool endOnSilence = false;    // a quiet line ends the wait (XFER_TIMEOUT) instead of a resync
    };

    // The exchange.
    int HandleProtocol();
    int ExchangeParameters();
    int ReceiveFile();
    int SendFile();

    // Packets in: reads until an acknowledgement (0), a packet
    // (XFER_BPLUS_PACKET_ARRIVED; its data in `buffer`, receivedLength_ bytes)
    // or a failure (its status), answering NAKs, ENQs and broken packets on
    // the way. ReceivePacket reads until a packet or a failure.
    int WaitForAck(const AckWait& how);
    int ReceivePacket(bool packetLeadRead, bool acknowledge);

    // Packets out: QueuePacket numbers the packet, keeps a copy in the window
    // and sends it (waiting first while the window is full); DrainWindow
    // waits until every packet in the window is acknowledged. 0 or a failure.
    int QueuePacket(int length, const uint8_t* data);
    int DrainWindow();
    int TransmitPacket(int length, int sequence, const uint8_t* data);
    void ReleaseAcked(int digit);
    int SendAck();

    // Tells the host why the transfer ends ('A' aborted, 'C' cannot create,
    // 'M' cannot access, 'I' disk error, 'N' unexpected packet). The status
    // stays what it was.
    void SendFailure(char reason);
    void RejectPacket();
    void AbortTransfer();

    // One byte out within 500 ms, or XFER_CANT_SEND_BYTE.
    int SendByte(uint8_t byte);
    // One byte in within the read time-out, polling for an abort every
    // second: the byte, LINK_TIMEOUT, or another negative value when the
    // transfer is over (aborted, or the line failed; status holds which).
    int GetByte();
    // CheckAbort, remembering that the operator ended the transfer.
    bool PollAbort();

private:
    struct WindowSlot {
        int sequence = 0;
        int length = 0;
        uint8_t copy[kSendBufferSize];
    };

    // Stores `code` as the status, in place of a success or of the "packet
    // arrived" signal, but never over an earlier failure.
    void SetFailure(int code);
    bool Failed() const;
    // The type byte of the packet in `buffer` (0 for an empty packet).
    uint8_t PacketType() const { return receivedLength_ > 0 ? buffer[0] : 0; }
    // The text of the packet in `buffer` from byte `from` on, as far as it
    // is printable text.
    std::string PacketText(int from) const;
    // An 'F' packet from the host while the terminal waits for its own
    // packets to be acknowledged ends the wait: logged, XFER_PROTOCOL_ERROR.
    int HostFailure(const char* who);
    // Waits for acknowledgements until the window holds at most `limit`.
    int WaitForWindow(int limit);

    int TransferRequest();
    // The local file an upload request for `name` reads, "" when refused.
    std::string UploadPath(const std::string& name) const;
    // Opens the download for writing: emptied, or kept for a resume offer.
    int OpenDownload(bool keep);
    int OfferResume();
    void CloseFile();
    // Ends a transfer that cannot go on: closes the file, tells the host when
    // the operator ended it, and stores `failure` unless the status already
    // holds why (an abort, a line failure, ten errors). Returns the status.
    int EndTransfer(int failure);

    uint8_t receiveStorage_[kReceiveBufferSize];
    uint8_t sendBuffer_[kSendBufferSize];
    uint8_t frame_[2 * kSendBufferSize + 16];
    BPlusPacketReader reader_;

    int receivedLength_ = 0;
    int readTimeout_ = 15000;
    int packetsSinceSend_ = 0;
    WindowSlot window_[kWindowSlots];
    int windowCount_ = 0;
    int windowStart_ = 0;
    int resending_ = 0;
    int awaitedDigit_ = -1;
    int quotingMode_ = BPLUS_QUOTE_BY_TABLE;
    bool stripHighBit_ = false;
    bool done_ = false;
    bool ending_ = false;  // a failure packet is on its way: no abort polls
    bool aborted_ = false;  // the operator ended the transfer (or the carrier went)

    // What this side offers, and what the last exchange agreed.
    uint8_t downloadResume_ = 0;
    uint8_t fileInfo_ = 0;
    uint8_t checkMethodWanted_ = 0;
    uint8_t windowSendOffered_ = 1;
    uint8_t windowReceiveOffered_ = 1;
    uint8_t resumeAgreed_ = 0;
    uint8_t checkMethod_ = 0;
    uint8_t windowSend_ = 1;
    BPlusQuoteTable quoteTable_;

    std::string folder_;
    std::optional<std::vector<std::string>> offered_;
    bool acceptDownloads_ = true;
    std::string transferName_;  // the name the host gave, as it gave it
    std::string localPath_;     // the file it stands for here
    std::string lastFile_;
};

// Answers the host's ENQ: DLE '+' '+' when `offerBPlus` is set, then DLE
// '0', each byte through the client's paced WriteChar. Returns 0.
int AnswerEnquiry(SerialClient& client, int offerBPlus);

// Watches the line as a terminal program does while a B+ host may start a
// transfer: answers every ENQ (offering B+) and, once DLE 'B' arrives, runs
// `transfer` (whose client must be `client`). Returns what Run returns;
// XFER_TIMEOUT when no transfer started within `waitMs`; the monitor's abort
// code when the operator gave up waiting; or the link's failure.
int ServeHost(BPlus& transfer, SerialClient& client, uint32_t waitMs);
