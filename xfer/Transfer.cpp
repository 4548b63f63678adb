/*
 * Implements the steps every protocol shares: timed byte and buffer writes that retry while the
 * link is full, abort and carrier polling, opening the current file, and the common ending. Every
 * wait funnels into CheckAbort, which on an abort sets the status and then calls Finish. Finish
 * closes the file and, after a failure, cancels the far end and drains input. StoreFailure keeps
 * only the first failure, and a negative status turns CheckAbort into a mere progress report, so
 * the writes inside Finish cannot re-enter it.
 */
#include "xfer/Transfer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "comm/LineControl.h"
#include "comm/SerialClient.h"
#include "comm/Status.h"
#include "comm/Wait.h"
#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "xfer/FileEngine.h"
#include "xfer/Win32FileEngine.h"

namespace {

constexpr const char* kModule = "TRANSFER";

constexpr uint8_t kCancelSequence[kCancelSequenceLength] = {
    0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
    0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
};

constexpr uint32_t kWriteCharLimitMs = 30000;
constexpr uint32_t kWriteBufferLimitMs = 60000;
// Stall messages start this long before the limit and repeat every 5 s.
constexpr int kFirstWarningMs = 5000;
constexpr int kWarningStepSeconds = 5;
constexpr uint32_t kReadSliceMs = 1000;
constexpr int kDrainReadMs = 55;
constexpr int kQuietLineMs = 1000;

// What an attempt of RetryWhileStalled says, and what it returns besides a
// failing Idle's code.
constexpr int kStallRetry = 0;
constexpr int kStallDone = 1;
constexpr int kStallGiveUp = 2;
constexpr int kStallAborted = 3;

}  // namespace

Transfer::Transfer(SerialClient& serialClient, TransferMonitor* transferMonitor)
    : client(&serialClient), lineControl(serialClient.GetLineControl()), monitor(transferMonitor) {
    if (monitor == nullptr) {
        monitor = new TransferMonitor;
        ownsMonitor = 1;
    }
}

Transfer::~Transfer() {
    if (ownsEngine && engine != nullptr) {
        delete engine;
    }
    if (ownsMonitor) {
        delete monitor;
    }
}

// Each abstract operation reports a line number of its own, fixed for good,
// so that a fatal report tells which operation a class failed to provide.
int Transfer::Send(const char*) { ReportPureVirtual(kModule, 435); }
int Transfer::Receive(const char*) { ReportPureVirtual(kModule, 437); }

// A null engine leaves ownsEngine as it was, so Prepare may still create a default one. A non-null
// engine clears it, and the destructor then leaves that engine alone.
int Transfer::SetFileEngine(FileEngine* newEngine) {
    engine = newEngine;
    if (newEngine == nullptr) {
        return 0;
    }
    ownsEngine = 0;
    return 1;
}

void Transfer::SetCarrierWatch(int on) { carrierWatch = on; }

int Transfer::WriteChar(int byte) {
    const platform::Deadline deadline(kWriteCharLimitMs);
    int result = 0;
    const int outcome = RetryWhileStalled(deadline, "%d sec left to WriteChar", [&] {
        result = client->WriteChar(byte);
        // Every failure counts against the deadline, not only a full link: a
        // link that keeps failing otherwise would hold the transfer forever.
        return result == 0 ? kStallDone : deadline.Expired() ? kStallGiveUp : kStallRetry;
    });
    // On give-up the client's last failing code is returned, while the status gets
    // XFER_CANT_SEND_BYTE unless an earlier failure is stored. After an abort, the status
    // CheckAbort set is returned.
    switch (outcome) {
        case kStallDone: return 0;
        case kStallGiveUp:
            PrintMessage("Timeout error sending buffer");
            StoreFailure(XFER_CANT_SEND_BYTE);
            return result;
        case kStallAborted: return monitor->status;
        default: return outcome;
    }
}

