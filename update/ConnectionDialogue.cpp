// The Connect button: opening the port and finding out how the telephone
// system answers (load mode, command prompt, boot loader, or not at all).
#include <fstream>
#include <string>
#include <vector>

#include "update/Connection.h"
#include "update/IdentityReply.h"
#include "update/LineDialogue.h"
#include "update/Messages.h"
#include "update/UpdateDialog.h"
#include "update/WaitCursor.h"
#include "comm/Status.h"
#include "platform/Clock.h"
#include "platform/PortDescription.h"
#include "platform/PortMap.h"

namespace {

// Baud rates of the prompt search, in the order they are tried.
constexpr long kPromptBauds[] = {38400, 19200, 9600, 4800, 2400, 1200};
// Each break attempt holds the break for one second and then waits for the 9600 prompt, so twelve
// failed attempts take at least twelve seconds and add twelve dots.
constexpr int kBreakAttempts = 12;
constexpr int kEchoRetryLimit = 5;  // retries 0 to 5: six attempts
constexpr long kEchoTimeoutMs = 250;
constexpr int kDiscardLimit = 10000;
// The brief pause before each echo retry.
constexpr uint32_t kEchoRetryPauseMs = 10;
// The read buffer has this size whatever the file's size; only the first image.size() bytes read
// are kept.
constexpr std::size_t kReadLimit = 1000000;
constexpr char kEscape = 27;
constexpr char kCarriageReturn = 13;

// Reads the boot image into `image`; bytes the file does not fill keep their
// value. False when the file cannot be opened.
bool ReadBootImage(const std::string& path, std::array<uint8_t, kBootImageCapacity>& image) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> bytes(kReadLimit);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // gcount is what was actually read: a 300-byte file copies 300 bytes and leaves the image's
    // later bytes unchanged, and a file past the limit is cut at kReadLimit.
    std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(in.gcount()), image.size());
    std::copy_n(bytes.begin(), count, image.begin());
    return true;
}

}  // namespace

// Clears the three attempt flags and lets ConnectToSystem run the whole dialogue; only when it
// leaves connectFailed at 0 does Read get focus and connectedOk get set. A running transfer makes
// the button do nothing, and JoinDownload runs before the link can be replaced.
void UpdateDialog::OnConnect() {
    ReadWindow();
    if (state_.transferState == TRANSFER_RUNNING) return;
    JoinDownload();

    window_.Repaint();
    state_.loadMode = 0;
    state_.loadModeConfirmed = 0;
    state_.connectFailed = 0;
    ConnectToSystem();
    if (state_.connectFailed) return;

    window_.FocusButton(BUTTON_READ);
    state_.connectedOk = 1;
    state_.transferState = TRANSFER_NONE;
    state_.initialLook = 0;
    ShowButtons();
    window_.Repaint();
}

// Resetting the pointer destroys the Connection, whose destructor puts settings and line control
// back before the port closes; the block count and the open flag go back to zero with it.
void UpdateDialog::DropConnection() {
    state_.link.reset();
    state_.blocksDone = 0;
    state_.linkOpen = 0;
}

void UpdateDialog::ShowLoadModeConnection(const char* model) {
    state_.systemType = model;
    SetField(FIELD_STATUS, kStatusConnectedLoadMode);
    SetField(FIELD_SYSTEM_TYPE, model);
    SetField(FIELD_SYSTEM_VERSION, kVersionNotAvailable);
}

void UpdateDialog::AppendStatusDot() { SetField(FIELD_STATUS, Field(FIELD_STATUS) + "."); }

// Sends the first kEchoTestLength boot image bytes one at a time and needs each echoed unchanged
// within 250 ms, which is how load mode is recognised; it stops at the first timeout or mismatch.
// Needs an open link and a loaded image.
bool UpdateDialog::EchoTest() {
    SerialClient& client = *state_.link->client;
    for (int i = 0; i < kEchoTestLength; ++i) {
        uint8_t sent = state_.bootImage[i];
        client.WriteChar(sent);
        uint8_t echo[2];
        if (client.ReadBuffer(echo, 1, kEchoTimeoutMs) != 1 || echo[0] != sent) return false;
    }
    return true;
}

void UpdateDialog::DiscardInput(long ms) {
    // Reads at most kDiscardLimit bytes, waiting up to `ms`, and drops them, so what followed a
    // failed echo test does not reach the prompt search.
    std::vector<uint8_t> discarded(kDiscardLimit + 1);
    state_.link->client->ReadBuffer(discarded.data(), kDiscardLimit, ms);
}

