// Dialog units: the font-relative measure in which the window's template
// gives every control's rectangle. One horizontal unit is a quarter of the
// font's average character width, one vertical unit an eighth of its height,
// so the window grows with the desktop font and keeps its proportions.
#pragma once

#include <QFont>
#include <QRect>

namespace gui {

class DialogUnits {
public:
    // `font`: the font the window's controls are drawn in.
    explicit DialogUnits(const QFont& font);

    // Pixels for `x` horizontal / `y` vertical dialog units, rounded to the
    // nearest pixel.
    int X(int x) const;
    int Y(int y) const;

    // A template rectangle (x, y, width, height in dialog units) in pixels.
    QRect Rect(int x, int y, int width, int height) const;

    // The font's average character width and height in pixels (the base units).
    int BaseWidth() const { return baseWidth_; }
    int BaseHeight() const { return baseHeight_; }

private:
    int baseWidth_;
    int baseHeight_;
};

}  // namespace gui
