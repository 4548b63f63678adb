// The transfer framework: the abstract base of every file-transfer protocol
// and the steps they share (timed writes, abort polling, file opening, the
// common end of a transfer that cancels the far end after a failure).
//
// One transfer runs on the thread that calls Send or Receive and blocks it
// until it ends; every wait polls the monitor (CheckAbort) about once a second
// and gives the processor away through the link (comm/Wait.h). Nothing throws:
// Send and Receive return the monitor's final status, 0 or a negative code.
#pragma once

#include <cstdint>

#include "platform/Deadline.h"
#include "xfer/TransferMonitor.h"
#include "xfer/TransferNames.h"

class SerialClient;
class LineControl;
class FileEngine;

// The 20 bytes sent to cancel the far end after a failed XMODEM-family,
// YMODEM or Zmodem transfer: ten CAN, then ten BS.
constexpr int kCancelSequenceLength = 20;

// Log messages are formatted into this many characters, NUL included; a
// longer message is cut.
constexpr int kMessageBufferSize = 84;

class Transfer {
public:
    // `serialClient` must outlive the transfer. `transferMonitor` may be null:
    // the transfer then creates a TransferMonitor of its own and deletes it at
    // the end; a given monitor stays the caller's and must outlive the
    // transfer.
    Transfer(SerialClient& serialClient, TransferMonitor* transferMonitor);
    virtual ~Transfer();

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Sends the file or files named by `path` (a name, a wildcard pattern or
    // a list, as FileEngine::SetFileSpec accepts). Returns the final status.
    // Abstract here: a protocol that does not provide it ends the process
    // through ReportPureVirtual.
    virtual int Send(const char* path);

    // Receives into `path` (a file name for XMODEM; see each batch protocol).
    // Returns the final status. Abstract like Send.
    virtual int Receive(const char* path);

    // Attaches a file engine that stays the caller's: returns 1 and stops the
    // transfer from creating its own. A null engine is stored, may still be
    // replaced by a default engine at the next transfer, and returns 0.
    virtual int SetFileEngine(FileEngine* engine);

    // 1: loss of carrier (DCD off) ends the transfer with XFER_LOST_CARRIER.
    virtual void SetCarrierWatch(int on);

    TransferMonitor& Monitor() { return *monitor; }

protected:
    // Sends one byte through the client's paced WriteChar, retrying while the
    // link cannot take it, for at most 30 s. Returns 0, or a negative code.
    int WriteChar(int byte);

    // Sends `length` bytes of `data`, falling back to byte-by-byte retries,
    // for at most 60 s without progress. Returns a non-negative value on
    // success, a negative code otherwise.
    int WriteBuffer(const uint8_t* data, int length);

    // Formats a log message (printf rules, cut to 83 characters) and hands it
    // to the monitor's ShowMessage.
    void PrintMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Reports to the monitor and polls for an abort and for loss of carrier.
    // Returns 1 when the transfer has been ended (status set, Finish done).
    int CheckAbort();

    // Opens the current file: the engine's current name for reading when
    // sending, monitor->fileName with `receiveMode` (as FileEngine::Open
    // reads it; "wb" creates or empties the file) when receiving. Returns 1
    // when open; 0 when the transfer has been ended.
    int OpenFile(const char* receiveMode = "wb");

    // The common end of every transfer attempt: closes the file (stamping a
    // received file with fileTime when one was given) and, after a failure,
    // cancels the far end where the protocol calls for it, waits one second
    // and drains the input.
    void Finish();

    // Discards input until the line has been quiet for one second. Returns 1,
    // or 0 when the transfer was ended meanwhile.
    int PurgeInput();

    // The stall of WriteChar and WriteBuffer: calls `attempt` until it says
    // the bytes went (kStallDone) or to give up (kStallGiveUp); between
    // calls polls for an abort and, from 5 s into the stall, says every 5 s
    // how many seconds are left until `deadline`, with `format` (one %d).
    // Returns what the attempt said last, kStallAborted once the transfer
    // was ended by an abort, or a failing Idle result, stored as the status.
    template <typename Attempt>
    int RetryWhileStalled(const platform::Deadline& deadline, const char* format, Attempt attempt);

    // Stores `code` as the status unless an earlier failure is already there:
    // the first failure is the one the caller is told about.
    void StoreFailure(int code);

    // Waits up to `timeoutMs` for one byte, in reads of at most 1000 ms with
    // CheckAbort after each empty read. Returns the byte (0 to 255), or
    // LINK_TIMEOUT when none came; any other negative value means the
    // transfer is over and status holds the reason (an abort, or a failing
    // Idle of the client, which is stored as the status).
    int WaitForChar(int timeoutMs);

    int ownsEngine = 1;     // Prepare may create (and the destructor deletes) a default engine
    int fileOpen = 0;       // the engine holds the transfer's file open
    int ownsMonitor = 0;    // the constructor created the monitor
    int carrierWatch = 0;   // loss of carrier ends the transfer
    SerialClient* client;   // not owned
    LineControl* lineControl; // the client's, for the carrier test
    TransferMonitor* monitor; // never null
    FileEngine* engine = nullptr;
    uint8_t* buffer = nullptr; // the protocol's data buffer, owned by the protocol class
};

class FileTransfer : public Transfer {
public:
    using Transfer::Transfer;

    // Called by every Send and Receive right after the monitor's Reset.
    // Returns 1 when ready; 0 when the transfer has been ended with a status
    // (no buffer: XFER_NO_MEMORY; no engine: XFER_NO_FILE_ENGINE). Creates a
    // default Win32FileEngine when none is attached and one may be created.
    virtual int Prepare();
};
