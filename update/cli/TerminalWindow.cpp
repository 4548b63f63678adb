/*
 * Plays the update dialog's operator and serves as its window on a terminal. RunModal drives the
 * dialog in order: init, port, Connect, Read, an optional confirmation, Start, the wait for the
 * download, then OK or Cancel. The dialog calls back into the window methods. These keep the
 * fields, port list, selection and progress under mutex_ and print each change through PrintLine,
 * and every caller holds that lock. Questions are answered by the command-line policy or read from
 * the input with the lock released. Stop requests arrive as atomic flags and are acted on only
 * while RunModal runs Start or WaitForDownload polls.
 */
#include "update/cli/TerminalWindow.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iostream>

#include "update/Messages.h"
#include "update/UpdateDialog.h"
#include "platform/Clock.h"
#include "platform/PortMap.h"

namespace {

constexpr int kBarWidth = 40;
// How often the wait for the download looks for a stop request.
constexpr uint32_t kStopPollMs = 50;

// Lowercases byte by byte. Each char goes through unsigned char because std::tolower is undefined
// for negative values other than EOF.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Gives realpath's name when the file exists, or the path itself when it starts with '/'.
// Otherwise the working folder is joined to it, so "u.bin" in /tmp gives "/tmp/u.bin". If the
// working folder cannot be read, `path` comes back unchanged.
std::string AbsolutePath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) return resolved;
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + "/" + path;
}

}  // namespace

// The bar is drawn in place only when asked for and the output is a terminal. Questions go to a
// person only under the ask policy with a terminal on standard input, so ConfirmStart passes at
// once otherwise.
TerminalWindow::TerminalWindow(const CliOptions& options, std::string portName, std::FILE* out,
                               std::istream& in)
    : options_(options),
      portName_(std::move(portName)),
      out_(out),
      in_(in),
      terminal_(options.progressBar && isatty(fileno(out)) != 0),
      interactive_(options.answers == AnswerPolicy::kAsk && isatty(STDIN_FILENO) != 0) {}

