#include "gui/QtUpdateWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <optional>

#include "gui/AboutDialog.h"
#include "gui/AppIcon.h"
#include "gui/ButtonPictures.h"
#include "gui/DialogUnits.h"
#include "gui/GuiThreadCall.h"
#include "gui/PortListPopup.h"
#include "update/Messages.h"
#include "update/UpdateDialog.h"
#include "gui/WindowTemplate.h"
#include "platform/Clock.h"

namespace gui {

namespace {

// Takes the calling thread out of the clock's participants for its scope.
class ClockAbsence {
public:
    ClockAbsence() { platform::CurrentClock().LeaveThread(); }
    ~ClockAbsence() { platform::CurrentClock().JoinThread(); }
    ClockAbsence(const ClockAbsence&) = delete;
    ClockAbsence& operator=(const ClockAbsence&) = delete;
};

constexpr PictureId kAllPictures[] = {PICTURE_EXIT,       PICTURE_CONNECT,   PICTURE_READ,
                                      PICTURE_START,      PICTURE_STOP,      PICTURE_START_GREY,
                                      PICTURE_READ_GREY,  PICTURE_EXIT_GREY, PICTURE_CONNECT_GREY};

// Read-only fields look like the dialog's face, as unavailable input does.
void MakeReadOnlyLook(QLineEdit* edit) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
}

// A group box whose caption sits on its top line, as the template's frames
// are drawn, rather than above it.
QGroupBox* MakeFrame(const QString& caption, const DialogUnits& units, QWidget* parent) {
    auto* frame = new QGroupBox(caption, parent);
    const int captionMiddle = caption.isEmpty() ? 0 : units.BaseHeight() / 2;
    frame->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 3px;"
                                        " margin-top: %1px; }"
                                        "QGroupBox::title { subcontrol-origin: margin; left: %2px;"
                                        " padding: 0 %3px; }")
                             .arg(captionMiddle)
                             .arg(units.X(4))
                             .arg(units.X(1)));
    return frame;
}

// Qt's own file dialog gives its name column a fixed width that cuts names
// such as "RQ2600 V02.02.00.bin" short: the dialog opens wide enough, and
// the column takes the width of the longest name each time a folder has been
// read (the operator may still resize it).
void ShowWholeNames(QFileDialog& dialog) {
    const int averageChar = dialog.fontMetrics().averageCharWidth();
    dialog.resize(std::max(dialog.sizeHint().width(), 90 * averageChar),
                  std::max(dialog.sizeHint().height(), 30 * dialog.fontMetrics().height()));
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!tree || !model) return;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, tree, [tree] { tree->resizeColumnToContents(0); });
}

}  // namespace

QtUpdateWindow::QtUpdateWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Title());
    setWindowIcon(AppIcon());
    // A caption with a close box and no minimize or maximize box.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setObjectName(QStringLiteral("updateWindow"));
    BuildControls();
    for (int picture : kAllPictures) pictures_.insert(picture, DrawButtonPicture(picture, devicePixelRatioF()));

    // The mnemonic is the one drawn under the button's word: it presses Exit.
    Button(BUTTON_EXIT)->setShortcut(ButtonMnemonic(PICTURE_EXIT));
}

QtUpdateWindow::~QtUpdateWindow() = default;

QString QtUpdateWindow::Title() { return QStringLiteral("RQ-Series Update Utility"); }

void QtUpdateWindow::SetHandlers(WindowHandlers handlers) { handlers_ = std::move(handlers); }

