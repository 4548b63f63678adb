// The nine button pictures: each shows a drawing and its whole word, greyed
// forms carry no colour, no two pictures look alike, and Exit's word shows
// its mnemonic.
#include <QImage>

#include <gtest/gtest.h>

#include <set>

#include "gui/ButtonPictures.h"

using namespace gui;

namespace {

constexpr PictureId kAll[] = {PICTURE_EXIT,      PICTURE_CONNECT,    PICTURE_READ,
                              PICTURE_START,     PICTURE_STOP,       PICTURE_START_GREY,
                              PICTURE_READ_GREY, PICTURE_EXIT_GREY,  PICTURE_CONNECT_GREY};

// Counts the visible pixels of `image` inside `rows` [top, bottom).
int VisiblePixels(const QImage& image, int top, int bottom, int left = 0, int right = kPictureSize) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) count += qAlpha(image.pixel(x, y)) > 40;
    return count;
}

int MostSaturation(const QImage& image) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() > 40) most = std::max(most, c.hsvSaturation());
        }
    return most;
}

}  // namespace

TEST(ButtonPictures, EachHasADrawingAboveItsWholeWord) {
    for (int picture : kAll) {
        SCOPED_TRACE(picture);
        const QImage image = DrawButtonPicture(picture).toImage();
        ASSERT_EQ(image.size(), QSize(kPictureSize, kPictureSize));
        EXPECT_GT(VisiblePixels(image, 0, 28), 100);   // the drawing
        EXPECT_GT(VisiblePixels(image, 30, 42), 20);   // the word
        // The word fits: nothing touches the left or right edge of its strip.
        EXPECT_EQ(VisiblePixels(image, 30, 42, 0, 1), 0);
        EXPECT_EQ(VisiblePixels(image, 30, 42, kPictureSize - 1, kPictureSize), 0);
    }
}

TEST(ButtonPictures, GreyedFormsHaveNoColourAndTheOthersDo) {
    for (int picture : kAll) {
        SCOPED_TRACE(picture);
        const int saturation = MostSaturation(DrawButtonPicture(picture).toImage());
        if (IsGreyedPicture(picture)) EXPECT_LT(saturation, 8);
        else EXPECT_GT(saturation, 100);
    }
}

TEST(ButtonPictures, WordsAndDistinctLooks) {
    EXPECT_EQ(PictureWord(PICTURE_CONNECT_GREY), QStringLiteral("Connect"));
    EXPECT_EQ(PictureWord(PICTURE_STOP), QStringLiteral("Stop"));
    EXPECT_EQ(PictureWord(PICTURE_EXIT_GREY), QStringLiteral("Exit"));
    EXPECT_FALSE(IsButtonPicture(138));
    std::set<QByteArray> looks;
    for (int picture : kAll) {
        const QImage image = DrawButtonPicture(picture).toImage();
        looks.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes())));
    }
    EXPECT_EQ(looks.size(), std::size(kAll));
}

TEST(ButtonPictures, SharpOnAHighDensityScreen) {
    const QPixmap doubled = DrawButtonPicture(PICTURE_START, 2.0);
    EXPECT_EQ(doubled.size(), QSize(84, 84));
    EXPECT_EQ(doubled.deviceIndependentSize(), QSizeF(kPictureSize, kPictureSize));
}

// The lowest row of the word strip that shows anything.
static int LowestWordRow(const QImage& image) {
    for (int y = kPictureSize - 1; y >= 30; --y)
        if (VisiblePixels(image, y, y + 1) > 0) return y;
    return -1;
}

TEST(ButtonPictures, OnlyExitUnderlinesItsMnemonicBelowItsWord) {
    // Words without a descender ("Stop" has one) end at their base line,
    // Exit's underline below it.
    int lowestOfTheOthers = 0;
    for (int picture : {PICTURE_CONNECT, PICTURE_READ, PICTURE_START, PICTURE_CONNECT_GREY, PICTURE_READ_GREY,
                        PICTURE_START_GREY}) {
        lowestOfTheOthers = std::max(lowestOfTheOthers, LowestWordRow(DrawButtonPicture(picture).toImage()));
    }
    EXPECT_GT(LowestWordRow(DrawButtonPicture(PICTURE_EXIT).toImage()), lowestOfTheOthers);
    EXPECT_GT(LowestWordRow(DrawButtonPicture(PICTURE_EXIT_GREY).toImage()), lowestOfTheOthers);
    EXPECT_EQ(ButtonMnemonic(PICTURE_EXIT), QKeySequence(Qt::ALT | Qt::Key_X));
    EXPECT_TRUE(ButtonMnemonic(PICTURE_START).isEmpty());
}
