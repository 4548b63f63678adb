/*
 * Implements the dialog's setup, port probing, button pictures and exit handlers over the shared
 * UpdateState. Field texts live in fields_ under fieldsMutex_, so the download thread can change
 * them too. SetField stores a text and shows it at once; PushFields later copies every field to
 * the window. OnInitDialog must run first: it reads the configuration, fills portList with the
 * numbers of the ports found and picks portIndex, which OnPortChanged and OnOK then use. Unless a
 * transfer is running, both exit handlers store the configuration and wait for the download thread
 * before ending the dialog.
 */
#include "update/UpdateDialog.h"

#include <cstdio>

#include "update/Configuration.h"
#include "update/Messages.h"
#include "platform/PortDescription.h"
#include "platform/PortMap.h"

UpdateDialog::UpdateDialog(UpdateState& state, UpdateWindow& window, std::string utilityFolder)
    : state_(state), window_(window), utilityFolder_(std::move(utilityFolder)) {
    // The window sees this initial status only when PushFields runs.
    fields_[FieldIndex(FIELD_STATUS)] = kStatusNotConnected;
}

UpdateDialog::~UpdateDialog() { JoinDownload(); }

std::string UpdateDialog::ConfigurationPath() const { return ImagePath(kConfigurationFileName); }

std::string UpdateDialog::ImagePath(const char* name) const {
    // An empty folder gives the bare name, relative to the current directory. A folder with a
    // trailing slash gets no second one: "/opt/rq" and "/opt/rq/" both give "/opt/rq/RQFlash.cfg".
    if (utilityFolder_.empty() || utilityFolder_.back() == '/') return utilityFolder_ + name;
    return utilityFolder_ + "/" + name;
}

void UpdateDialog::SetField(FieldId field, const std::string& text) {
    SetFieldQuietly(field, text);
    window_.SetFieldText(field, text);
    window_.Repaint();
}

void UpdateDialog::SetFieldQuietly(FieldId field, const std::string& text) {
    std::lock_guard lock(fieldsMutex_);
    fields_[FieldIndex(field)] = text;
}

std::string UpdateDialog::Field(FieldId field) const {
    std::lock_guard lock(fieldsMutex_);
    // Returns a copy under the lock, because the download thread may change the text at the same
    // time.
    return fields_[FieldIndex(field)];
}

void UpdateDialog::PushFields() {
    for (FieldId field : kAllFields) window_.SetFieldText(field, Field(field));
    window_.SetPortSelection(state_.portIndex);
}

bool UpdateDialog::ReadWindow() {
    // No selection (a configured port that was not found) keeps the index,
    // which then points past the found ports at an entry holding 0.
    int selection = window_.PortSelection();
    // A selection of -1 or one out of range keeps the previous portIndex.
    if (selection >= 0 && selection < kPortCount) state_.portIndex = selection;
    for (FieldId field : kAllFields) {
        int limit = FieldMaxLength(field);
        // Compares byte lengths, and stops at the first field over its limit, so only one warning
        // is shown.
        if (static_cast<int>(Field(field).size()) > limit) {
            char text[64];
            std::snprintf(text, sizeof text, kTextFieldTooLong, limit);
            window_.MessageBox(text, MB_OK | MB_ICONWARNING);
            return false;
        }
    }
    return true;
}

void UpdateDialog::SetPictures(PictureId connect, PictureId read, PictureId start, PictureId exit) {
    window_.SetPicture(BUTTON_CONNECT, connect);
    window_.SetPicture(BUTTON_READ, read);
    window_.SetPicture(BUTTON_START, start);
    window_.SetPicture(BUTTON_EXIT, exit);
}

void UpdateDialog::EnableAllButtons() {
    for (ButtonId button : kAllButtons) window_.EnableButton(button);
}

void UpdateDialog::ShowButtons() {
    const UpdateState& s = state_;
    bool connected = s.connectedOk != 0;
    bool file = s.fileOk != 0;
    bool started = s.downloadStarted != 0;
    bool link = s.linkOpen != 0;
    // initialLook, or nothing done yet: only Connect and Exit are lit. Exactly one of connected or
    // file, with no download started: Read is lit too. Open link with a file, or connected with a
    // download started: Start is lit as well. Any other combination, such as a file and a started
    // download with no connection and no link, leaves the pictures as they were.
    if (s.initialLook || (!connected && !file && !started)) {
        SetPictures(PICTURE_CONNECT, PICTURE_READ_GREY, PICTURE_START_GREY, PICTURE_EXIT);
    } else if ((connected && !file && !started) || (file && !connected && !started)) {
        SetPictures(PICTURE_CONNECT, PICTURE_READ, PICTURE_START_GREY, PICTURE_EXIT);
    } else if (link && (file || (connected && started))) {
        SetPictures(PICTURE_CONNECT, PICTURE_READ, PICTURE_START, PICTURE_EXIT);
    } else if (connected && file && !link) {
        SetPictures(PICTURE_CONNECT, PICTURE_READ, PICTURE_START_GREY, PICTURE_EXIT);
    }
}

