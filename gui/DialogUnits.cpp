#include "gui/DialogUnits.h"

#include <QFontMetrics>

#include <algorithm>

namespace gui {

namespace {

// Rounds a * b / c to the nearest integer (all operands non-negative).
int MulDivRounded(int a, int b, int c) { return (a * b + c / 2) / c; }

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    // The average width is taken over the 52 letters, as the dialog template's
    // units were defined, not from the font's own average (which counts digits
    // and punctuation and comes out narrower).
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseWidth_ = std::max(1, MulDivRounded(metrics.horizontalAdvance(letters), 1, 52));
    baseHeight_ = std::max(1, metrics.height());
}

int DialogUnits::X(int x) const { return MulDivRounded(x, baseWidth_, 4); }

int DialogUnits::Y(int y) const { return MulDivRounded(y, baseHeight_, 8); }

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    const int left = X(x);
    const int top = Y(y);
    // Right and bottom edges are converted on their own, so that neighbouring
    // controls that meet in dialog units also meet in pixels.
    return QRect(QPoint(left, top), QPoint(X(x + width) - 1, Y(y + height) - 1));
}

}  // namespace gui