void QtUpdateWindow::BuildControls() {
    const DialogUnits units(font());
    for (const ControlTemplate& t : kWindowTemplate) {
        const QRect rect = units.Rect(t.x, t.y, t.width, t.height);
        const QString text = QString::fromLatin1(t.text);
        QWidget* widget = nullptr;
        switch (t.kind) {
            case ControlKind::GroupBox: widget = MakeFrame(text, units, this); break;
            case ControlKind::Label: {
                auto* label = new QLabel(text, this);
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                widget = label;
                break;
            }
            case ControlKind::ReadOnlyEdit: {
                auto* edit = new QLineEdit(this);
                edit->setReadOnly(true);
                MakeReadOnlyLook(edit);
                widget = edit;
                break;
            }
            case ControlKind::DropDownList: {
                portList_ = new QComboBox(this);
                ShowDevicesInPortList(portList_);
                connect(portList_, &QComboBox::activated, this, [this](int index) {
                    portList_->setToolTip(portList_->itemData(index, Qt::ToolTipRole).toString());
                    Dispatch(handlers_.portChanged);
                });
                widget = portList_;
                break;
            }
            case ControlKind::PictureButton: {
                auto* button = new QPushButton(this);
                button->setIconSize(QSize(kPictureSize, kPictureSize));
                button->setAutoDefault(true);
                widget = button;
                break;
            }
        }
        if (t.kind == ControlKind::DropDownList) {
            // The template's height includes the open list; the closed box is
            // as tall as the fields beside it, the open list fills the rest.
            const int closed = std::max(units.Y(12), portList_->sizeHint().height());
            widget->setGeometry(rect.x(), rect.y(), rect.width(), closed);
            const int itemHeight = std::max(1, portList_->fontMetrics().height() + 4);
            portList_->setMaxVisibleItems(std::max(1, (rect.height() - closed) / itemHeight));
        } else {
            widget->setGeometry(rect);
        }
        if (t.id > 0) {
            widget->setObjectName(QStringLiteral("control%1").arg(t.id));
            controls_.insert(t.id, widget);
        }
    }

    connect(Button(BUTTON_CONNECT), &QPushButton::clicked, this, [this] { Dispatch(handlers_.connect); });
    connect(Button(BUTTON_READ), &QPushButton::clicked, this, [this] { Dispatch(handlers_.read); });
    connect(Button(BUTTON_START), &QPushButton::clicked, this, [this] { Dispatch(handlers_.start); });
    connect(Button(BUTTON_EXIT), &QPushButton::clicked, this, [this] { Dispatch(handlers_.ok); });

    const int width = units.X(kTemplateWidth);
    const int height = units.Y(kTemplateHeight);
    setFixedSize(width, height);

    // The bar is placed from the client size, not from the template.
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("control%1").arg(kIdProgressBar));
    progress_->setTextVisible(false);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    const int left = static_cast<int>(0.275 * width), top = static_cast<int>(0.762 * height);
    const int right = static_cast<int>(0.78 * width), bottom = static_cast<int>(0.83 * height);
    progress_->setGeometry(left, top, right - left, bottom - top);
    controls_.insert(kIdProgressBar, progress_);
}

QLineEdit* QtUpdateWindow::Edit(int id) const { return qobject_cast<QLineEdit*>(controls_.value(id)); }

QPushButton* QtUpdateWindow::Button(int id) const { return qobject_cast<QPushButton*>(controls_.value(id)); }

bool QtUpdateWindow::RunHandler(const std::function<void()>& handler) { return handlerThread_.Run(handler); }

void QtUpdateWindow::Dispatch(const std::function<void()>& handler) {
    if (handler) RunHandler(handler);
}

int QtUpdateWindow::RunModal(UpdateDialog& dialog) {
    WindowHandlers handlers;
    handlers.connect = [&dialog] { dialog.OnConnect(); };
    handlers.read = [&dialog] { dialog.OnRead(); };
    handlers.start = [&dialog] { dialog.OnStart(); };
    handlers.portChanged = [&dialog] { dialog.OnPortChanged(); };
    handlers.ok = [&dialog] { dialog.OnOK(); };
    handlers.cancel = [&dialog] { dialog.OnCancel(); };
    handlers.about = [&dialog] { dialog.OnAbout(); };
    SetHandlers(std::move(handlers));
    ended_ = false;
    RunHandler([&dialog] { dialog.OnInitDialog(); });
    if (!ended_) exec();
    // A download thread calls into the window until it ends: keep serving it
    // until then, so that the dialog's owner can join it without a deadlock.
    if (dialog.DownloadRunning()) {
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!dialog.DownloadRunning()) loop.quit();
        });
        poll.start(10);
        loop.exec();
    }
    SetHandlers({});
    return result();
}