// Callers hold mutex_. A bar drawn with '\r' has no newline of its own, so one is written first,
// or the text would run onto the bar's line.
void TerminalWindow::PrintLine(const std::string& text) {
    if (barDrawn_) {
        std::fputc('\n', out_);
        barDrawn_ = false;
    }
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void TerminalWindow::ShowProgress() {
    // A question waiting for its answer keeps the line; the bar comes back after.
    if (asking_) return;
    if (terminal_) {
        // At 37 % the bar holds 37*40/100 = 14 '#' and 26 '.'.
        int filled = progress_ * kBarWidth / 100;
        std::fprintf(out_, "\rProgress [%s%s] %3d%%", std::string(filled, '#').c_str(),
                     std::string(kBarWidth - filled, '.').c_str(), progress_);
        std::fflush(out_);
        barDrawn_ = true;
    } else if (shownProgress_ < 0 || progress_ / 10 != shownProgress_ / 10) {
        PrintLine("Progress: " + std::to_string(progress_) + "%");
    }
    shownProgress_ = progress_;
}

bool TerminalWindow::SelectPort(UpdateDialog& dialog) {
    if (portName_.empty()) return true;
    int index = -1;
    {
        std::lock_guard lock(mutex_);
        // There is no break, so when a name is listed twice the last entry is chosen.
        for (int i = 0; i < static_cast<int>(ports_.size()); ++i) {
            if (ports_[i] == portName_) index = i;
        }
        if (index < 0) {
            PrintLine(portName_ + " was not found among the serial ports (see --list-ports).");
            return false;
        }
        selection_ = index;
        portSelected_ = true;
        PrintLine("PC Port: " + ports_[index] + " (" + devices_[index] + ")");
    }
    // Called after the lock is released, because mutex_ is not recursive and window methods such
    // as PortSelection take it.
    dialog.OnPortChanged();
    return true;
}

void TerminalWindow::ReportRememberedPort(UpdateDialog& dialog) {
    // Without a configuration file no port was remembered.
    if (access(dialog.ConfigurationPath().c_str(), F_OK) != 0) return;
    const UpdateState& state = dialog.State();
    {
        std::lock_guard lock(mutex_);
        // Nothing is told while the remembered port number is still in the dialog's port list.
        // Otherwise the message names it and the port now shown, or no port.
        for (std::size_t i = 0; i < ports_.size(); ++i) {
            if (state.portList[i] == state.portNumber) return;
        }
        PrintLine(
            RememberedPortGoneText(platform::ComName(state.portNumber), selection_ >= 0 ? ports_[selection_] : ""));
        if (selection_ < 0) return;
    }
    // The port shown is the one used, as when the operator picks it.
    dialog.OnPortChanged();
}

bool TerminalWindow::ConfirmStart() {
    if (!interactive_) return true;
    {
        std::lock_guard lock(mutex_);
        PrintLine(">> Start the update now? The system's software is replaced, and the system cannot operate "
                  "until the update completes.");
    }
    // Ask takes the lock itself and reads without it, so it is called outside the block above.
    if (Ask(MB_YESNO) == IDYES) return true;
    std::lock_guard lock(mutex_);
    PrintLine("Update not started.");
    return false;
}

void TerminalWindow::WaitForDownload(UpdateDialog& dialog) {
    waitingForDownload_ = true;
    // Polls every kStopPollMs while the dialog reports the download running. JoinDownload follows
    // only once it has stopped.
    while (dialog.DownloadRunning()) {
        // Until the transfer reports its first progress, Start's click guard
        // drops a Stop click: a stop request waits for it.
        if (dialog.State().startClicks == 0 && stopRequested_.exchange(false)) {
            // Unattended, a stop request (Ctrl-C, SIGTERM) is the answer to
            // the abort question; interactively the question is asked.
            confirmAbort_ = options_.answers != AnswerPolicy::kAsk;
            // OnStart acts as the Stop click. With confirmAbort_ set, MessageBox answers the abort
            // question Yes, and the flag is cleared at once so later questions follow the policy.
            dialog.OnStart();
            confirmAbort_ = false;
        }
        platform::Pause(kStopPollMs);
    }
    waitingForDownload_ = false;
    dialog.JoinDownload();
}

int TerminalWindow::RunModal(UpdateDialog& dialog) {
    // The dialog is initialised before any port is reported or selected. Read follows only an open
    // link, and Start follows only a usable file, a still-open link and a confirmation.
    dialog.OnInitDialog();
    const UpdateState& state = dialog.State();
    if (portName_.empty()) ReportRememberedPort(dialog);
    if (SelectPort(dialog)) {
        dialog.OnConnect();
        if (state.linkOpen) {
            dialog.OnRead();
            if (state.fileOk && state.linkOpen && ConfirmStart()) {
                // While starting_ is set, RequestStop accepts a request, from here until the wait
                // ends.
                starting_ = true;
                dialog.OnStart();
                // A stop asked for while Start prepared the transfer is
                // acted on once the transfer runs; a Start that failed
                // leaves nothing to stop.
                if (!dialog.DownloadRunning() && stopRequested_.exchange(false)) {
                    std::lock_guard lock(mutex_);
                    PrintLine("Stopped: the transfer had not started.");
                }
                WaitForDownload(dialog);
                starting_ = false;
            }
        }
    }
    // OK is pressed in every case. When that did not end the dialog (endResult_ still 0), Cancel
    // is pressed too.
    dialog.OnOK();
    if (endResult_ == 0) dialog.OnCancel();
    succeeded_ = state.downloadSucceeded != 0;
    {
        std::lock_guard lock(mutex_);
        PrintLine(succeeded_ ? "Update completed." : "Update not completed.");
    }
    return endResult_;
}

void TerminalWindow::EndDialog(int result) {
    std::lock_guard lock(mutex_);
    endResult_ = result;
}

int TerminalWindow::Ask(int type) {
    // Only the button bits of `type` choose the prompt; any other button set is asked as OK or
    // Cancel.
    bool yesNo = (type & kMessageBoxButtons) == MB_YESNO;
    const char* prompt = yesNo ? "Yes or No? [y/n] " : "OK or Cancel? [o/c] ";
    // Repeats until a recognised answer comes. Case is ignored, so "YES" and "y" both give IDYES,
    // while "maybe" prints the prompt again.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (barDrawn_) {
                std::fputc('\n', out_);
                barDrawn_ = false;
            }
            std::fputs(prompt, out_);
            std::fflush(out_);
            // While asking_ is set, ShowProgress does not draw over the prompt as the answer is
            // typed.
            asking_ = true;
        }
        // Read without the lock: the download goes on while a question waits.
        std::string answer;
        bool answered = static_cast<bool>(std::getline(in_, answer));
        {
            std::lock_guard lock(mutex_);
            asking_ = false;
            if (!answered) {
                PrintLine(yesNo ? "(no answer: No)" : "(no answer: Cancel)");
                return yesNo ? IDNO : IDCANCEL;
            }
        }
        answer = Lower(answer);
        if (yesNo && (answer == "y" || answer == "yes")) return IDYES;
        if (yesNo && (answer == "n" || answer == "no")) return IDNO;
        if (!yesNo && (answer == "o" || answer == "ok")) return IDOK;
        if (!yesNo && (answer == "c" || answer == "cancel")) return IDCANCEL;
    }
}