// Tries each rate from fastest down, sending ESC and waiting for a prompt, with a dot per failed
// rate. After a prompt, "baud 3" is sent and the port moves to 9600: a boot loader banner then
// means an RQ2600 in load mode, else the prompt is sought again at 9600.
bool UpdateDialog::SearchPrompt() {
    Connection& link = *state_.link;
    bool found = false;
    for (long baud : kPromptBauds) {
        link.settings->SetBaud(baud);
        link.client->FlushInput(0);
        link.lineControl->Refresh();
        link.client->WriteChar(kEscape);
        if (WaitFor(*link.client, "\r\n>", 500, 50)) {
            found = true;
            break;
        }
        AppendStatusDot();
    }
    if (!found) return false;

    link.client->FlushInput(0);
    link.client->FlushOutput();
    link.lineControl->Refresh();
    link.client->WriteBuffer("baud 3\r", 7);
    // The command's echo is awaited at the rate where the prompt answered, before the port
    // changes.
    if (!WaitFor(*link.client, "baud 3", 1000, 50)) return false;

    link.settings->SetBaud(9600);
    if (WaitFor(*link.client, "Boot", 300, 1000)) {
        // The rest of the banner "Boot Loader V00.00-RQ2600 PGM": its
        // character 17 is the model's second digit.
        char banner[23] = {};
        int count = link.client->ReadBuffer(banner, 22, 500);
        // Index 17 exists only when at least 18 bytes came; the array's spare zero byte keeps it
        // terminated after 22.
        if (count < 18 || banner[17] != '2') return false;
        state_.loadModeConfirmed = 1;
        state_.bootLoaderFound = 1;
        ShowLoadModeConnection(kModelRq2600);
        return true;
    }
    // No banner: after flushing, ESC is sent again, so success means the command prompt now
    // answers at 9600.
    link.client->FlushInput(0);
    link.client->FlushOutput();
    link.lineControl->Refresh();
    link.client->WriteChar(kEscape);
    return WaitFor(*link.client, "\r\n>", 1000, 50) != 0;
}

// Used when no rate gave a prompt: breaks at 9600 until the system replies "9600" and a prompt,
// then sends a CR, waits through a quiet period and checks the prompt once more.
bool UpdateDialog::ForceBaudWithBreaks() {
    Connection& link = *state_.link;
    state_.loadModeConfirmed = 0;
    link.settings->SetBaud(9600);
    // The text starts over, but the window shows it only with the first dot.
    SetFieldQuietly(FIELD_STATUS, kStatusConnecting);
    bool answered = false;
    for (int attempt = 0; attempt < kBreakAttempts && !answered; ++attempt) {
        link.client->FlushInput(0);
        link.client->FlushOutput();
        link.lineControl->Refresh();
        link.lineControl->SetBreak(1);
        WaitSeconds(1);
        link.lineControl->SetBreak(0);
        answered = WaitFor(*link.client, "9600\r\n>", 300, 1000) != 0;
        if (!answered) AppendStatusDot();
    }
    if (!answered) return false;

    // The first CR's prompt is not checked; the quiet wait drains what follows, so the last CR's
    // prompt is read from a clean start.
    link.client->FlushInput(0);
    link.lineControl->Refresh();
    link.client->WriteChar(kCarriageReturn);
    WaitFor(*link.client, "\r\n>", 200, 2000);
    // A text that never comes: waits for 200 ms of silence (or 2000 characters).
    WaitFor(*link.client, "#$%^&", 200, 2000);
    link.client->WriteChar(kCarriageReturn);
    return WaitFor(*link.client, "\r\n>", 1000, 2000) != 0;
}

