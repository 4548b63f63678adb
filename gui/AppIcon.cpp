#include "gui/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "gui/Shading.h"

namespace gui {

namespace {

// The drawing is made in a 64 x 64 space and scaled to the requested size.
constexpr qreal kSpace = 64.0;

void DrawTelephoneBase(QPainter& p) {
    // The cabinet of the telephone system: a rounded slate-blue box with a row
    // of line keys.
    FillShaded(p, RoundedRect(QRectF(4, 22, 56, 38), 7), QColor(92, 122, 168), QColor(40, 58, 96),
               QColor(24, 34, 60), 2);

    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        const QRectF key(11 + i * 11.5, 44, 8, 8);
        p.setBrush(i == 1 ? QColor(255, 196, 60) : QColor(214, 224, 240));
        p.drawRoundedRect(key, 2, 2);
    }
    p.setBrush(QColor(150, 220, 120));
    p.drawRoundedRect(QRectF(11, 30, 42, 8), 2, 2);  // display
}

void DrawDownArrow(QPainter& p) {
    QPainterPath arrow;
    arrow.moveTo(25, 2);
    arrow.lineTo(39, 2);
    arrow.lineTo(39, 16);
    arrow.lineTo(48, 16);
    arrow.lineTo(32, 33);
    arrow.lineTo(16, 16);
    arrow.lineTo(25, 16);
    arrow.closeSubpath();
    FillShaded(p, arrow, QColor(140, 240, 120), QColor(16, 150, 40), QColor(10, 90, 24), 2);
}

}  // namespace

QImage DrawAppIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / kSpace, size / kSpace);
    DrawTelephoneBase(p);
    DrawDownArrow(p);
    return image;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
    return icon;
}

}  // namespace gui
