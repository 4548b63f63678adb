/*
 * Builds the update window from the layout table and carries most of its operations onto the
 * window's own thread. The constructor creates one widget per template row, keeps those with a
 * positive id in controls_, draws every button picture once, and places the progress bar by
 * proportion of the client size. Most public operations wrap their work in CallOnThreadOf and
 * capture locals by reference, so they rely on that call returning only after its lambda has run.
 * Operator actions (buttons, port choice, Escape, the close box, F1, the context menu) reach the
 * update logic only through Dispatch and the handlers installed by SetHandlers.
 */
#include "gui/UpdateWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>

#include "gui/AboutDialog.h"
#include "gui/AppIcon.h"
#include "gui/ButtonPictures.h"
#include "gui/DialogUnits.h"
#include "gui/GuiThreadCall.h"
#include "gui/WindowTemplate.h"

namespace gui {

namespace {

// Every picture SetPicture can show. Each is drawn once in the constructor, and SetPicture refuses
// any picture not listed here.
constexpr int kAllPictures[] = {kPictureExit,        kPictureConnect,     kPictureRead,
                                kPictureStart,       kPictureStop,        kPictureStartGreyed,
                                kPictureReadGreyed,  kPictureExitGreyed,  kPictureConnectGreyed};

// The about item offered in the window's context menu.
const char* const kAboutItem = "&About RQ Series Update Utility...";

// Read-only fields look like the dialog's face, as unavailable input does.
void MakeReadOnlyLook(QLineEdit* edit) {
    QPalette palette = edit->palette();
    // Base is the colour behind a field's text. Giving it the Window colour makes the field blend
    // with the dialog's background.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
}

// A group box whose caption sits on its top line, as the template's frames
// are drawn, rather than above it.
QGroupBox* MakeFrame(const QString& caption, const DialogUnits& units, QWidget* parent) {
    auto* frame = new QGroupBox(caption, parent);
    // A top margin of half a text line moves the frame's border down to the middle of its caption,
    // so the line runs through the title. A frame with an empty caption gets no margin, and its
    // border sits at the widget's top.
    const int captionMiddle = caption.isEmpty() ? 0 : units.BaseHeight() / 2;
    // The title is inset 4 horizontal dialog units from the frame's left edge, with one unit of
    // padding on either side to clear the border behind the text.
    frame->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 3px;"
                                        " margin-top: %1px; }"
                                        "QGroupBox::title { subcontrol-origin: margin; left: %2px;"
                                        " padding: 0 %3px; }")
                             .arg(captionMiddle)
                             .arg(units.X(4))
                             .arg(units.X(1)));
    return frame;
}

}  // namespace

UpdateWindow::UpdateWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Title());
    setWindowIcon(AppIcon());
    // A caption with a close box and no minimize or maximize box.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setObjectName(QStringLiteral("updateWindow"));
    BuildControls();
    // Pictures are drawn at the device pixel ratio the dialog has when it is constructed, so they
    // match the screen it starts on.
    for (int picture : kAllPictures) pictures_.insert(picture, DrawButtonPicture(picture, devicePixelRatioF()));

    // Alt+X only moves the focus to the Exit button. Because the button is auto-default, Enter
    // then presses it.
    auto* exitMnemonic = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_X), this);
    connect(exitMnemonic, &QShortcut::activated, this, [this] { FocusControl(kIdExit); });
}

UpdateWindow::~UpdateWindow() = default;

QString UpdateWindow::Title() { return QStringLiteral("RQ-Series Update Utility"); }

void UpdateWindow::SetHandlers(WindowHandlers handlers) { handlers_ = std::move(handlers); }

