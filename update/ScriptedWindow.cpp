/*
 * Implements a screenless UpdateWindow: every call takes the one mutex_, updates the member that
 * mirrors what a screen would show, and appends one line to events_. Message boxes and open-file
 * dialogs take their answers from FIFO queues filled by Answer and Choose. RunModal only calls the
 * dialog's OnInitDialog and returns, so a test drives the other handlers itself afterwards and
 * reads the outcome back through the accessors. MessageBox calls the optional box handler without
 * holding the lock, so the handler may call the window's own methods.
 */
#include "update/ScriptedWindow.h"

#include <unistd.h>

#include <algorithm>

#include "update/UpdateDialog.h"

namespace {

// Keeps only the button bits of the box type for the event line; any button combination other than
// the three named ones shows "?".
const char* BoxTypeName(int type) {
    switch (type & kMessageBoxButtons) {
        case MB_OK: return "ok";
        case MB_OKCANCEL: return "okcancel";
        case MB_YESNO: return "yesno";
        default: return "?";
    }
}

// Each icon name starts with a space so that a box without an icon adds nothing to the line;
// MB_OKCANCEL | MB_ICONWARNING, for example, gives " warning".
const char* IconName(int type) {
    switch (type & kMessageBoxIcon) {
        case 0: return "";
        case MB_ICONERROR: return " error";
        case MB_ICONWARNING: return " warning";
        case MB_ICONINFORMATION: return " information";
        default: return " ?";
    }
}

// Names an answer for the "box" and "end" lines; 0 and any other unknown code give "?".
const char* AnswerName(int answer) {
    switch (answer) {
        case IDOK: return "ok";
        case IDCANCEL: return "cancel";
        case IDYES: return "yes";
        case IDNO: return "no";
        default: return "?";
    }
}

// The answer to a question with nothing queued is the refusing button: IDCANCEL or IDNO. OK boxes
// and unknown button types get IDOK.
int DefaultAnswer(int type) {
    switch (type & kMessageBoxButtons) {
        case MB_OKCANCEL: return IDCANCEL;
        case MB_YESNO: return IDNO;
        default: return IDOK;
    }
}

}  // namespace

void ScriptedWindow::Answer(int answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

void ScriptedWindow::SetBoxHandler(BoxHandler handler) {
    std::lock_guard lock(mutex_);
    boxHandler_ = std::move(handler);
}

void ScriptedWindow::Choose(const std::string& path) {
    std::lock_guard lock(mutex_);
    choices_.push_back(path);
}

void ScriptedWindow::SelectPort(int index) {
    std::lock_guard lock(mutex_);
    // An index past the list stores -1 (no selection), but a negative index is stored as given.
    // SetPortSelection, by contrast, maps both cases to -1.
    selection_ = index < static_cast<int>(ports_.size()) ? index : -1;
}

std::vector<std::string> ScriptedWindow::Events() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller can go through it while another thread
    // keeps recording.
    return events_;
}

std::vector<std::string> ScriptedWindow::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> ScriptedWindow::EventsStartingWith(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& line : events_) {
        // Compares only the first prefix.size() characters: a line shorter than the prefix never
        // matches, and an empty prefix matches every line.
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    }
    return found;
}

void ScriptedWindow::ClearEvents() {
    std::lock_guard lock(mutex_);
    // Only the two logs are cleared; queued answers, queued choices and the shown state are kept.
    events_.clear();
    messages_.clear();
}

std::string ScriptedWindow::FieldText(FieldId field) const {
    std::lock_guard lock(mutex_);
    auto it = fields_.find(field);
    // A field that was never set reads as empty text.
    return it == fields_.end() ? std::string() : it->second;
}

int ScriptedWindow::Picture(ButtonId button) const {
    std::lock_guard lock(mutex_);
    auto it = pictures_.find(button);
    // A button with no picture set reads as 0.
    return it == pictures_.end() ? 0 : it->second;
}

int ScriptedWindow::Progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

int ScriptedWindow::PortSelection() {
    std::lock_guard lock(mutex_);
    return selection_;
}

std::vector<std::string> ScriptedWindow::PortNames() const {
    std::lock_guard lock(mutex_);
    return ports_;
}

int ScriptedWindow::EndResult() const {
    std::lock_guard lock(mutex_);
    return endResult_;
}

int ScriptedWindow::WaitCursorDepth() const {
    std::lock_guard lock(mutex_);
    return waitCursor_;
}

int ScriptedWindow::RunModal(UpdateDialog& dialog) {
    // EndResult is still 0 here unless OnInitDialog itself ended the dialog.
    dialog.OnInitDialog();
    return EndResult();
}

void ScriptedWindow::EndDialog(int result) {
    std::lock_guard lock(mutex_);
    endResult_ = result;
    events_.push_back("end " + std::string(AnswerName(result)));
}

