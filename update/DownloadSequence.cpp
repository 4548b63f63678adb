// The Start button and the download thread: bringing up the system's boot
// loader, sending the loader image, switching to 115200 baud, then sending
// the update file with XMODEM-1K on a thread of its own and reporting the
// system's verdict.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "update/Connection.h"
#include "update/LineDialogue.h"
#include "update/LoaderMemory.h"
#include "update/Messages.h"
#include "update/ProgressMonitor.h"
#include "update/UpdateFileHeader.h"
#include "update/UpdateDialog.h"
#include "update/WaitCursor.h"
#include "comm/Wait.h"
#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "xfer/FileEngine.h"
#include "xfer/Xmodem.h"

namespace {

// The load-mode pause before the loader image goes out.
constexpr uint32_t kLoadModePauseMs = 500;
// The command that moves the running software into its boot loader, with
// the NUL byte it is sent with.
constexpr char kBootCommand[] = "wris oe-rwsg\r";
constexpr int kBootCommandLength = 14;
constexpr int kVerdictLength = 32;

// Sends the whole of `data` and waits until it has left: what does not fit
// the transmit queue at once follows as the queue drains, for as long as the
// line needs at 9600 baud plus a margin. The pause and the waits for the
// loader's greeting that follow count from the image's last byte; from the
// moment it was queued they would give up while the image was still on its
// way, and the connection dropped on that failure would discard the rest.
void WriteWhole(SerialClient& client, const uint8_t* data, int length) {
    // In 64 bits: ten bit times per byte in milliseconds overflow 32 bits
    // from about 430 KB on, which would cut a large loader short.
    const uint64_t limitMs = static_cast<uint64_t>(length) * 10 * 1000 / 9600 + 5000;
    platform::Deadline deadline(static_cast<uint32_t>(std::min<uint64_t>(limitMs, UINT32_MAX)));
    int sent = 0;
    WaitUntil(
        client.GetLink(), deadline,
        [&] {
            if (sent < length) {
                const int n = client.WriteBuffer(data + sent, length - sent);
                if (n < 0) return true;
                sent += n;
            }
            return sent >= length && client.OutputCount() <= 0;
        },
        kQueueLookMs);
}

}  // namespace

bool UpdateDialog::DownloadRunning() const { return downloadRunning_; }

void UpdateDialog::JoinDownload() { downloadThread_.Join(); }

void UpdateDialog::OnStart() {
    if (state_.abortQuestionOpen) return;
    if (++state_.startClicks > 1) {
        --state_.startClicks;
        return;
    }
    bool launched = false;
    struct ClickGuard {
        UpdateState& state;
        bool& launched;
        ~ClickGuard() {
            if (!launched) state.startClicks = 0;
        }
    } guard{state_, launched};

    state_.abortRequested = 0;
    ReadWindow();

    if (state_.fileModel != state_.systemType) {
        window_.MessageBox(kTextStartIncompatible, MB_OK | MB_ICONERROR);
        return;
    }
    if (!state_.linkOpen || !state_.fileOk || !state_.connectedOk) return;

    if (state_.transferState == TRANSFER_RUNNING) {
        const char* question = state_.systemType == kModelRq2600 ? kTextAbortRq2600 : kTextAbortRq1600;
        // The transfer's progress clears startClicks while the question is
        // up: a click then must not ask again.
        state_.abortQuestionOpen = 1;
        const int answer = window_.MessageBox(question, MB_YESNO | MB_ICONWARNING);
        state_.abortQuestionOpen = 0;
        if (answer != IDNO) state_.abortRequested = 1;
        return;
    }
    // Read lets a file of no valid type through with a message only; its
    // model tag alone may match ("RQ1600" and two NULs), so the type decides.
    if (!IsUpdateFileType(state_.fileType)) {
        window_.MessageBox(kTextStartIncompatible, MB_OK | MB_ICONERROR);
        return;
    }

    JoinDownload();
    state_.downloadStarted = 1;
    state_.downloadSucceeded = 0;
    state_.transferState = TRANSFER_RUNNING;
    state_.progressSteps = 0;
    state_.totalBlocks = 0;
    window_.SetPicture(BUTTON_START, PICTURE_START_GREY);
    EnableAllButtons();
    PushFields();

    {
        WaitCursor cursor(window_);
        if (!PrepareDownload()) return;

        if (state_.loadMode) EnableAllButtons();
        state_.downloadOutcome = OUTCOME_LAUNCHED;
        // The bar starts over before the thread can step it.
        window_.SetProgress(0);
        downloadRunning_ = true;
        launched = true;
        downloadThread_ = platform::ClockThread([this] {
            DownloadThread();
            downloadRunning_ = false;
        });
        window_.Repaint();
    }

    if (state_.programmedThisSession) {
        state_.initialLook = 0;
        ShowButtons();
        if (state_.downloadOutcome == OUTCOME_ENDED) {
            SetField(FIELD_STATUS, kStatusNotConnected);
            SetField(FIELD_SYSTEM_TYPE, kTypeUnknown);
            SetField(FIELD_SYSTEM_VERSION, kVersionNotAvailable);
            EnableAllButtons();
        }
    }
    PushFields();
}