void UpdateWindow::BuildControls() {
    // Dialog units follow the dialog's font, so every template rectangle scales with that font.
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
                maxLengths_.insert(t.id, t.maxLength);
                widget = edit;
                break;
            }
            case ControlKind::DropDownList: {
                portList_ = new QComboBox(this);
                // activated fires only for the operator's choice, not for setCurrentIndex, so
                // SetPortSelection never triggers portChanged. The tool tip is refreshed first so
                // that it names the newly chosen device.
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
            // An item's height is taken as the font height plus 4 px, and never less than 1, so
            // the division cannot be by zero. With a 15 px font, (177 - 20) / 19 gives 8 visible
            // items, and the list never shows fewer than one.
            const int itemHeight = std::max(1, portList_->fontMetrics().height() + 4);
            portList_->setMaxVisibleItems(std::max(1, (rect.height() - closed) / itemHeight));
        } else {
            widget->setGeometry(rect);
        }
        // Frames and field labels carry -1 and are not registered, so Control returns nullptr for
        // them. The "Progress:" label has its own id and is registered.
        if (t.id > 0) {
            widget->setObjectName(QStringLiteral("control%1").arg(t.id));
            controls_.insert(t.id, widget);
        }
    }

    connect(Button(kIdConnect), &QPushButton::clicked, this, [this] { Dispatch(handlers_.connect); });
    connect(Button(kIdRead), &QPushButton::clicked, this, [this] { Dispatch(handlers_.read); });
    connect(Button(kIdStart), &QPushButton::clicked, this, [this] { Dispatch(handlers_.start); });
    // The Exit button goes to the ok handler. Escape and the close box go to cancel instead.
    connect(Button(kIdExit), &QPushButton::clicked, this, [this] { Dispatch(handlers_.ok); });

    const int width = units.X(kTemplateWidth);
    const int height = units.Y(kTemplateHeight);
    // A fixed size keeps the template layout from ever stretching.
    setFixedSize(width, height);

    // The bar is placed from the client size, not from the template.
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("control%1").arg(kIdProgressBar));
    progress_->setTextVisible(false);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    // For example, a 540 by 284 px client area gives left 148, right 421, top 216 and bottom 235,
    // which is a bar 273 by 19 px. The casts truncate the fractions.
    const int left = static_cast<int>(0.275 * width), top = static_cast<int>(0.762 * height);
    const int right = static_cast<int>(0.78 * width), bottom = static_cast<int>(0.83 * height);
    progress_->setGeometry(left, top, right - left, bottom - top);
    // The bar is registered after the table loop, so Control(kIdProgressBar) finds it like any
    // template control.
    controls_.insert(kIdProgressBar, progress_);
}

// qobject_cast yields nullptr both for an unknown id and for a control of another kind, so callers
// can test a single pointer.
QLineEdit* UpdateWindow::Edit(int id) const { return qobject_cast<QLineEdit*>(controls_.value(id)); }

QPushButton* UpdateWindow::Button(int id) const { return qobject_cast<QPushButton*>(controls_.value(id)); }

void UpdateWindow::Dispatch(const std::function<void()>& handler) {
    // An empty handler is ignored. A set handler is handed to handlerThread_ instead of being
    // called here.
    if (handler) handlerThread_.Run(handler);
}

int UpdateWindow::MessageBox(const QString& text, int kind) {
    return CallOnThreadOf(this, [&] {
        QMessageBox box(this);
        box.setWindowTitle(Title());
        box.setText(text);
        box.setIcon(QMessageBox::NoIcon);
        // Any kind other than OK/Cancel or Yes/No, including values outside MessageBoxKind, gets a
        // single OK button.
        switch (kind) {
            case kBoxOkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
            case kBoxYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
            default: box.setStandardButtons(QMessageBox::Ok); break;
        }
        // A handler's busy cursor must not hide that the box wants an answer.
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
        const int pressed = box.exec();
        // Restored right after exec, so the override stack is back where it was and the
        // wait-cursor count stays correct.
        QGuiApplication::restoreOverrideCursor();
        switch (pressed) {
            case QMessageBox::Ok: return int(kAnswerOk);
            case QMessageBox::Yes: return int(kAnswerYes);
            case QMessageBox::No: return int(kAnswerNo);
            case QMessageBox::Cancel: return int(kAnswerCancel);
            // Closed without a button (Escape where the box has no escape
            // button): the answer that does least.
            default: return kind == kBoxYesNo ? int(kAnswerNo) : kind == kBoxOkCancel ? int(kAnswerCancel)
                                                                                         : int(kAnswerOk);
        }
    });
}