int ScriptedWindow::MessageBox(const std::string& text, int type) {
    BoxHandler handler;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied under the lock and called after the lock is released, so a handler
        // that calls back into the window cannot deadlock on mutex_.
        handler = boxHandler_;
    }
    int answer = handler ? handler(text, type) : 0;
    std::lock_guard lock(mutex_);
    bool scripted = true;
    // Precedence of answers: a non-zero handler result comes first; an OK box then answers IDOK
    // without using the queue; next comes the queue's front; last comes the default, which is
    // marked unscripted.
    if (answer == 0) {
        if ((type & kMessageBoxButtons) == MB_OK) {
            answer = IDOK;
        } else if (!answers_.empty()) {
            answer = answers_.front();
            answers_.erase(answers_.begin());
        } else {
            answer = DefaultAnswer(type);
            scripted = false;
        }
    }
    messages_.push_back(text);
    // For example, "box okcancel warning: <text> -> cancel (unscripted)".
    events_.push_back(std::string("box ") + BoxTypeName(type) + IconName(type) + ": " + text + " -> " +
                      AnswerName(answer) + (scripted ? "" : " (unscripted)"));
    return answer;
}

void ScriptedWindow::WithdrawQuestion() {
    std::lock_guard lock(mutex_);
    events_.push_back("withdraw question");
}

void ScriptedWindow::SetFieldText(FieldId field, const std::string& text) {
    std::lock_guard lock(mutex_);
    fields_[field] = text;
    events_.push_back(std::string(FieldLabel(field)) + "=" + text);
}

// Records nothing, so repaints do not show in Events().
void ScriptedWindow::Repaint() {}

void ScriptedWindow::InsertPort(int position, const std::string& name, const std::string& device) {
    std::lock_guard lock(mutex_);
    // Out-of-range positions are clamped to 0..size. Inserting at 5 into a list of two names puts
    // the name at 2, and the event line shows that 2.
    position = std::clamp(position, 0, static_cast<int>(ports_.size()));
    ports_.insert(ports_.begin() + position, name);
    events_.push_back("port " + std::to_string(position) + " " + name + " " + device);
}

void ScriptedWindow::SetPortSelection(int index) {
    std::lock_guard lock(mutex_);
    // The event line records the stored value, so an out-of-range request is logged as "select
    // -1".
    selection_ = index >= 0 && index < static_cast<int>(ports_.size()) ? index : -1;
    events_.push_back("select " + std::to_string(selection_));
}

void ScriptedWindow::SetPicture(ButtonId button, PictureId picture) {
    std::lock_guard lock(mutex_);
    pictures_[button] = picture;
    events_.push_back(std::string("picture ") + ButtonLabel(button) + "=" + std::to_string(picture));
}

// Records nothing; button state is visible here only through the pictures.
void ScriptedWindow::EnableButton(ButtonId) {}

void ScriptedWindow::FocusButton(ButtonId button) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::string("focus ") + ButtonLabel(button));
}

void ScriptedWindow::SetProgressStep(int step) {
    std::lock_guard lock(mutex_);
    // The step is used only by StepProgress; it starts at 10.
    progressStep_ = step;
}

void ScriptedWindow::SetProgress(int position) {
    std::lock_guard lock(mutex_);
    // SetProgress(130) shows 100, and SetProgress(-5) shows 0.
    progress_ = std::clamp(position, 0, 100);
    events_.push_back("progress=" + std::to_string(progress_));
}

void ScriptedWindow::StepProgress() {
    std::lock_guard lock(mutex_);
    // A full bar wraps to the start, as the Windows progress bar does.
    progress_ += progressStep_;
    // With step 2, a bar at 98 goes to 100 and stays there; the next step gives 102, which wraps
    // to 0.
    if (progress_ > 100) progress_ = 0;
    events_.push_back("step " + std::to_string(progress_));
}

bool ScriptedWindow::ChooseFile(const FileChoice& choice, std::string& path) {
    std::lock_guard lock(mutex_);
    std::string chosen;
    if (!choices_.empty()) {
        chosen = choices_.front();
        choices_.erase(choices_.begin());
    }
    // An empty queue and a queued empty path both cancel the dialog and log "cancel".
    events_.push_back("choose " + choice.initialName + " -> " + (chosen.empty() ? "cancel" : chosen));
    if (chosen.empty()) return false;
    std::string::size_type slash = chosen.rfind('/');
    if (slash != std::string::npos) {
        // A file directly under the root keeps "/" as its folder. A path without a slash leaves
        // the current directory unchanged. If chdir fails, the dialog reports a cancel even though
        // the queued choice was used and logged.
        std::string folder = slash == 0 ? "/" : chosen.substr(0, slash);
        if (chdir(folder.c_str()) != 0) return false;
    }
    path = chosen;
    return true;
}

void ScriptedWindow::BeginWaitCursor() {
    std::lock_guard lock(mutex_);
    ++waitCursor_;
}

void ScriptedWindow::EndWaitCursor() {
    std::lock_guard lock(mutex_);
    // Surplus EndWaitCursor calls stop at 0, so the depth never goes negative.
    if (waitCursor_ > 0) --waitCursor_;
}

void ScriptedWindow::AddAboutCommand(const std::string& label) {
    std::lock_guard lock(mutex_);
    events_.push_back("about command " + label);
}

void ScriptedWindow::ShowAbout(const AboutBox& about) {
    std::lock_guard lock(mutex_);
    events_.push_back("about " + about.caption + " / " + about.line);
}
