#include "gui/ButtonPictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "gui/Shading.h"

namespace gui {

namespace {

// The drawing occupies the top of the square, the word the bottom strip.
constexpr qreal kWordTop = 29.0;
constexpr qreal kWordMargin = 1.0;

// A right-pointing block arrow from x0 to x1 around the line y, with a shaft
// of `shaft` and a head of `head` height.
QPainterPath BlockArrow(qreal x0, qreal x1, qreal y, qreal shaft, qreal head, qreal headLength) {
    QPainterPath path;
    const qreal neck = x1 - headLength;
    path.moveTo(x0, y - shaft / 2);
    path.lineTo(neck, y - shaft / 2);
    path.lineTo(neck, y - head / 2);
    path.lineTo(x1, y);
    path.lineTo(neck, y + head / 2);
    path.lineTo(neck, y + shaft / 2);
    path.lineTo(x0, y + shaft / 2);
    path.closeSubpath();
    return path;
}

void FillShape(QPainter& p, const QPainterPath& path, const QColor& light, const QColor& dark) {
    FillShaded(p, path, light, dark, dark.darker(140), 1.0);
}

void DrawConnect(QPainter& p) {
    const QColor light(120, 170, 255), dark(20, 70, 190);
    FillShape(p, BlockArrow(5, 37, 8.5, 5, 11, 9), light, dark);
    QTransform mirror;
    mirror.translate(42, 0);
    mirror.scale(-1, 1);
    FillShape(p, mirror.map(BlockArrow(5, 37, 20.5, 5, 11, 9)), QColor(140, 220, 140), QColor(20, 130, 40));
}

void DrawRead(QPainter& p) {
    // A disk drive seen from the front, a diskette half way into its slot.
    FillShaded(p, RoundedRect(QRectF(4.5, 11.5, 33, 15), 2), QColor(236, 232, 220), QColor(190, 184, 168),
               QColor(90, 86, 78), 1.0);

    const QRectF disk(12.5, 1.5, 17, 15);
    p.setBrush(QColor(40, 60, 120));
    p.setPen(QPen(QColor(20, 30, 70), 1.0));
    p.drawRect(disk);
    p.setBrush(QColor(235, 235, 240));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(15, 3, 12, 6));  // label
    p.setBrush(QColor(170, 175, 185));
    p.drawRect(QRectF(17, 10.5, 8, 5));  // shutter

    p.setBrush(QColor(35, 35, 35));
    p.drawRoundedRect(QRectF(9, 15.5, 24, 2.5), 1, 1);  // slot, the diskette vanishes into it
    p.setBrush(QColor(40, 200, 60));
    p.drawEllipse(QRectF(8, 21, 3.5, 3.5));  // activity light
    p.setBrush(QColor(160, 154, 140));
    p.setPen(QPen(QColor(110, 104, 94), 0.8));
    p.drawRect(QRectF(26, 21, 7, 3));  // eject button
}

void DrawStart(QPainter& p) {
    FillShape(p, BlockArrow(6, 36, 14.5, 10, 24, 13), QColor(120, 230, 110), QColor(10, 140, 30));
}

void DrawStop(QPainter& p) {
    QPainterPath cross;
    QPainterPathStroker stroker;
    stroker.setWidth(6.5);
    stroker.setCapStyle(Qt::RoundCap);
    QPainterPath lines;
    lines.moveTo(10, 3);
    lines.lineTo(32, 25);
    lines.moveTo(32, 3);
    lines.lineTo(10, 25);
    cross = stroker.createStroke(lines).simplified();
    FillShape(p, cross, QColor(255, 110, 100), QColor(180, 10, 10));
}

void DrawExit(QPainter& p) {
    // A door standing open, and an arrow leading out through it.
    p.setPen(QPen(QColor(70, 70, 70), 1.0));
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRectF(7.5, 2.5, 16, 25));  // the doorway, dark behind the door

    QPainterPath door;
    door.moveTo(7.5, 2.5);
    door.lineTo(17.5, 5.5);
    door.lineTo(17.5, 27.5);
    door.lineTo(7.5, 27.5);
    door.closeSubpath();
    FillShape(p, door, QColor(205, 145, 80), QColor(130, 75, 30));
    p.setBrush(QColor(250, 215, 80));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(14, 15, 2.5, 2.5));  // knob

    FillShape(p, BlockArrow(20, 38, 15, 5, 12, 8), QColor(255, 200, 90), QColor(200, 110, 0));
}