int Transfer::WriteBuffer(const uint8_t* data, int length) {
    const platform::Deadline deadline(kWriteBufferLimitMs);
    if (CheckAbort()) {
        return XFER_USER_ABORT;
    }
    // The whole buffer goes in one call when the link has room, and only the rest is retried byte
    // by byte. A full first write returns the length; a completed retry returns 0.
    const int taken = client->WriteBuffer(data, length);
    if (taken == length) {
        return taken;
    }
    if (taken > 0) {
        data += taken;
        length -= taken;
    }
    const int outcome = RetryWhileStalled(deadline, "%d sec to complete WriteBuffer", [&] {
        int sent = 0;
        // Bytes go one at a time until the link refuses one. data and length advance past what
        // went, so the next attempt resumes there.
        while (sent < length && client->WriteChar(data[sent]) == 0) {
            ++sent;
        }
        data += sent;
        length -= sent;
        // Bytes that still go keep the write alive past the deadline.
        return length == 0 ? kStallDone : sent == 0 && deadline.Expired() ? kStallGiveUp : kStallRetry;
    });
    switch (outcome) {
        case kStallDone: return 0;
        case kStallGiveUp:
            PrintMessage("Timeout error sending buffer");
            StoreFailure(XFER_CANT_SEND_BUFFER);
            return XFER_CANT_SEND_BUFFER;
        case kStallAborted: return XFER_USER_ABORT;
        default: return outcome;
    }
}

template <typename Attempt>
int Transfer::RetryWhileStalled(const platform::Deadline& deadline, const char* format, Attempt attempt) {
    // This is the deadline's total length in seconds less five. For WriteChar's 30 s it is 25, so
    // the first message comes with 25 s left, then at 20, 15 and so on; for WriteBuffer's 60 s the
    // messages come at 55, 50 and so on.
    int threshold = static_cast<int>((deadline.Elapsed() + deadline.Remaining()) / 1000) - kFirstWarningMs / 1000;
    int outcome = kStallRetry;
    // The link tells nobody when its transmit queue makes room: the wait
    // looks again every few milliseconds, and its own end is the attempt's
    // to say.
    const int end = WaitUntil(
        client->GetLink(), platform::Deadline(UINT32_MAX),
        [&] {
            outcome = attempt();
            if (outcome != kStallRetry) {
                return true;
            }
            if (CheckAbort()) {
                outcome = kStallAborted;
                return true;
            }
            const int secondsLeft = static_cast<int>(deadline.Remaining() / 1000);
            if (secondsLeft <= threshold) {
                PrintMessage(format, secondsLeft);
                threshold -= kWarningStepSeconds;
            }
            return false;
        },
        kQueueLookMs);
    if (end < 0) {
        StoreFailure(end);
        return end;
    }
    return outcome;
}

