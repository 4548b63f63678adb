// The update utility's window on a terminal: the fields print as lines when
// they change, the progress bar is redrawn in place (or printed as lines when
// the output is no terminal), message boxes print their text and questions
// are answered on the terminal or by the policy given on the command line.
// RunModal plays the operator: Connect, Read, Start, wait, Exit.
#pragma once

#include <atomic>
#include <cstdio>
#include <istream>
#include <mutex>
#include <string>
#include <vector>

#include "update/UpdateWindow.h"
#include "update/cli/CliOptions.h"

class TerminalWindow final : public UpdateWindow {
public:
    // `portName`: the COM name to select ("COM3"), empty for the configured
    // port. `file`: the update file, empty to ask for it. Output goes to
    // `out`, answers come from `in`.
    TerminalWindow(const CliOptions& options, std::string portName, std::FILE* out, std::istream& in);

    // True once the system reported the download complete (after RunModal).
    bool Succeeded() const { return succeeded_; }

    // Asks the running download to stop, as the Stop button does; safe from
    // a signal handler (RunModal acts on it). From Start on, before the
    // transfer runs, the request is kept until it does (or until Start has
    // failed). False when no download is starting or running, so that the
    // caller can end the program instead.
    bool RequestStop() {
        if (!starting_ && !waitingForDownload_) return false;
        stopRequested_ = true;
        return true;
    }

    // True while the running transfer is watched for stop requests (they
    // are acted on at once); safe from a signal handler.
    bool TransferWatched() const { return waitingForDownload_; }

    int RunModal(UpdateDialog& dialog) override;
    void EndDialog(int result) override;
    int MessageBox(const std::string& text, int type) override;
    void WithdrawQuestion() override;
    void SetFieldText(FieldId field, const std::string& text) override;
    void Repaint() override;
    void InsertPort(int position, const std::string& name, const std::string& device) override;
    void SetPortSelection(int index) override;
    int PortSelection() override;
    void SetPicture(ButtonId button, PictureId picture) override;
    void EnableButton(ButtonId button) override;
    void FocusButton(ButtonId button) override;
    void SetProgressStep(int step) override;
    void SetProgress(int position) override;
    void StepProgress() override;
    bool ChooseFile(const FileChoice& choice, std::string& path) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void AddAboutCommand(const std::string& label) override;
    void ShowAbout(const AboutBox& about) override;

private:
    // Prints `text` as its own line(s), after ending a bar drawn in place.
    void PrintLine(const std::string& text);
    void ShowProgress();
    // Asks on the terminal until an answer of `type` comes; end of input
    // answers Cancel / No.
    int Ask(int type);
    bool SelectPort(UpdateDialog& dialog);
    // Tells when the port of the last run is no longer among the ports, and
    // makes the port shown instead the one used.
    void ReportRememberedPort(UpdateDialog& dialog);
    // Interactively, asks before Start, which replaces the system's software.
    bool ConfirmStart();
    void WaitForDownload(UpdateDialog& dialog);

    const CliOptions options_;
    const std::string portName_;
    std::FILE* const out_;
    std::istream& in_;
    const bool terminal_;
    const bool interactive_;  // questions are asked of a person at a terminal

    std::mutex mutex_;
    std::string fields_[6];
    std::vector<std::string> ports_;
    std::vector<std::string> devices_;
    int selection_ = -1;
    bool portSelected_ = false;  // the port named on the command line is selected
    int progress_ = 0;
    int progressStep_ = 10;
    int shownProgress_ = -1;
    bool barDrawn_ = false;
    bool asking_ = false;  // a question waits for its answer on the terminal
    std::string pictures_;
    int endResult_ = 0;
    std::atomic<bool> succeeded_{false};
    std::atomic<bool> starting_{false};
    std::atomic<bool> waitingForDownload_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> confirmAbort_{false};
};
