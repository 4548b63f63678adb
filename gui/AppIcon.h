// The application icon: a key-telephone system receiving new software (a
// chip with a green arrow pointing into it), drawn at any size.
#pragma once

#include <QIcon>
#include <QImage>

namespace gui {

// The icon drawn at `size` x `size` pixels (16 or more). Safe on any thread.
QImage DrawAppIcon(int size);

// The icon with the sizes a desktop asks for (16 to 256 pixels). GUI thread.
QIcon AppIcon();

}  // namespace gui