// The word centred in the bottom strip, in the largest bold font up to 9 px
// that fits the width, its mnemonic letter (after "&") underlined.
void DrawWord(QPainter& p, const QString& caption, const QColor& colour) {
    QString word = caption;
    word.remove(QLatin1Char('&'));
    QFont font = p.font();
    font.setBold(true);
    qreal size = 9.0;
    const qreal width = kPictureSize - 2 * kWordMargin;
    for (; size > 5.0; size -= 0.25) {
        font.setPointSizeF(size * 72.0 / 96.0);
        if (QFontMetricsF(font).horizontalAdvance(word) <= width) break;
    }
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRectF(0, kWordTop, kPictureSize, kPictureSize - kWordTop),
               Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextShowMnemonic, caption);
}

// The coloured form of `picture`'s drawing and word.
QImage DrawColoured(int picture, qreal ratio) {
    QImage image(QSize(kPictureSize, kPictureSize) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    switch (picture) {
        case PICTURE_EXIT:
        case PICTURE_EXIT_GREY: DrawExit(p); break;
        case PICTURE_CONNECT:
        case PICTURE_CONNECT_GREY: DrawConnect(p); break;
        case PICTURE_READ:
        case PICTURE_READ_GREY: DrawRead(p); break;
        case PICTURE_START:
        case PICTURE_START_GREY: DrawStart(p); break;
        case PICTURE_STOP: DrawStop(p); break;
        default: return image;
    }
    DrawWord(p, PictureCaption(picture), QColor(20, 20, 20));
    return image;
}

// The greyed form, as buttons draw an unavailable picture: the shape in a
// flat grey, embossed by a white copy one pixel down and right.
QImage Greyed(const QImage& coloured) {
    QImage shape = coloured;
    QImage highlight = coloured;
    for (int y = 0; y < coloured.height(); ++y) {
        auto* s = reinterpret_cast<QRgb*>(shape.scanLine(y));
        auto* h = reinterpret_cast<QRgb*>(highlight.scanLine(y));
        for (int x = 0; x < coloured.width(); ++x) {
            const int alpha = qAlpha(s[x]);
            // Dark parts of the drawing become darker grey, light parts lighter,
            // compressed into a narrow band so the whole reads as unavailable.
            const int level = alpha ? 96 + qGray(qUnpremultiply(s[x])) * 70 / 255 : 0;
            s[x] = qPremultiply(qRgba(level, level, level, alpha));
            h[x] = qPremultiply(qRgba(255, 255, 255, alpha));
        }
    }
    QImage result(coloured.size(), QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(coloured.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter p(&result);
    p.drawImage(QPointF(1, 1), highlight);
    p.drawImage(QPointF(0, 0), shape);
    return result;
}

}  // namespace

bool IsButtonPicture(int picture) { return !PictureWord(picture).isEmpty(); }

bool IsGreyedPicture(int picture) {
    return picture == PICTURE_START_GREY || picture == PICTURE_READ_GREY || picture == PICTURE_EXIT_GREY ||
           picture == PICTURE_CONNECT_GREY;
}

QString PictureWord(int picture) {
    switch (picture) {
        case PICTURE_EXIT:
        case PICTURE_EXIT_GREY: return QStringLiteral("Exit");
        case PICTURE_CONNECT:
        case PICTURE_CONNECT_GREY: return QStringLiteral("Connect");
        case PICTURE_READ:
        case PICTURE_READ_GREY: return QStringLiteral("Read");
        case PICTURE_START:
        case PICTURE_START_GREY: return QStringLiteral("Start");
        case PICTURE_STOP: return QStringLiteral("Stop");
        default: return {};
    }
}

QString PictureCaption(int picture) {
    if (picture == PICTURE_EXIT || picture == PICTURE_EXIT_GREY) return QStringLiteral("E&xit");
    return PictureWord(picture);
}

QKeySequence ButtonMnemonic(int picture) { return QKeySequence::mnemonic(PictureCaption(picture)); }

QPixmap DrawButtonPicture(int picture, qreal devicePixelRatio) {
    const QImage coloured = DrawColoured(picture, devicePixelRatio);
    return QPixmap::fromImage(IsGreyedPicture(picture) ? Greyed(coloured) : coloured);
}

}  // namespace gui
