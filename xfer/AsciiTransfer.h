// Plain text without any protocol. Sending writes the files to the line one
// text line at a time (a line ends after CR, or after 82 characters), with a
// pause after each line and, through the client's pace delay, after each
// character, showing whatever the far end echoes (also during the pauses,
// when most of it comes); receiving writes every
// character that arrives to a file until the line has been silent for ten
// seconds. Both pass the characters they see to the monitor's ShowChar.
//
// A reception has no end of its own: it always ends through the silence
// limit (Receive then returns XFER_TIMEOUT, with everything received in the
// file), an abort or a failure.
#pragma once

#include "xfer/Transfer.h"

class AsciiTransfer : public FileTransfer {
public:
    // Characters a sent line holds at most.
    static constexpr int kLineLimit = 82;
    static constexpr int kBufferSize = 1024;

    // See Transfer: `serialClient` must outlive the transfer; `transferMonitor`
    // may be null. `lineDelayMs`: the pause after each sent line.
    AsciiTransfer(SerialClient& serialClient, TransferMonitor* transferMonitor = nullptr, int lineDelayMs = 0);
    ~AsciiTransfer() override;

    // Sends every file `path` names (a file list, as FileEngine::SetFileSpec
    // reads it), one after the other. Returns 0, XFER_FILE_NOT_FOUND when no
    // file matches, or the failure's status.
    int Send(const char* path) override;
    // Captures what arrives into `path` (created or emptied) until ten
    // seconds of silence: XFER_TIMEOUT is the normal end.
    int Receive(const char* path) override;

    // Send walks the subdirectories of each item too.
    void SetRecurse(int on) { recurse = on; }
    // Line feeds read from a file are not sent, and received line feeds are
    // not written (they are still shown).
    void SetDropLineFeeds(int on) { dropLineFeeds = on; }
    void SetLineDelay(int ms) { lineDelay = ms < 0 ? 0 : ms; }

protected:
    // Sending side.
    void SendText();
    // Reads the next line of the file into `buffer`; 1 when a line came,
    // 0 at the end of the file.
    int ReadLine();
    // 1 sent, 0 the transfer ended.
    int SendLine();
    int PauseAfterLine();
    int EchoInput();
    // Gives the processor away once. 1, or 0 when the link failed (the
    // transfer has then been ended).
    int IdleTurn();

    // Receiving side.
    void ReceiveText();
    // 1 the waiting characters are in the file, 0 the transfer ended.
    int DrainToFile();
    // 1 a character waits, 0 the transfer ended (the silence limit passed).
    int WaitForInput();

    int receiveTimeout = 10000;  // ms of silence that end a reception
    int lineDelay;               // ms to pause after each sent line
    int recurse = 0;
    int dropLineFeeds = 0;

private:
    uint8_t storage_[kBufferSize];
};
