// The about box: the application icon, a line with the program's name and
// version, and an OK button, laid out from its template's dialog units.
#pragma once

#include <QDialog>

namespace gui {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // `caption`: the box's title; `line`: the program's name and version.
    AboutDialog(const QString& caption, const QString& line, QWidget* parent = nullptr);
};

}  // namespace gui