void UpdateWindow::SetFieldText(int id, const QString& text) {
    CallOnThreadOf(this, [&] {
        // An id that is not an edit is ignored.
        if (QLineEdit* edit = Edit(id)) {
            edit->setText(text);
            // Putting the cursor at 0 shows the start of any text longer than the field.
            edit->setCursorPosition(0);
        }
    });
}

QString UpdateWindow::FieldText(int id) {
    return CallOnThreadOf(this, [&] {
        QLineEdit* edit = Edit(id);
        // An id that is not an edit reads as an empty string.
        return edit ? edit->text() : QString();
    });
}

void UpdateWindow::InsertStatusPrefix(const QString& prefix) {
    CallOnThreadOf(this, [&] {
        QLineEdit* status = Edit(kIdStatus);
        status->setText(prefix + status->text());
        status->setCursorPosition(0);
    });
}

bool UpdateWindow::ReadBack(int* portIndex) {
    return CallOnThreadOf(this, [&] {
        *portIndex = portList_->currentIndex();
        // Fields are checked in table order. Only the first field that is too long is reported,
        // focused and selected.
        for (const ControlTemplate& t : kWindowTemplate) {
            if (t.kind != ControlKind::ReadOnlyEdit) continue;
            QLineEdit* edit = Edit(t.id);
            if (edit->text().size() <= t.maxLength) continue;
            MessageBox(QStringLiteral("Please enter no more than %1 characters.").arg(t.maxLength), kBoxOk);
            edit->setFocus();
            edit->selectAll();
            return false;
        }
        return true;
    });
}

void UpdateWindow::InsertPort(int position, const QString& name, const QString& device) {
    CallOnThreadOf(this, [&] {
        // A negative position inserts at the front, and a position past the end appends. With 3
        // entries, position 7 inserts at 3.
        const int at = std::clamp(position, 0, portList_->count());
        portList_->insertItem(at, name);
        // Without a device the entry gets no tool tip data, and choosing it clears the combo's
        // tool tip.
        if (!device.isEmpty()) portList_->setItemData(at, device, Qt::ToolTipRole);
    });
}

void UpdateWindow::SetPortSelection(int index) {
    CallOnThreadOf(this, [&] {
        // An index of -1, or 5 with 3 entries, clears the selection. currentData is then invalid,
        // so the tool tip becomes empty.
        portList_->setCurrentIndex(index >= 0 && index < portList_->count() ? index : -1);
        portList_->setToolTip(portList_->currentData(Qt::ToolTipRole).toString());
    });
}

void UpdateWindow::SetPicture(int id, int picture) {
    CallOnThreadOf(this, [&] {
        QPushButton* button = Button(id);
        // An unknown button, or a picture not in kAllPictures, leaves the button unchanged and
        // unrecorded.
        if (!button || !pictures_.contains(picture)) return;
        button->setIcon(QIcon(pictures_.value(picture)));
        button->setAccessibleName(PictureWord(picture));
        // The picture is recorded so that Picture can report what is shown, because the icon
        // cannot be mapped back to a picture number.
        pictureOnButton_.insert(id, picture);
    });
}

int UpdateWindow::Picture(int id) {
    return CallOnThreadOf(this, [&] { return pictureOnButton_.value(id, 0); });
}

void UpdateWindow::EnableButton(int id) {
    CallOnThreadOf(this, [&] {
        // This only enables. Nothing in this window disables a button.
        if (QPushButton* button = Button(id)) button->setEnabled(true);
    });
}