int TerminalWindow::MessageBox(const std::string& text, int type) {
    bool yesNo = (type & kMessageBoxButtons) == MB_YESNO;
    {
        std::lock_guard lock(mutex_);
        PrintLine(">> " + text);
        // A message with only an OK button needs no answer and is never asked.
        if ((type & kMessageBoxButtons) == MB_OK) return IDOK;
        if (yesNo && confirmAbort_) {
            PrintLine("(stop requested: Yes)");
            return IDYES;
        }
        switch (options_.answers) {
            case AnswerPolicy::kYes:
                PrintLine(yesNo ? "(answered Yes)" : "(answered OK)");
                return yesNo ? IDYES : IDOK;
            case AnswerPolicy::kNo:
                PrintLine(yesNo ? "(answered No)" : "(answered Cancel)");
                return yesNo ? IDNO : IDCANCEL;
            case AnswerPolicy::kAsk: break;
        }
    }
    return Ask(type);
}

void TerminalWindow::WithdrawQuestion() {}

void TerminalWindow::SetFieldText(FieldId field, const std::string& text) {
    std::lock_guard lock(mutex_);
    int index = FieldIndex(field);
    // An unknown field is ignored, and the same text set again prints nothing, so only changes
    // appear.
    if (index < 0 || fields_[index] == text) return;
    fields_[index] = text;
    PrintLine(std::string(FieldLabel(field)) + ": " + text);
}

void TerminalWindow::Repaint() {
    std::lock_guard lock(mutex_);
    std::fflush(out_);
}

void TerminalWindow::InsertPort(int position, const std::string& name, const std::string& device) {
    std::lock_guard lock(mutex_);
    // An out-of-range position is clamped: -1 inserts at the front, and anything past the end
    // appends. ports_ and devices_ stay index-aligned.
    position = std::clamp(position, 0, static_cast<int>(ports_.size()));
    ports_.insert(ports_.begin() + position, name);
    devices_.insert(devices_.begin() + position, device);
}

void TerminalWindow::SetPortSelection(int index) {
    std::lock_guard lock(mutex_);
    // Any index outside the list means no selection (-1). An unchanged selection prints nothing.
    int selection = index >= 0 && index < static_cast<int>(ports_.size()) ? index : -1;
    if (selection == selection_) return;
    selection_ = selection;
    // A port named on the command line is shown once it is selected, not the
    // configured one it replaces.
    if (selection_ >= 0 && (portName_.empty() || portSelected_)) {
        PrintLine("PC Port: " + ports_[selection_] + " (" + devices_[selection_] + ")");
    }
}

int TerminalWindow::PortSelection() {
    std::lock_guard lock(mutex_);
    return selection_;
}

void TerminalWindow::SetPicture(ButtonId button, PictureId picture) {
    if (!options_.verbose) return;
    std::lock_guard lock(mutex_);
    PrintLine(std::string("Button ") + ButtonLabel(button) + ": " + PictureLabel(picture));
}

void TerminalWindow::EnableButton(ButtonId) {}

void TerminalWindow::FocusButton(ButtonId) {}

void TerminalWindow::SetProgressStep(int step) {
    std::lock_guard lock(mutex_);
    progressStep_ = step;
}

void TerminalWindow::SetProgress(int position) {
    std::lock_guard lock(mutex_);
    // Clamped to 0–100, so the bar never holds more than kBarWidth marks.
    progress_ = std::clamp(position, 0, 100);
    ShowProgress();
}

void TerminalWindow::StepProgress() {
    std::lock_guard lock(mutex_);
    // Capped at 100: with the default step of 10, 95 becomes 100, not 105.
    progress_ = std::min(progress_ + progressStep_, 100);
    ShowProgress();
}

bool TerminalWindow::ChooseFile(const FileChoice& choice, std::string& path) {
    std::lock_guard lock(mutex_);
    // The file from the command line wins. It is asked for only under the ask policy, and end of
    // input counts as no file.
    std::string file = options_.file;
    if (file.empty() && options_.answers == AnswerPolicy::kAsk) {
        std::fprintf(out_, "%s, e.g. %s: ", choice.filterDescription.c_str(), choice.initialName.c_str());
        std::fflush(out_);
        if (!std::getline(in_, file)) file.clear();
    }
    if (file.empty()) {
        PrintLine("No update file chosen.");
        return false;
    }
    path = AbsolutePath(file);
    // The folder is everything before the last '/'. For "/u.bin" it is empty, so "/" is entered
    // instead.
    std::string folder = path.substr(0, path.rfind('/'));
    if (chdir(folder.empty() ? "/" : folder.c_str()) != 0) {
        PrintLine("Cannot enter the folder of " + path + ".");
        return false;
    }
    return true;
}

void TerminalWindow::BeginWaitCursor() {}

void TerminalWindow::EndWaitCursor() {}

void TerminalWindow::AddAboutCommand(const std::string&) {}

void TerminalWindow::ShowAbout(const AboutBox& about) {
    std::lock_guard lock(mutex_);
    PrintLine(about.line);
}