int QtUpdateWindow::MessageBox(const std::string& text, int type) {
    // Only a question of the handler thread can outlive what it asks about
    // (the download ending while the abort offer is open).
    const bool withdrawable = (type & kMessageBoxButtons) == MB_YESNO && handlerThread_.IsCurrent();
    // While the operator considers the abort offer the download goes on: the
    // handler thread, which waits for the answer and not on the clock, must
    // not hold a simulated clock still meanwhile.
    std::optional<ClockAbsence> absent;
    if (withdrawable) absent.emplace();
    return CallOnThreadOf(this, [&] {
        const int buttons = type & kMessageBoxButtons;
        QMessageBox box(this);
        box.setWindowTitle(Title());
        box.setText(QString::fromStdString(text));
        switch (type & kMessageBoxIcon) {
            case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
            case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
            case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
            default: box.setIcon(QMessageBox::NoIcon); break;
        }
        switch (buttons) {
            case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
            case MB_YESNO:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                // Enter must not answer Yes: Yes aborts a download and leaves
                // the system unable to operate.
                box.setDefaultButton(QMessageBox::No);
                break;
            default: box.setStandardButtons(QMessageBox::Ok); break;
        }
        // Where the box asks for RESET, a simulated system's button is at hand.
        QPushButton* reset = pressReset_ && AsksToPressReset(text)
                                 ? box.addButton(QStringLiteral("Press RESET"), QMessageBox::ActionRole)
                                 : nullptr;
        // A handler's busy cursor must not hide that the box wants an answer.
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
        if (withdrawable) openQuestion_ = &box;
        box.exec();
        while (reset && box.clickedButton() == reset) {
            pressReset_();
            box.exec();
        }
        if (withdrawable) openQuestion_ = nullptr;
        QGuiApplication::restoreOverrideCursor();
        switch (box.standardButton(box.clickedButton())) {
            case QMessageBox::Ok: return int(IDOK);
            case QMessageBox::Yes: return int(IDYES);
            case QMessageBox::No: return int(IDNO);
            case QMessageBox::Cancel: return int(IDCANCEL);
            // Closed without a button (Escape where the box has no escape
            // button): the answer that does least.
            default: return buttons == MB_YESNO ? int(IDNO) : buttons == MB_OKCANCEL ? int(IDCANCEL) : int(IDOK);
        }
    });
}

void QtUpdateWindow::WithdrawQuestion() {
    CallOnThreadOf(this, [&] {
        if (openQuestion_) openQuestion_->done(QMessageBox::No);
    });
}

void QtUpdateWindow::SetFieldText(FieldId id, const std::string& text) {
    CallOnThreadOf(this, [&] {
        if (QLineEdit* edit = Edit(id)) {
            edit->setText(QString::fromStdString(text));
            edit->setCursorPosition(0);
        }
    });
}

void QtUpdateWindow::InsertPort(int position, const std::string& name, const std::string& device) {
    CallOnThreadOf(this, [&] {
        InsertPortEntry(portList_, position, QString::fromStdString(name), QString::fromStdString(device));
    });
}

void QtUpdateWindow::SetPortSelection(int index) {
    CallOnThreadOf(this, [&] {
        portList_->setCurrentIndex(index >= 0 && index < portList_->count() ? index : -1);
        portList_->setToolTip(portList_->currentData(Qt::ToolTipRole).toString());
    });
}

void QtUpdateWindow::SetPicture(ButtonId id, PictureId picture) {
    CallOnThreadOf(this, [&] {
        QPushButton* button = Button(id);
        if (!button || !pictures_.contains(picture)) return;
        button->setIcon(QIcon(pictures_.value(picture)));
        button->setAccessibleName(PictureWord(picture));
        pictureOnButton_.insert(id, picture);
    });
}

int QtUpdateWindow::PortSelection() {
    return CallOnThreadOf(this, [&] { return portList_->currentIndex(); });
}

int QtUpdateWindow::ShownPicture(ButtonId id) {
    return CallOnThreadOf(this, [&] { return pictureOnButton_.value(id, 0); });
}

void QtUpdateWindow::EnableButton(ButtonId id) {
    CallOnThreadOf(this, [&] {
        if (QPushButton* button = Button(id)) button->setEnabled(true);
    });
}

void QtUpdateWindow::FocusButton(ButtonId id) {
    CallOnThreadOf(this, [&] {
        if (QWidget* control = Control(id)) control->setFocus();
    });
}

