// The nine 42 x 42 pictures of the window's four buttons: a drawing with the
// button's word under it, and greyed forms that look unavailable (the buttons
// themselves stay enabled; only the picture changes).
#pragma once

#include <QKeySequence>
#include <QPixmap>

#include "update/UpdateWindow.h"

namespace gui {

// Side of a picture in device-independent pixels.
constexpr int kPictureSize = 42;

// True for the nine PictureId numbers.
bool IsButtonPicture(int picture);

// The word drawn under a picture ("Connect", "Read", "Start", "Stop", "Exit");
// empty for a number that is not a picture.
QString PictureWord(int picture);

// The word as drawn, "&" before the letter that is underlined as the
// button's mnemonic: "E&xit" (Alt+X presses Exit); the others have none.
QString PictureCaption(int picture);

// The key sequence of a button's mnemonic, empty for a button without one.
QKeySequence ButtonMnemonic(int picture);

// True for the four greyed forms.
bool IsGreyedPicture(int picture);

// Draws picture `picture` (a PictureId) at `devicePixelRatio`
// (1 for a plain screen); a number that is not a picture gives a transparent
// square. Must run on the GUI thread (it makes a QPixmap).
QPixmap DrawButtonPicture(int picture, qreal devicePixelRatio = 1.0);

}  // namespace gui