int UpdateDialog::ProbePort(int n, int count) {
    std::string name = platform::ComName(n);
    platform::PortPresence presence = platform::ProbePort(name);
    // Absent ports do not advance count, so the ports found fill list positions 0..count-1 with no
    // gaps.
    if (presence == platform::PortPresence::kAbsent) return count;
    // The device in words ("USB serial adapter (/dev/ttyUSB0)", "simulated
    // system"); a port the operator may not open is listed too, with the
    // reason beside its device, so that the permission problem is seen
    // rather than the port silently missing.
    const std::string target = platform::ResolvePortName(name);
    std::string device = platform::DescribeTarget(target);
    // The device path is added only when the resolved name is absolute.
    if (!target.empty() && target.front() == '/') device += " (" + target + ")";
    if (presence != platform::PortPresence::kAvailable) {
        device += " (" + platform::DescribePresence(presence) + ")";
    }
    window_.InsertPort(count, name, device);
    // portList maps a list position to its port number n. With COM1 absent and COM2 present, for
    // example, portList[0] is 1.
    state_.portList[count] = n;
    return count + 1;
}

void UpdateDialog::OnInitDialog() {
    SetPictures(PICTURE_CONNECT, PICTURE_READ_GREY, PICTURE_START_GREY, PICTURE_EXIT);
    // initialLook makes ShowButtons take its first branch, whatever the other flags hold.
    state_.initialLook = 1;
    ShowButtons();

    Configuration configuration = ReadConfiguration(ConfigurationPath());
    state_.portNumber = configuration.portNumber;
    state_.lastDirectory = configuration.lastDirectory;

    // Positions past the found ports keep 0, which is also the number of the first port.
    state_.portList.fill(0);
    int count = 0;
    for (int n = 0; n < kPortCount; ++n) count = ProbePort(n, count);

    state_.portIndex = 0;
    // Picks the list position of the configured port, or 0 if it is not found. A configured port 0
    // that is absent still matches the first zero entry past the found ports: with two ports
    // found, portIndex becomes 2.
    for (int i = 0; i < kPortCount; ++i) {
        if (state_.portList[i] == state_.portNumber) {
            state_.portIndex = i;
            break;
        }
    }

    window_.AddAboutCommand(kTextAboutCommand);
    window_.SetProgress(0);
    // A step of 2 per StepProgress call.
    window_.SetProgressStep(2);
    PushFields();
}

void UpdateDialog::OnPortChanged() {
    int selection = window_.PortSelection();
    if (selection >= 0 && selection < kPortCount) state_.portIndex = selection;
    // portNumber follows whatever entry portIndex names, which is 0 when it points past the found
    // ports.
    state_.portNumber = state_.portList[state_.portIndex];
    window_.Repaint();
}

void UpdateDialog::StoreConfiguration() {
    WriteConfiguration(ConfigurationPath(), Configuration{state_.portNumber, state_.lastDirectory});
}

void UpdateDialog::OnOK() {
    // While a transfer runs, Exit is ignored without a word, whereas OnCancel shows a warning.
    if (state_.transferState == TRANSFER_RUNNING) return;
    if (state_.linkOpen) DropConnection();
    // The port in the list is stored even if the field check below fails and the dialog stays
    // open.
    state_.portNumber = state_.portList[state_.portIndex];
    StoreConfiguration();
    if (!ReadWindow()) return;
    // Waits for the download thread before the dialog ends, so no thread outlives the dialog.
    JoinDownload();
    window_.EndDialog(IDOK);
}

void UpdateDialog::OnCancel() {
    if (state_.transferState == TRANSFER_RUNNING) {
        window_.MessageBox(kTextTransferInProgress, MB_OK | MB_ICONWARNING);
        return;
    }
    if (state_.linkOpen) DropConnection();
    StoreConfiguration();
    // Waits for the download thread here as well, before ending with IDCANCEL.
    JoinDownload();
    window_.EndDialog(IDCANCEL);
}

void UpdateDialog::OnAbout() { window_.ShowAbout(AboutBox{kTextAboutCaption, kTextAboutLine}); }
