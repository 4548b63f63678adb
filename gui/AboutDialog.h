// The about box: the application icon, the program's name and version, and
// an OK button, laid out from its template's dialog units.
#pragma once

#include <QDialog>

namespace gui {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

// The box's caption and its one line, as the window shows them.
extern const char* const kAboutCaption;
extern const char* const kAboutLine;

}  // namespace gui
