// The nine 42 x 42 pictures of the window's four buttons: a drawing with the
// button's word under it, and greyed forms that look unavailable (the buttons
// themselves stay enabled; only the picture changes).
#pragma once

#include <QPixmap>

namespace gui {

// Picture numbers as the update logic names them.
enum ButtonPicture : int {
    kPictureExit = 130,
    kPictureConnect = 131,
    kPictureRead = 132,
    kPictureStart = 133,
    kPictureStop = 134,
    kPictureStartGreyed = 135,
    kPictureReadGreyed = 136,
    kPictureExitGreyed = 137,
    kPictureConnectGreyed = 140,
};

// Side of a picture in device-independent pixels.
constexpr int kPictureSize = 42;

// True for the nine numbers above.
bool IsButtonPicture(int picture);

// The word drawn under a picture ("Connect", "Read", "Start", "Stop", "Exit");
// empty for a number that is not a picture.
QString PictureWord(int picture);

// True for the four greyed forms.
bool IsGreyedPicture(int picture);

// Draws picture `picture` (one of the nine numbers) at `devicePixelRatio`
// (1 for a plain screen); a number that is not a picture gives a transparent
// square. Must run on the GUI thread (it makes a QPixmap).
QPixmap DrawButtonPicture(int picture, qreal devicePixelRatio = 1.0);

}  // namespace gui
