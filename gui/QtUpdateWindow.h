// The update utility's desktop window: the dialog of the template (four
// picture buttons, the System, File and Update groups, the progress bar), its
// message boxes, the open-file dialog, the busy cursor and the about box.
//
// Threads. Every operation of UpdateWindow may be called from any thread: a
// call from another thread is carried to the GUI thread and waits for it
// there. The operator's actions (the buttons, a change of port, Exit, Escape,
// the close box, the about command) run their handler on the handler thread,
// which is the update logic's "window's thread", while the GUI thread keeps
// painting and holds user input back: the connection dialogue blocks its
// thread for seconds and must not freeze the window.
#pragma once

#include <QDialog>
#include <QMap>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

#include "update/UpdateWindow.h"
#include "gui/HandlerThread.h"

class QAction;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace gui {

// What the window calls when the operator acts; any may be left empty.
struct WindowHandlers {
    std::function<void()> connect, read, start, portChanged, ok, cancel, about;
};

class QtUpdateWindow : public QDialog, public UpdateWindow {
    Q_OBJECT
public:
    explicit QtUpdateWindow(QWidget* parent = nullptr);
    ~QtUpdateWindow() override;

    // Title of the window and of every message box.
    static QString Title();

    // Installs the handlers of the operator's actions (RunModal installs the
    // dialog's). GUI thread, while no handler runs.
    void SetHandlers(WindowHandlers handlers);

    // Runs `handler` as the operator's actions run: on the handler thread,
    // the window painting meanwhile. GUI thread only. Returns false, without
    // running it, while another handler runs.
    bool RunHandler(const std::function<void()>& handler);

    // True while a handler runs on the handler thread.
    bool HandlerRunning() const { return handlerThread_.Busy(); }

    // The picture a button shows; 0 before one was set.
    int ShownPicture(ButtonId button);

    // Gives the window the RESET button of a simulated system: "Press RESET
    // on the simulated system" in the window's context menu and Ctrl+R press
    // it, and so does a "Press RESET" button in the message boxes that ask
    // the operator to press it (the box stays open for its answer). `press`
    // runs on the GUI thread and must not block. GUI thread.
    void OfferSimulatedReset(std::function<void()> press);

    // The folder the file dialog opens in when no folder is remembered, or
    // the remembered one no longer exists (the sample update files).
    void SetDefaultFolder(const QString& folder) { defaultFolder_ = folder; }

    // Makes the file dialog Qt's own rather than the desktop's (tests).
    void SetUseNativeFileDialog(bool native) { nativeFileDialog_ = native; }

    // The control with template id `id`, or nullptr (for tests and screenshots).
    QWidget* Control(int id) const { return controls_.value(id); }

    // UpdateWindow. RunModal runs on the GUI thread; the others anywhere.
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
    QPointer<QMessageBox> openQuestion_;  // the handler thread's open Yes/No box
    QProgressBar* progress_ = nullptr;
    QString aboutLabel_;
    QString defaultFolder_;
    QAction* resetCommand_ = nullptr;
    std::function<void()> pressReset_;
    int progressStep_ = 10;
    int busyCursors_ = 0;
    bool nativeFileDialog_ = true;
    bool ended_ = false;
    WindowHandlers handlers_;
    HandlerThread handlerThread_;
};

}  // namespace gui