void Transfer::PrintMessage(const char* format, ...) {
    char text[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    monitor->ShowMessage(text);
}

int Transfer::CheckAbort() {
    monitor->Update(monitor->status);
    // Once a failure is stored, nothing more is polled and 0 is returned. The WriteBuffer inside
    // Finish then sends its cancel bytes instead of ending the transfer a second time.
    if (monitor->status < 0) {
        return 0;
    }
    const int abort = monitor->UserAbort();
    if (abort != 0) {
        // The status is set before Finish, because Finish skips the cancel and the drain while the
        // status is 0.
        monitor->status = abort < 0 ? abort : XFER_USER_ABORT;
        PrintMessage("Transfer aborted...");
        Finish();
        return 1;
    }
    if (carrierWatch && lineControl != nullptr) {
        lineControl->Refresh();
        if (lineControl->Dcd() == 0) {
            monitor->status = XFER_LOST_CARRIER;
            PrintMessage("Transfer aborted...");
            Finish();
            return 1;
        }
    }
    return 0;
}

int Transfer::OpenFile(const char* receiveMode) {
    // byteCount restarts for each file. A sender takes the name of the engine's current file; a
    // receiver uses the name the protocol already put in the monitor.
    monitor->byteCount = 0;
    int result;
    if (monitor->sending) {
        monitor->fileName = engine->FileName();
        result = engine->Open(monitor->fileName, "rb");
    } else {
        PrintMessage("Opening file %s", monitor->fileName);
        result = engine->Open(monitor->fileName, receiveMode);
    }
    if (result != 0) {
        monitor->status = XFER_FILE_OPEN_ERROR;
        PrintMessage("Failed to open file");
        Finish();
        return 0;
    }
    fileOpen = 1;
    ++monitor->fileCount;
    if (monitor->sending) {
        const int size = engine->Size();
        monitor->fileSize = size > 0 ? static_cast<uint32_t>(size) : 0;
    }
    // A last poll means that an abort during the open closes the file again through Finish.
    return CheckAbort() ? 0 : 1;
}

void Transfer::Finish() {
    // The file is closed on success too. A received file is stamped before Close, and only when
    // the sender gave a time.
    if (engine != nullptr && fileOpen) {
        if (!monitor->sending && monitor->fileTime != -1) {
            engine->SetTime(monitor->fileTime);
            engine->ApplyTimeStamp();
        }
        engine->Close();
        fileOpen = 0;
    }
    if (monitor->status == 0) {
        return;
    }
    const int protocol = monitor->protocol;
    // After a failure, XMODEM-block protocols always get the cancel bytes. Zmodem gets them only
    // once its buffer exists and when the far end did not cancel first.
    if (UsesXmodemBlocks(protocol) ||
        (protocol == ZMODEM && buffer != nullptr && monitor->status != XFER_REMOTE_CANCEL)) {
        WriteBuffer(kCancelSequence, kCancelSequenceLength);
    }
    // A one-second pause comes first; then input is read in 55 ms slices until none is waiting or
    // a read fails.
    Delay(*client, 1000);
    while (client->InputCount() > 0) {
        if (client->ReadChar(kDrainReadMs) < 0) {
            break;
        }
    }
}

int Transfer::PurgeInput() {
    if (CheckAbort()) {
        return 0;
    }
    // Every byte that comes restarts the quiet second.
    platform::Deadline quiet(kQuietLineMs);
    bool ended = false;
    WaitUntil(client->GetLink(), quiet, [&] {
        bool discarded = false;
        // A zero-timeout read takes only what is already waiting. Any discarded byte restarts the
        // quiet second, and a second without bytes ends the wait with 1.
        while (client->ReadChar(0) >= 0) {
            discarded = true;
        }
        if (discarded) {
            quiet = platform::Deadline(kQuietLineMs);
            ended = CheckAbort();
        }
        return ended;
    });
    return ended ? 0 : 1;
}

void Transfer::StoreFailure(int code) {
    if (monitor->status == 0) {
        monitor->status = code;
    }
}

int Transfer::WaitForChar(int timeoutMs) {
    const platform::Deadline deadline(static_cast<uint32_t>(timeoutMs));
    for (;;) {
        // Reads are sliced so that CheckAbort runs at least once a second: a 2500 ms timeout reads
        // for 1000, 1000 and then 500 ms.
        const uint32_t slice = std::min(deadline.Remaining(), kReadSliceMs);
        const int c = client->ReadChar(static_cast<int>(slice));
        if (c >= 0) {
            return c;
        }
        if (c != LINK_TIMEOUT) {
            StoreFailure(c);
            return c;
        }
        if (CheckAbort()) {
            return monitor->status;
        }
        if (deadline.Expired()) {
            return LINK_TIMEOUT;
        }
    }
}

int FileTransfer::Prepare() {
    if (buffer == nullptr) {
        PrintMessage("Failed to allocate XFER buffer(s)");
        monitor->status = XFER_NO_MEMORY;
        Finish();
        return 0;
    }
    // The buffer is checked before any engine is built, and a default engine is made only while
    // ownsEngine is still set.
    if (engine == nullptr && ownsEngine) {
        engine = new Win32FileEngine;
    }
    if (engine == nullptr) {
        PrintMessage("File engine is not available");
        monitor->status = XFER_NO_FILE_ENGINE;
        Finish();
        return 0;
    }
    return 1;
}
