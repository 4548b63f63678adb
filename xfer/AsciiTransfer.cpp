/*
 * Moves text between files and the serial client with no framing. Send reads each file of the spec
 * a line at a time through the engine, writes it character by character and shows the far end's
 * input on the monitor. Receive copies every arriving character into one file until silence, an
 * abort or a failure. Each failing step sets monitor->status, calls Finish and returns 0, so
 * callers simply stop on 0 and the entry points return the status.
 */
#include "xfer/AsciiTransfer.h"

#include "comm/SerialClient.h"
#include "comm/Status.h"
#include "platform/Deadline.h"
#include "xfer/FileEngine.h"

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;

}  // namespace

AsciiTransfer::AsciiTransfer(SerialClient& serialClient, TransferMonitor* transferMonitor, int lineDelayMs)
    : FileTransfer(serialClient, transferMonitor), lineDelay(lineDelayMs < 0 ? 0 : lineDelayMs) {
    buffer = storage_;
    monitor->protocol = ASCII;
    monitor->checkKind = CHECK_NOT_DETERMINED;
}

AsciiTransfer::~AsciiTransfer() = default;

// ---- Sending side ---------------------------------------------------------

int AsciiTransfer::Send(const char* path) {
    monitor->Reset(1);
    if (!Prepare()) {
        return monitor->status;
    }
    engine->SetFileSpec(path, recurse);
    SendText();
    return monitor->status;
}

void AsciiTransfer::SendText() {
    if (!engine->NextFile()) {
        Finish();
        monitor->status = XFER_FILE_NOT_FOUND;
        return;
    }
    if (!OpenFile()) {
        return;
    }
    for (;;) {
        // At the end of a file the next one is opened. The transfer finishes when none remains or
        // one fails to open.
        if (!ReadLine()) {
            engine->Close();
            fileOpen = 0;
            if (engine->NextFile() && OpenFile()) {
                continue;
            }
            Finish();
            return;
        }
        if (!SendLine() || !PauseAfterLine() || CheckAbort()) {
            return;
        }
    }
}

int AsciiTransfer::ReadLine() {
    int stored = 0;
    uint8_t c = 0;
    // Every byte read counts in byteCount, dropped line feeds too. The CR stays in the line. With
    // line feeds dropped, A B CR LF C D gives the lines AB CR (3 bytes) and CD (2); without
    // dropping, the second line starts with the LF.
    while (stored < kLineLimit && engine->GetChar(&c) == 1) {
        ++monitor->byteCount;
        if (dropLineFeeds && c == kLineFeed) {
            continue;
        }
        buffer[stored++] = c;
        if (c == kCarriageReturn) {
            break;
        }
    }
    if (stored == 0) {
        return 0;
    }
    monitor->blockSize = stored;
    return 1;
}

int AsciiTransfer::SendLine() {
    for (int i = 0; i < monitor->blockSize; ++i) {
        for (;;) {
            // A result of 0 means the byte was written. LINK_BUFFER_FULL retries the same byte
            // after an echo and one idle turn. Any other result ends with XFER_CANT_SEND_BYTE.
            const int result = client->WriteChar(buffer[i]);
            if (result == 0) {
                break;
            }
            if (result != LINK_BUFFER_FULL) {
                monitor->status = XFER_CANT_SEND_BYTE;
                Finish();
                return 0;
            }
            // The far end holds the line: show what it says meanwhile.
            if (!EchoInput()) {
                return 0;
            }
            if (!IdleTurn()) {
                return 0;
            }
        }
    }
    return EchoInput();
}

int AsciiTransfer::PauseAfterLine() {
    const platform::Deadline pause(static_cast<uint32_t>(lineDelay));
    while (!pause.Expired()) {
        // The far end's answer to the line mostly comes during the pause.
        if (!EchoInput()) {
            return 0;
        }
        if (!IdleTurn()) {
            return 0;
        }
    }
    return 1;
}

int AsciiTransfer::IdleTurn() {
    const int idle = client->Idle();
    if (idle < 0) {
        StoreFailure(idle);
        Finish();
        return 0;
    }
    return 1;
}

int AsciiTransfer::EchoInput() {
    if (CheckAbort()) {
        return 0;
    }
    while (client->InputCount() > 0) {
        // A failed read ends only this echo pass, not the transfer.
        const int c = client->ReadChar(0);
        if (c < 0) {
            break;
        }
        monitor->ShowChar(static_cast<char>(c));
    }
    return 1;
}

// ---- Receiving side ---------------------------------------------------------

int AsciiTransfer::Receive(const char* path) {
    // The silence limit is set back to ten seconds on every Receive.
    receiveTimeout = 10000;
    monitor->Reset(0);
    monitor->fileName = path;
    if (!Prepare()) {
        return monitor->status;
    }
    engine->SetFileSpec(path, 0);
    ReceiveText();
    return monitor->status;
}

void AsciiTransfer::ReceiveText() {
    if (!OpenFile()) {
        return;
    }
    while (DrainToFile() && WaitForInput()) {
    }
}

int AsciiTransfer::DrainToFile() {
    while (client->InputCount() > 0) {
        const int c = client->ReadChar(0);
        if (c < 0) {
            monitor->status = XFER_CANT_GET_CHAR;
            Finish();
            return 0;
        }
        monitor->ShowChar(static_cast<char>(c));
        // A character taken off the line is in the file before an abort
        // can end the capture.
        if (!(dropLineFeeds && c == kLineFeed) && engine->PutChar(static_cast<uint8_t>(c)) != 1) {
            monitor->status = XFER_FILE_WRITE_ERROR;
            Finish();
            return 0;
        }
        // The abort is checked once per 256 bytes, when byteCount reaches 256, 512 and so on; line
        // feeds that are not written still count.
        if ((++monitor->byteCount & 0xFF) == 0 && CheckAbort()) {
            return 0;
        }
    }
    return 1;
}

int AsciiTransfer::WaitForInput() {
    // The silence is timed from each call, so every drained burst restarts the ten seconds.
    const platform::Deadline silence(static_cast<uint32_t>(receiveTimeout));
    for (;;) {
        if (client->InputCount() > 0) {
            return 1;
        }
        if (CheckAbort()) {
            return 0;
        }
        if (!IdleTurn()) {
            return 0;
        }
        // Input is checked again after the idle turn, so a character that arrives during it is not
        // lost to the timeout.
        if (client->InputCount() <= 0 && silence.Expired()) {
            monitor->status = XFER_TIMEOUT;
            Finish();
            return 0;
        }
    }
}
