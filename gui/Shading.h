// The one way the window's drawings (button pictures, the icon) fill a shape:
// a vertical gradient from a light top to a dark bottom, with an outline.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>

namespace gui {

// Fills `shape` from `light` at its top to `dark` at its bottom and outlines
// it with `outline` in a pen `penWidth` wide.
inline void FillShaded(QPainter& painter, const QPainterPath& shape, const QColor& light, const QColor& dark,
                       const QColor& outline, qreal penWidth) {
    const QRectF box = shape.boundingRect();
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, light);
    gradient.setColorAt(1, dark);
    painter.setPen(QPen(outline, penWidth));
    painter.setBrush(gradient);
    painter.drawPath(shape);
}

// A rounded rectangle as a path, for FillShaded.
inline QPainterPath RoundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace gui
