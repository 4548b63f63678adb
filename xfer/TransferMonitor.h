// The observer of a running file transfer. The protocols write every counter
// of the transfer straight into the public fields; an application derives its
// own monitor and overrides the hooks to show progress and to request an
// abort. All hooks run on the thread that runs the transfer.
#pragma once

#include <cstdint>

#include "xfer/TransferProtocol.h"

// The check that guards the blocks (TransferMonitor::checkKind); an index
// into TransferMonitor::checkNames.
enum CheckKind : int {
    CHECK_NOT_DETERMINED = 0,
    CHECK_SUM8 = 1,
    CHECK_SUM16 = 2,
    CHECK_CRC16 = 3,
    CHECK_CRC32 = 4,
};

class TransferMonitor {
public:
    // checkNames points at the display names, abortKey is 27 (Escape); the
    // counters start as Reset leaves them.
    TransferMonitor();
    virtual ~TransferMonitor() = default;

    // Starts a new transfer: `isSending` 1 to send, 0 to receive. Clears every
    // counter and the status, sets fileTime to -1 and fileName to "<None>";
    // protocol and checkKind stay as the transfer object set them.
    virtual void Reset(int isSending);

    // Called with the current status at every abort poll of the running
    // transfer, many times per block: the progress heartbeat. The result is
    // ignored; the base returns `currentStatus`.
    virtual int Update(int currentStatus);

    // Receives each log message of the transfer (at most 83 characters,
    // NUL-terminated). The result is ignored; the base shows nothing.
    virtual int ShowMessage(const char* text);

    // Polled at every abort check: 0 to go on, or a negative status code
    // (XFER_USER_ABORT, say) with which the transfer ends at once; a positive
    // value ends it with XFER_USER_ABORT.
    virtual int UserAbort();

    // Receives a character to display (text transfers); the base returns it.
    virtual char ShowChar(char c);

    void SetAbortKey(int key) { abortKey = key; }

    int sending = 0;                      // 1 while sending, 0 while receiving
    int protocol = XMODEM;                // TransferProtocol of the transfer
    int checkKind = CHECK_NOT_DETERMINED; // CheckKind in use
    const char* const* checkNames;        // five display names, in CheckKind order
    const char* fileName = "<None>";      // current file name; not owned
    int fileCount = 0;                    // files opened in this transfer
    uint32_t fileSize = 0;                // size being sent or announced; 0 if unknown
    int32_t fileTime = -1;                // modification time (seconds since 1970), -1 if none
    int blockSeq = 0;                     // sequence byte (0 to 255) of the block in hand
    int blockNumber = 0;                  // running block counter
    int blockSize = 0;                    // data bytes in the block in hand; 0 (send) marks end of file
    uint32_t checkValue = 0;              // last check value computed (send) or received
    uint32_t byteCount = 0;               // bytes of the current file transferred so far
    int status = 0;                       // 0 while all is well; the first failure ends the transfer
    int errorCount = 0;                   // errors during the whole transfer
    int retryCount = 0;                   // consecutive errors on the current block
    int abortKey = 27;                    // key an interactive monitor watches for
};