// Last resort once prompt search and breaks fail. Cancel ends the attempt with the port closed; OK
// runs echo tests, each after a short pause, while state_.echoRetries stays within
// kEchoRetryLimit, and both outcomes of that loop set it back to 0. Success means an RQ1600 in
// load mode.
void UpdateDialog::OperatorHelp() {
    if (window_.MessageBox(kTextOperatorHelp, MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL) {
        DropConnection();
        SetField(FIELD_STATUS, kStatusNotConnected);
        SetField(FIELD_SYSTEM_TYPE, "");
        SetField(FIELD_SYSTEM_VERSION, "");
        state_.connectFailed = 1;
        return;
    }
    state_.loadMode = 1;
    state_.linkOpen = 1;
    bool echoed = false;
    while (state_.echoRetries <= kEchoRetryLimit) {
        platform::Pause(kEchoRetryPauseMs);
        if (EchoTest()) {
            echoed = true;
            break;
        }
        ++state_.echoRetries;
    }
    if (!echoed) {
        window_.MessageBox(kTextEchoRetriesFailed, MB_OK | MB_ICONERROR);
        DropConnection();
        state_.echoRetries = 0;
        SetField(FIELD_STATUS, kStatusNotConnected);
        SetField(FIELD_SYSTEM_TYPE, kTypeUnknown);
        SetField(FIELD_SYSTEM_VERSION, kVersionUnknown);
        state_.connectFailed = 1;
        return;
    }
    state_.loadModeConfirmed = 1;
    SetField(FIELD_STATUS, kStatusConnectedLoadMode);
    SetField(FIELD_SYSTEM_TYPE, kTypeNotApplicable);
    SetField(FIELD_SYSTEM_VERSION, kVersionNotAvailable);
    state_.echoRetries = 0;
    state_.systemType = kModelRq1600;
    SetField(FIELD_SYSTEM_TYPE, state_.systemType);
}

// Sends "inform" and decodes what arrives within 3000 ms; a negative read result counts as no
// reply. An unsupported system or a model other than RQ1600 and RQ2600 ends with the port closed;
// an RQ2600 gets a warning but stays connected.
void UpdateDialog::ReadIdentity() {
    Connection& link = *state_.link;
    state_.loadMode = 0;
    link.client->FlushInput(0);
    link.client->FlushOutput();
    link.lineControl->Refresh();
    link.client->WriteBuffer("inform\r", 7);
    uint8_t reply[kIdentityReplyLength + 1] = {};
    int count = link.client->ReadBuffer(reply, kIdentityReplyLength, 3000);
    SystemIdentity identity = DecodeIdentityReply(reply, count > 0 ? static_cast<std::size_t>(count) : 0);
    state_.systemType = identity.model;
    SetFieldQuietly(FIELD_SYSTEM_VERSION, identity.version);

    if (identity.unsupported) {
        window_.MessageBox(kTextRq2600Unsupported, MB_OK | MB_ICONERROR);
        DropConnection();
        SetField(FIELD_STATUS, kStatusNotConnected);
        return;
    }
    if (identity.model == kModelRq2600) window_.MessageBox(kTextRq2600Backup, MB_OK | MB_ICONWARNING);
    if (identity.model != kModelRq1600 && identity.model != kModelRq2600) {
        window_.MessageBox(kTextConnectionFailed, MB_OK | MB_ICONERROR);
        SetField(FIELD_STATUS, kStatusNotConnected);
        SetField(FIELD_SYSTEM_TYPE, "");
        SetField(FIELD_SYSTEM_VERSION, "");
        DropConnection();
        return;
    }
    SetField(FIELD_SYSTEM_TYPE, state_.systemType);
    state_.linkOpen = 1;
    PushFields();
}

// A port in use or not opened ends the attempt at once. The port is set to 9600 8N1 and the boot
// image loaded for the echo test, then the checks run in order: echo test, prompt search, breaks,
// operator help; a prompt without a boot loader leads to ReadIdentity.
void UpdateDialog::ConnectToSystem() {
    state_.bootLoaderFound = 0;
    if (state_.linkOpen) DropConnection();
    state_.programmedThisSession = 0;
    WaitCursor cursor(window_);

    const std::string comName = platform::ComName(state_.portNumber);
    if (platform::ProbePort(comName) == platform::PortPresence::kInUse) {
        window_.MessageBox(WithExplanation(kTextPortInUse, platform::DiagnosePort(comName)), MB_OK | MB_ICONERROR);
        state_.connectFailed = 1;
        return;
    }

    state_.link.reset(new Connection(state_.portNumber));
    uint16_t errors = 0;
    // Only a port that did not open is refused: errors counted while it
    // opened (a system talking at another rate, a break) are what the
    // dialogue below is there to sort out.
    if (const int status = state_.link->client->GetLineErrors(errors); status != SUCCESS) {
        // The objects of a port that did not open hold nothing; they go at once.
        state_.link.reset();
        std::string cause = platform::DiagnosePort(comName);
        if (cause.empty()) cause = comName + ": " + StatusName(status) + " (" + std::to_string(status) + ")";
        window_.MessageBox(WithExplanation(kTextCannotInitPort, cause), MB_OK | MB_ICONERROR);
        SetField(FIELD_STATUS, kStatusNoComPort);
        state_.connectFailed = 1;
        return;
    }

    SetField(FIELD_STATUS, kStatusComPortInit);
    state_.link->settings->Set(9600, 'N', 8, 1);
    SetField(FIELD_SYSTEM_TYPE, "");
    SetField(FIELD_SYSTEM_VERSION, "");
    SetField(FIELD_STATUS, kStatusConnecting);

    if (!ReadBootImage(ImagePath("Rq16boot.bin"), state_.bootImage)) {
        window_.MessageBox(WithExplanation(kTextNoBootImage, ImageFolderExplanation(utilityFolder_)),
                           MB_OK | MB_ICONERROR);
        state_.fileError = 1;
        DropConnection();
        return;
    }

    SerialClient& client = *state_.link->client;
    client.FlushInput(0);
    client.FlushOutput();

    if (EchoTest()) {
        state_.echoRetries = 0;
        state_.linkOpen = 1;
        state_.loadMode = 1;
        ShowLoadModeConnection(kModelRq1600);
        return;
    }
    DiscardInput(kEchoTimeoutMs);

    // Short-circuit: the break sequence runs only when no rate gave a prompt.
    bool prompt = SearchPrompt() || ForceBaudWithBreaks();
    if (!prompt) {
        OperatorHelp();
        return;
    }
    // Only SearchPrompt's banner path sets this, and it has already shown the fields, so the link
    // is just marked open.
    if (state_.bootLoaderFound) {
        state_.linkOpen = 1;
        PushFields();
        return;
    }
    SetField(FIELD_STATUS, kStatusConnected);
    ReadIdentity();
}
