/*
 * Builds a fixed-size about box from the shown caption and text. The icon, text line and OK button
 * are each placed by converting a dialog-unit rectangle through DialogUnits, which is measured
 * from this dialog's own font, so the whole layout scales with that font.
 */
#include "gui/AboutDialog.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "gui/AppIcon.h"
#include "gui/DialogUnits.h"

namespace gui {

namespace {
// The box's size in dialog units; the OK button ends at 176 + 34 = 210, leaving 7 units of margin
// on the right.
constexpr int kWidth = 217;
constexpr int kHeight = 55;
}  // namespace

AboutDialog::AboutDialog(const QString& caption, const QString& text, QWidget* parent) : QDialog(parent) {
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(AppIcon());

    const DialogUnits units(font());
    auto* icon = new QLabel(this);
    const QRect iconRect = units.Rect(11, 12, 21, 20);
    // The pixmap is sized to the shorter pixel side so the icon stays square inside a rectangle
    // whose converted sides usually differ.
    const int side = std::min(iconRect.width(), iconRect.height());
    icon->setPixmap(AppIcon().pixmap(side, side));
    icon->setGeometry(iconRect);
    icon->setAlignment(Qt::AlignCenter);

    auto* line = new QLabel(text, this);
    line->setObjectName(QStringLiteral("aboutLine"));
    line->setGeometry(units.Rect(40, 16, 170, 10));

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setDefault(true);
    ok->setGeometry(units.Rect(176, 35, 34, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(units.X(kWidth), units.Y(kHeight));
}

}  // namespace gui
