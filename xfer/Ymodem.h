// YMODEM and YMODEM-G: batches of files over the XMODEM block sender and
// receiver. Each file is announced by a header block (block 0, see
// YmodemHeader.h) with its name, size and modification time; its data then
// goes as an XMODEM-1K transfer; an empty header ends the batch. YMODEM-G
// streams the data blocks: the receiver asks with G and acknowledges only
// the headers and each file's EOT.
//
// A batch on the line, sender's bytes left, receiver's right:
//     C  header 1  ACK  C  blocks of file 1  EOT  NAK  EOT  ACK
//     C  header 2  ACK  ...  C  empty header  ACK
#pragma once

#include <cstdint>
#include <string>

#include "xfer/Xmodem.h"

class Ymodem : public Xmodem {
public:
    // See Transfer: `serialClient` must outlive the transfer; `transferMonitor`
    // may be null. Strip path on, recurse off.
    Ymodem(SerialClient& serialClient, TransferMonitor* transferMonitor = nullptr);

    // Sends every file that the file list `path` names, then the end of the
    // batch. A list that matches no file sends only the end of the batch and
    // succeeds. Returns 0 or a negative status.
    int Send(const char* path) override;

    // Receives a batch into the folder `path` ("" or null: the current
    // folder): each file under the name its header gives, made safe
    // (SafeReceivedName: its last component with strip path on, its
    // sub-folders without, never outside the folder), cut to the size the
    // header announces and given the header's modification time. A name with
    // nothing safe left ends the batch with XFER_BAD_FILE_HEADER; files
    // already received stay. Returns 0 or a negative status.
    int Receive(const char* path) override;

    // 1: the files of subdirectories are sent too.
    void SetRecurse(int on) { recurse = on; }
    // 1: names go without their directories, sent and received.
    void SetStripPath(char on) { stripPath = on; }

protected:
    char stripPath = 1;
    int recurse = 0;
    int32_t headerTime = 0;  // modification time of the file being announced, seconds since 1970

private:
    void SendBatch();
    // Takes the next file of the walk and writes its header into `buffer`;
    // with none left, the empty header. 1 when a header is in the buffer, 0
    // when the transfer was ended. `last` tells whether it ends the batch.
    int LoadHeader(bool& last);
    // Sends the header in `buffer` until it is acknowledged, at most ten
    // times. 1 acknowledged; 0 when it failed (status set).
    int SendHeader();

    void ReceiveBatch();
    // Receives and answers the next header. 1 a file is announced (the
    // monitor describes it), 0 the batch ended, -1 the transfer ended (with
    // Finish done).
    int ReceiveHeader();

    std::string folder_;  // the folder a receive writes into; empty: the current one
    std::string target_;  // the path of the file being received, which the monitor's fileName shows
};

class YmodemG : public Ymodem {
public:
    YmodemG(SerialClient& serialClient, TransferMonitor* transferMonitor = nullptr) : Ymodem(serialClient, transferMonitor) {
        monitor->protocol = YMODEM_G;
    }
};
