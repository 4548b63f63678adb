// The update utility's desktop window: the dialog of the template (four
// picture buttons, the System, File and Update groups, the progress bar), its
// message boxes, the open-file dialog, the busy cursor and the about box.
//
// Threads. Every operation may be called from any thread: a call from another
// thread is carried to the GUI thread and waits for it there. The operator's
// actions (the buttons, a change of port, Exit, Escape, the close box, the
// about command) run their handler on the handler thread while the GUI thread
// keeps painting, so the connection dialogue, which blocks its thread for
// seconds, never freezes the window.
#pragma once

#include <QDialog>
#include <QMap>
#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "gui/HandlerThread.h"

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace gui {

// What the window calls when the operator acts; any may be left empty.
struct WindowHandlers {
    std::function<void()> connect, read, start, portChanged, ok, cancel, about;
};

// Message box kinds and answers, with the values the update logic uses.
enum MessageBoxKind : int { kBoxOk = 0, kBoxOkCancel = 1, kBoxYesNo = 4 };
enum MessageBoxAnswer : int { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

class QtUpdateWindow : public QDialog {
    Q_OBJECT
public:
    explicit QtUpdateWindow(QWidget* parent = nullptr);
    ~QtUpdateWindow() override;

    // Installs the handlers; call on the GUI thread while no handler runs.
    void SetHandlers(WindowHandlers handlers);

    // Runs `handler` as the operator's actions run: on the handler thread,
    // the window painting meanwhile. GUI thread only. Returns false, without
    // running it, while another handler runs.
    bool RunHandler(const std::function<void()>& handler);

    // Title of the window and of every message box.
    static QString Title();

    // A modal message box with `text`; `kind` is one of MessageBoxKind.
    // Returns the MessageBoxAnswer of the button pressed; a box closed
    // without a choice answers Cancel, No, or OK when that is its only button.
    int MessageBox(const std::string& text, int kind);

    // Puts `text` into the read-only field with control id `id`.
    void SetFieldText(int id, const std::string& text);

    // Adds `name` (a COM name) at `position` of the port list, with `device`
    // (what stands behind it) as the entry's tool tip.
    void InsertPort(int position, const std::string& name, const std::string& device);
    // Selects entry `index`; an index past the entries shows no selection.
    void SetPortSelection(int index);
    // The selected entry, -1 for none.
    int PortSelection();

    // Picture `picture` (a ButtonPicture number) on the button with control
    // id `id`.
    void SetPicture(int id, int picture);
    // The picture the button `id` shows; 0 before one was set.
    int ShownPicture(int id);
    void EnableButton(int id);
    void FocusButton(int id);

    // The progress bar: range 0 to 100.
    void SetProgressStep(int step);
    void SetProgress(int position);
    void StepProgress();

    // The open-file dialog for update files: `filter` such as "Binary Data
    // File (*.bin)", starting in the folder of `initialName` (a folder, '/',
    // then a pattern; a bare pattern starts in the current directory).
    // Returns the chosen file's full path, or nothing when cancelled. Leaves
    // the process's current directory at the chosen file's folder.
    std::optional<std::string> ChooseFile(const std::string& filter, const std::string& initialName);

    // Busy cursor on and off; the calls nest.
    void BeginWaitCursor();
    void EndWaitCursor();

    // Paints every change now.
    void Repaint();

    // Offers the about command under `label` ('&' marks the mnemonic) in the
    // window's context menu and on F1.
    void AddAboutCommand(const std::string& label);
    // Shows the about box modally.
    void ShowAbout(const std::string& caption, const std::string& line);

    // Closes the window with `result` once the running handler has returned.
    void EndDialog(int result);

    // Makes the file dialog Qt's own rather than the desktop's (tests).
    void SetUseNativeFileDialog(bool native) { nativeFileDialog_ = native; }

    // The control with template id `id`, or nullptr (for tests and screenshots).
    QWidget* Control(int id) const { return controls_.value(id); }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    void Dispatch(const std::function<void()>& handler);
    QLineEdit* Edit(int id) const;
    QPushButton* Button(int id) const;

    QMap<int, QWidget*> controls_;
    QMap<int, int> pictureOnButton_;
    QMap<int, QPixmap> pictures_;
    QComboBox* portList_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QString aboutLabel_;
    int progressStep_ = 10;
    int busyCursors_ = 0;
    bool nativeFileDialog_ = true;
    WindowHandlers handlers_;
    HandlerThread handlerThread_;
};

}  // namespace gui
