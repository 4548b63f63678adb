// Answers the modal boxes and menus a test provokes, as an operator would:
// every 10 ms it looks at the open popup or modal widget and hands it to the
// test's script, which clicks a button or picks an item. Works whichever
// thread opened the box, and however late it opens.
#pragma once

#include <QApplication>
#include <QDialog>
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

    // Clicks `which` when `open` is a message box that has it.
    static bool Press(QWidget* open, QMessageBox::StandardButton which) {
        auto* box = qobject_cast<QMessageBox*>(open);
        if (!box || !box->button(which)) return false;
        box->button(which)->click();
        return true;
    }

private:
    void Look() {
        QWidget* open = QApplication::activePopupWidget();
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