bool UpdateDialog::PrepareDownload() {
    Connection& link = *state_.link;
    SerialClient& client = *link.client;
    bool rq1600 = state_.systemType == kModelRq1600;

    if (state_.loadMode) {
        platform::Pause(kLoadModePauseMs);
        EnableAllButtons();
    } else {
        if (rq1600 || (state_.systemType == kModelRq2600 && !state_.bootLoaderFound)) {
            client.FlushInput(0);
            client.WriteBuffer(kBootCommand, kBootCommandLength);
            WaitFor(client, rq1600 ? "Boot Loader V00.00-RQ1600 PGM" : "Boot Loader V00.00-RQ2600 PGM", 2000, 100);
        }
        EnableAllButtons();
    }

    WriteWhole(client, state_.loaderImage.data(), state_.loaderLength);
    WaitSeconds(5);

    if (!WaitFor(client, "Program Loader ", 10000, 100)) {
        PreparationFailed(kTextNotResponding);
        return false;
    }
    char memory[kLoaderMemoryFieldLength + 1] = {};
    client.ReadBuffer(memory, kLoaderMemoryFieldLength, 100);
    if (!WaitFor(client, "115200", 10000, 100) && state_.loadMode) {
        PreparationFailed(kTextNotResponding);
        return false;
    }
    if (static_cast<uint64_t>(state_.updateFileSize) > static_cast<uint64_t>(LoaderMemorySize(memory)) * 1000) {
        PreparationFailed(kTextInsufficientMemory);
        return false;
    }

    link.settings->SetBaud(115200);
    client.FlushInput(0);
    bool started = WaitFor(client, "CC", 10000, 10) != 0;
    client.FlushInput(0);
    state_.downloadOutcome = OUTCOME_PREPARED;
    if (!started) {
        PreparationFailed(kTextFailedToRespond);
        return false;
    }
    return true;
}

void UpdateDialog::PreparationFailed(const char* message) {
    window_.MessageBox(message, MB_OK | MB_ICONERROR);
    DropConnection();
    SetField(FIELD_STATUS, kStatusNotConnected);
    state_.downloadOutcome = OUTCOME_ENDED;
    state_.loadMode = 0;
    state_.loadModeConfirmed = 0;
    state_.transferState = TRANSFER_ENDED;
}

void UpdateDialog::DownloadThread() {
    SetPictures(PICTURE_CONNECT_GREY, PICTURE_READ_GREY, PICTURE_STOP, PICTURE_EXIT_GREY);

    int status;
    {
        ProgressMonitor monitor(state_, window_);
        Xmodem1K transfer(*state_.link->client, &monitor);
        state_.link->client->FlushInput(0);
        // The copy Read checked, not whatever lies under the file's name now.
        status = transfer.Send(QuotedFileListItem(updateFile_.CopyPath()).c_str());
    }

    if (status != SUCCESS) {
        window_.WithdrawQuestion();
        window_.MessageBox(TransferFailureText(status), MB_OK | MB_ICONERROR);
        if (state_.linkOpen) {
            DropConnection();
            state_.programmedThisSession = 1;
        }
        window_.MessageBox(kTextDownloadFailed, MB_OK | MB_ICONERROR);
        EndDownload();
        return;
    }

    SerialClient& client = *state_.link->client;
    long verdictTimeoutMs = 0;
    if (state_.fileModel == kModelRq1600) verdictTimeoutMs = 40000;
    if (state_.fileModel == kModelRq2600) verdictTimeoutMs = 120000;
    bool loadSeen = verdictTimeoutMs != 0 && WaitFor(client, "load ", verdictTimeoutMs, 1000) != 0;
    char verdict[kVerdictLength + 1] = {};
    int verdictLength = client.ReadBuffer(verdict, kVerdictLength, 100);
    state_.transferFinished = 1;
    // An abort offer still open has nothing left to abort.
    window_.WithdrawQuestion();

    if (loadSeen && verdictLength >= 2 && verdict[0] == 'O' && verdict[1] == 'K') {
        window_.SetProgress(100);
        state_.downloadSucceeded = 1;
        window_.MessageBox(state_.loadMode && !state_.loadModeConfirmed ? kTextDownloadDoneReturnSwitch
                                                                        : kTextDownloadDone,
                           MB_OK | MB_ICONINFORMATION);
        if (state_.linkOpen) {
            DropConnection();
            state_.programmedThisSession = 1;
        }
        state_.loadMode = 0;
        state_.loadModeConfirmed = 0;
        EndDownload();
        return;
    }

    if (window_.MessageBox(kTextDebugQuestion, MB_YESNO | MB_ICONERROR) == IDYES) {
        std::string shown(verdict, verdictLength > 0 ? std::strlen(verdict) : 0);
        window_.MessageBox(shown.empty() ? kTextNeverAcknowledged : shown, MB_OK | MB_ICONINFORMATION);
    }
    if (!state_.linkOpen) {
        EndDownload();
        return;
    }
    DropConnection();
    state_.programmedThisSession = 1;
    window_.SetProgress(0);
    state_.downloadOutcome = OUTCOME_ENDED;
    SetPictures(PICTURE_CONNECT, PICTURE_READ, PICTURE_START_GREY, PICTURE_EXIT);
    state_.loadMode = 0;
    state_.loadModeConfirmed = 0;
    LeaveDownloadThread();
}

void UpdateDialog::EndDownload() {
    window_.SetProgress(0);
    SetPictures(PICTURE_CONNECT, PICTURE_READ, PICTURE_START_GREY, PICTURE_EXIT);
    SetField(FIELD_STATUS, kStatusNotPrefix + Field(FIELD_STATUS));
    state_.downloadOutcome = OUTCOME_ENDED;
    state_.loadMode = 0;
    state_.loadModeConfirmed = 0;
    LeaveDownloadThread();
}

void UpdateDialog::LeaveDownloadThread() {
    // The click guard is cleared by the first progress report; a transfer
    // that ends before it reports (the file is gone, say) would otherwise
    // leave every later Start click ignored.
    state_.startClicks = 0;
    // Last: once the window's thread sees the download ended, this thread
    // touches nothing more.
    state_.transferState = TRANSFER_ENDED;
}
