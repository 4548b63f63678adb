// Answers the modal boxes and menus a test provokes, as an operator would:
// every 10 ms it looks at the open popup or modal widget and hands it to the
// test's script, which clicks a button or picks an item. Works whichever
// thread opened the box, and however late it opens.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class ModalAnswerer : public QObject {
public:
    // Gets the open widget; returns true when it has answered it (the widget
    // is then left alone until it closes).
    using Script = std::function<bool(QWidget* open)>;

    explicit ModalAnswerer(Script script) : script_(std::move(script)) {
        connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
        timer_.start(10);
    }

    // Texts of the message boxes seen so far, with their titles.
    const std::vector<std::string>& Texts() const { return texts_; }
    const std::vector<std::string>& Titles() const { return titles_; }

    // Chooses `path` (a full path) in `open` when it is a file dialog. Tried
    // until the dialog closes, as a dialog still reading its folder may
    // ignore a name at first.
    static bool ChooseFile(QWidget* open, const QString& path) {
        auto* dialog = qobject_cast<QFileDialog*>(open);
        auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name) return false;
        name->setText(path);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        return false;
    }

    // Clicks `which` when `open` is a message box that has it.
    static bool Press(QWidget* open, QMessageBox::StandardButton which) {
        auto* box = qobject_cast<QMessageBox*>(open);
        if (!box || !box->button(which)) return false;
        box->button(which)->click();
        return true;
    }

private:
    void Look() {
        // A menu is answered; any other popup (a file dialog's completion
        // list) only stands in the way of the box beneath it.
        QWidget* open = QApplication::activePopupWidget();
        if (open && !qobject_cast<QMenu*>(open)) {
            open->close();
            open = nullptr;
        }
        if (!open) open = QApplication::activeModalWidget();
        if (!open || !open->isVisible() || open == answered_) return;
        if (auto* box = qobject_cast<QMessageBox*>(open)) {
            texts_.push_back(box->text().toStdString());
            titles_.push_back(box->windowTitle().toStdString());
        }
        if (script_(open)) answered_ = open;
    }

    Script script_;
    QTimer timer_;
    QPointer<QWidget> answered_;  // becomes null when the widget is destroyed
    std::vector<std::string> texts_;
    std::vector<std::string> titles_;
};