void QtUpdateWindow::SetProgress(int position) {
    CallOnThreadOf(this, [&] { progress_->setValue(std::clamp(position, 0, 100)); });
}

void QtUpdateWindow::SetProgressStep(int step) {
    CallOnThreadOf(this, [&] { progressStep_ = step; });
}

void QtUpdateWindow::StepProgress() {
    CallOnThreadOf(this, [&] { progress_->setValue(std::clamp(progress_->value() + progressStep_, 0, 100)); });
}

bool QtUpdateWindow::ChooseFile(const FileChoice& choice, std::string& path) {
    return CallOnThreadOf(this, [&] {
        const QString initial = QString::fromStdString(choice.initialName);
        const int slash = initial.lastIndexOf(QLatin1Char('/'));
        // The remembered folder while it exists, else the default one.
        QString folder = slash >= 0 ? initial.left(slash + 1) : QString();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            folder = !defaultFolder_.isEmpty() && QFileInfo(defaultFolder_).isDir() ? defaultFolder_ : QDir::currentPath();
        }
        QFileDialog dialog(this, Title(), folder, QString::fromStdString(choice.filterDescription));
        // The default extension of the choice is not used: the dialog only
        // opens files that exist, so there is nothing to complete.
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setOption(QFileDialog::DontUseNativeDialog, !nativeFileDialog_);
        dialog.setObjectName(QStringLiteral("updateFileDialog"));
        ShowWholeNames(dialog);
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
        const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
        QGuiApplication::restoreOverrideCursor();
        if (!chosen) return false;
        const QFileInfo file(dialog.selectedFiles().constFirst());
        QDir::setCurrent(file.absolutePath());
        path = file.absoluteFilePath().toStdString();
        return true;
    });
}

void QtUpdateWindow::BeginWaitCursor() {
    CallOnThreadOf(this, [&] {
        ++busyCursors_;
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    });
}

void QtUpdateWindow::EndWaitCursor() {
    CallOnThreadOf(this, [&] {
        if (busyCursors_ == 0) return;
        --busyCursors_;
        QGuiApplication::restoreOverrideCursor();
    });
}

void QtUpdateWindow::Repaint() {
    CallOnThreadOf(this, [&] { repaint(); });
}

void QtUpdateWindow::AddAboutCommand(const std::string& label) {
    CallOnThreadOf(this, [&] { aboutLabel_ = QString::fromStdString(label); });
}

void QtUpdateWindow::OfferSimulatedReset(std::function<void()> press) {
    pressReset_ = std::move(press);
    if (resetCommand_) return;
    resetCommand_ = new QAction(QStringLiteral("Press RESET on the simulated system"), this);
    resetCommand_->setObjectName(QStringLiteral("simulatedReset"));
    resetCommand_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(resetCommand_, &QAction::triggered, this, [this] {
        if (pressReset_) pressReset_();
    });
    addAction(resetCommand_);
}

void QtUpdateWindow::ShowAbout(const AboutBox& box) {
    CallOnThreadOf(this, [&] {
        AboutDialog about(QString::fromStdString(box.caption), QString::fromStdString(box.line), this);
        about.exec();
    });
}

void QtUpdateWindow::EndDialog(int result) {
    CallOnThreadOf(this, [&] {
        ended_ = true;
        while (busyCursors_ > 0) EndWaitCursor();
        done(result);
    });
}

void QtUpdateWindow::reject() { Dispatch(handlers_.cancel); }

void QtUpdateWindow::closeEvent(QCloseEvent* event) {
    // The cancel handler decides whether the window closes (it refuses while a
    // download runs) and closes it through EndDialog.
    event->ignore();
    Dispatch(handlers_.cancel);
}

void QtUpdateWindow::contextMenuEvent(QContextMenuEvent* event) {
    if (aboutLabel_.isEmpty() && !resetCommand_) return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("windowMenu"));
    if (resetCommand_) menu.addAction(resetCommand_);
    if (!aboutLabel_.isEmpty()) menu.addAction(aboutLabel_, this, [this] { Dispatch(handlers_.about); });
    menu.exec(event->globalPos());
}

void QtUpdateWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && !aboutLabel_.isEmpty()) {
        Dispatch(handlers_.about);
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace gui