void UpdateWindow::FocusControl(int id) {
    CallOnThreadOf(this, [&] {
        if (QWidget* control = Control(id)) control->setFocus();
    });
}

void UpdateWindow::SetProgressPosition(int position) {
    // Out-of-range positions are clamped: 130 becomes 100 and -5 becomes 0.
    CallOnThreadOf(this, [&] { progress_->setValue(std::clamp(position, 0, 100)); });
}

void UpdateWindow::SetProgressStep(int step) {
    // The step is only stored and takes effect at the next StepProgress. It starts at 10.
    CallOnThreadOf(this, [&] { progressStep_ = step; });
}

void UpdateWindow::StepProgress() {
    // For example, 95 plus a step of 10 stops at 100. A negative step moves the bar back, but no
    // lower than 0.
    CallOnThreadOf(this, [&] { progress_->setValue(std::clamp(progress_->value() + progressStep_, 0, 100)); });
}

int UpdateWindow::ProgressPosition() {
    return CallOnThreadOf(this, [&] { return progress_->value(); });
}

std::optional<QString> UpdateWindow::ChooseUpdateFile(const QString& initialName) {
    return CallOnThreadOf(this, [&]() -> std::optional<QString> {
        const int slash = initialName.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash >= 0 ? initialName.left(slash + 1) : QDir::currentPath();
        QFileDialog dialog(this, Title(), folder, QStringLiteral("Binary Data File (*.bin)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setOption(QFileDialog::DontUseNativeDialog, !nativeFileDialog_);
        dialog.setObjectName(QStringLiteral("updateFileDialog"));
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
        // Accepting the dialog with no selected file counts as cancelling it.
        const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
        QGuiApplication::restoreOverrideCursor();
        if (!chosen) return std::nullopt;
        const QFileInfo file(dialog.selectedFiles().constFirst());
        // Moving the current directory makes the next call with a bare pattern open in this file's
        // folder.
        QDir::setCurrent(file.absolutePath());
        return file.absoluteFilePath();
    });
}

void UpdateWindow::BeginWaitCursor() {
    CallOnThreadOf(this, [&] {
        ++busyCursors_;
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    });
}

void UpdateWindow::EndWaitCursor() {
    CallOnThreadOf(this, [&] {
        // An End with nothing counted is ignored, so it cannot pop an override cursor pushed by a
        // message box or the file dialog.
        if (busyCursors_ == 0) return;
        --busyCursors_;
        QGuiApplication::restoreOverrideCursor();
    });
}

void UpdateWindow::Repaint() {
    // repaint paints at once rather than scheduling a later paint as update does.
    CallOnThreadOf(this, [&] { repaint(); });
}

void UpdateWindow::ShowAbout() {
    CallOnThreadOf(this, [&] {
        AboutDialog about(this);
        about.exec();
    });
}

void UpdateWindow::EndDialog(int result) {
    CallOnThreadOf(this, [&] {
        while (busyCursors_ > 0) EndWaitCursor();
        done(result);
    });
}

// Escape goes to the cancel handler. QDialog::reject is not called, so the window closes only when
// that handler ends it.
void UpdateWindow::reject() { Dispatch(handlers_.cancel); }

void UpdateWindow::closeEvent(QCloseEvent* event) {
    // The cancel handler decides whether the window closes (it refuses while a
    // download runs) and closes it through EndDialog.
    event->ignore();
    Dispatch(handlers_.cancel);
}

void UpdateWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QString::fromLatin1(kAboutItem), this, [this] {
        // The about handler is used when set. Otherwise the about box opens here, directly.
        if (handlers_.about) Dispatch(handlers_.about); else ShowAbout();
    });
    menu.exec(event->globalPos());
}

void UpdateWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        if (handlers_.about) Dispatch(handlers_.about); else ShowAbout();
        return;
    }
    // All other keys get QDialog's handling, which turns Escape into the reject above.
    QDialog::keyPressEvent(event);
}

}  // namespace gui
