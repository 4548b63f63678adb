// A window without a screen, for tests of the update logic: it answers each
// message box and each open-file dialog from a script and records every call
// the logic makes, in order, as one short line ("Status=CONNECTING.",
// "picture Start=134", "box yesno warning: <text> -> no", ...). Safe to use
// from the window's thread and the download thread at once.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "update/UpdateWindow.h"

class ScriptedWindow final : public UpdateWindow {
public:
    // Called with each message box's text and type before it is answered; a
    // non-zero result answers the box instead of the queued answers.
    using BoxHandler = std::function<int(const std::string& text, int type)>;

    // Queues the answer (IDOK, IDCANCEL, IDYES, IDNO) for the next OK/Cancel
    // or Yes/No box; an OK box answers IDOK without taking one. A question
    // with no queued answer gets IDCANCEL or IDNO, and its line is marked
    // "(unscripted)".
    void Answer(int answer);
    void SetBoxHandler(BoxHandler handler);

    // Queues the full path the next open-file dialog chooses; an empty path
    // cancels that dialog. The chosen file's folder becomes the current
    // directory, as with the real dialog. With nothing queued the dialog is
    // cancelled.
    void Choose(const std::string& path);

    // Selects port-list entry `index` as the operator would (the logic still
    // learns of it only through OnPortChanged or a read-back).
    void SelectPort(int index);

    // Every call so far, one line each, in order.
    std::vector<std::string> Events() const;
    // The texts of the message boxes shown so far, in order.
    std::vector<std::string> Messages() const;
    // The lines of Events() that start with `prefix`.
    std::vector<std::string> EventsStartingWith(const std::string& prefix) const;
    // Forgets the recorded lines (the window's state stays).
    void ClearEvents();

    // What the window shows now.
    std::string FieldText(FieldId field) const;
    int Picture(ButtonId button) const;
    int Progress() const;
    int PortSelection() override;
    std::vector<std::string> PortNames() const;
    int EndResult() const;  // 0 while the dialog has not been ended
    int WaitCursorDepth() const;

    // UpdateWindow.
    int RunModal(UpdateDialog& dialog) override;
    void EndDialog(int result) override;
    int MessageBox(const std::string& text, int type) override;
    void WithdrawQuestion() override;
    void SetFieldText(FieldId field, const std::string& text) override;
    void Repaint() override;
    void InsertPort(int position, const std::string& name, const std::string& device) override;
    void SetPortSelection(int index) override;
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
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::string> messages_;
    std::vector<int> answers_;
    std::vector<std::string> choices_;
    BoxHandler boxHandler_;
    std::map<int, std::string> fields_;
    std::map<int, int> pictures_;
    std::vector<std::string> ports_;
    int selection_ = -1;
    int progress_ = 0;
    int progressStep_ = 10;
    int waitCursor_ = 0;
    int endResult_ = 0;
};
