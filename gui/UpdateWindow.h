// The update utility's window: the dialog of the template (four picture
// buttons, the System, File and Update groups, the progress bar), the message
// boxes, the open-file dialog, the busy cursor and the about box. Its
// operations may be called from any thread: calls from other threads are
// carried to the GUI thread and wait for it there. Button clicks, a change of
// port, Exit, Escape and the close box run the matching handler on the
// handler thread while the window keeps painting.
#pragma once

#include <QDialog>
#include <QMap>
#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>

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

class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    explicit UpdateWindow(QWidget* parent = nullptr);
    ~UpdateWindow() override;

    // Installs the handlers; call before the window is shown.
    void SetHandlers(WindowHandlers handlers);

    // Title of the window and of every message box.
    static QString Title();

    // A modal message box with `text`; `kind` is one of MessageBoxKind.
    // Returns the MessageBoxAnswer of the button pressed (Escape answers
    // Cancel, or No, or OK when that is the only button).
    int MessageBox(const QString& text, int kind);

    // Text of the read-only field `id` (a ControlId of an edit).
    void SetFieldText(int id, const QString& text);
    QString FieldText(int id);
    // Puts `prefix` in front of the status field's text.
    void InsertStatusPrefix(const QString& prefix);

    // Reads the fields back as the handlers do before they act: returns false,
    // after telling the operator "Please enter no more than N characters.",
    // when a field holds more than its template allows. `portIndex` receives
    // the port list's selection (-1 for none) either way.
    bool ReadBack(int* portIndex);

    // Adds `name` (a COM name) at `position` of the port list, with `device`
    // (the device behind it) as its tool tip.
    void InsertPort(int position, const QString& name, const QString& device);
    // Selects entry `index`; an index past the entries shows no selection.
    void SetPortSelection(int index);

    // Picture `picture` (a ButtonPicture) on button `id` (a ControlId).
    void SetPicture(int id, int picture);
    // The picture button `id` shows now; 0 before any was set.
    int Picture(int id);
    void EnableButton(int id);
    void FocusControl(int id);

    // The progress bar: range 0 to 100.
    void SetProgressPosition(int position);
    void SetProgressStep(int step);
    void StepProgress();
    int ProgressPosition();

    // The open-file dialog for update files, starting at `initialName` (a
    // folder followed by a pattern such as "*.bin", or only a pattern).
    // Returns the chosen file's full path, or nothing when cancelled. Leaves
    // the process's current directory at the chosen file's folder.
    std::optional<QString> ChooseUpdateFile(const QString& initialName);

    // Busy cursor on and off; the calls nest.
    void BeginWaitCursor();
    void EndWaitCursor();

    // Paints every change now.
    void Repaint();

    // Opens the about box modally.
    void ShowAbout();

    // Closes the window with `result`.
    void EndDialog(int result);

    // Makes the file dialog Qt's own rather than the desktop's (tests, and
    // desktops whose dialog cannot leave the current directory right).
    void SetUseNativeFileDialog(bool native) { nativeFileDialog_ = native; }

    // The control with template id `id`, or nullptr.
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
    QMap<int, int> maxLengths_;
    QMap<int, int> pictureOnButton_;
    QMap<int, QPixmap> pictures_;
    QComboBox* portList_ = nullptr;
    QProgressBar* progress_ = nullptr;
    int progressStep_ = 10;
    int busyCursors_ = 0;
    bool nativeFileDialog_ = true;
    WindowHandlers handlers_;
    HandlerThread handlerThread_;
};

}  // namespace gui
