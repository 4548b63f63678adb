// The window built from its template: where the controls land, that labels
// and captions are not clipped, that the bar sits where the client size puts
// it, that everything grows with the font, and the port list names each device.
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include "gui/DialogUnits.h"
#include "gui/QtUpdateWindow.h"
#include "gui/WindowTemplate.h"

using namespace gui;

namespace {

// The frames and labels of the window, found by their texts.
QList<QGroupBox*> Frames(QWidget& window) { return window.findChildren<QGroupBox*>(); }

QGroupBox* FrameTitled(QWidget& window, const QString& title) {
    for (QGroupBox* frame : Frames(window))
        if (frame->title() == title) return frame;
    return nullptr;
}

}  // namespace

TEST(WindowLayout, ControlsSitAtTheirTemplateRectanglesInDialogUnits) {
    QtUpdateWindow window;
    const DialogUnits units(window.font());
    EXPECT_EQ(window.size(), QSize(units.X(360), units.Y(175)));
    // The dialog template's rectangles (x, y, width, height in dialog
    // units), written out here rather than taken from the table the window
    // is built from.
    const struct {
        int id;
        int x, y, width, height;
    } rows[] = {
        {BUTTON_CONNECT, 23, 25, 32, 28},      {BUTTON_READ, 23, 75, 32, 28},
        {BUTTON_START, 23, 125, 32, 28},       {BUTTON_EXIT, 305, 125, 32, 28},
        {FIELD_STATUS, 98, 25, 115, 12},       {FIELD_SYSTEM_TYPE, 257, 25, 80, 12},
        {FIELD_SYSTEM_VERSION, 257, 41, 80, 12}, {FIELD_FILE_NAME, 98, 75, 115, 12},
        {FIELD_FILE_TYPE, 257, 75, 80, 12},    {FIELD_FILE_VERSION, 257, 91, 80, 12},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        QWidget* control = window.Control(row.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), QRect(QPoint(units.X(row.x), units.Y(row.y)),
                                             QPoint(units.X(row.x + row.width) - 1, units.Y(row.y + row.height) - 1)));
    }
    // The port list: its place and width; its height is the closed box's.
    QWidget* ports = window.Control(kIdPortList);
    EXPECT_EQ(ports->pos(), QPoint(units.X(98), units.Y(41)));
    EXPECT_EQ(ports->width(), units.X(98 + 48) - units.X(98));
}

TEST(WindowLayout, ProgressBarIsPlacedFromTheClientSize) {
    QtUpdateWindow window;
    const int w = window.width(), h = window.height();
    auto* bar = qobject_cast<QProgressBar*>(window.Control(kIdProgressBar));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(QPoint(int(0.275 * w), int(0.762 * h)),
                                     QPoint(int(0.78 * w) - 1, int(0.83 * h) - 1)));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    // The template meant it for the Update group, right of its label.
    QGroupBox* update = FrameTitled(window, QStringLiteral("Update"));
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(update->geometry().contains(bar->geometry()));
    EXPECT_GT(bar->x(), window.Control(kIdProgressLabel)->geometry().right());
}

TEST(WindowLayout, ButtonsAndFieldsLieInsideTheirGroups) {
    QtUpdateWindow window;
    const struct {
        int id;
        const char* group;
    } rows[] = {
        {BUTTON_CONNECT, "System"},      {FIELD_STATUS, "System"},   {kIdPortList, "System"},
        {FIELD_SYSTEM_TYPE, "System"},   {FIELD_SYSTEM_VERSION, "System"}, {BUTTON_READ, "File"},
        {FIELD_FILE_NAME, "File"},       {FIELD_FILE_TYPE, "File"},   {FIELD_FILE_VERSION, "File"},
        {BUTTON_START, "Update"},        {BUTTON_EXIT, "Exit"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        QGroupBox* frame = FrameTitled(window, QString::fromLatin1(row.group));
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->geometry().contains(window.Control(row.id)->geometry()));
    }
}

TEST(WindowLayout, LabelsAndCaptionsAreNotClipped) {
    QtUpdateWindow window;
    const QList<QLabel*> labels = window.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 8);  // seven field labels and "Progress:"
    QStringList texts;
    for (QLabel* label : labels) {
        SCOPED_TRACE(label->text().toStdString());
        texts << label->text();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
        // A label ends before the control it names begins.
        for (QWidget* control : {window.Control(FIELD_STATUS), window.Control(FIELD_SYSTEM_TYPE),
                                 window.Control(kIdProgressBar)}) {
            EXPECT_FALSE(label->geometry().intersects(control->geometry()));
        }
    }
    texts.sort();
    EXPECT_EQ(texts.join(QLatin1Char('|')), QStringLiteral("Name:|PC Port:|Progress:|Status:|Type:|Type:|Version:|"
                                                           "Version:"));
}

TEST(WindowLayout, FieldsAreReadOnlyAndStartEmpty) {
    QtUpdateWindow window;
    for (int id : {FIELD_STATUS, FIELD_SYSTEM_TYPE, FIELD_SYSTEM_VERSION, FIELD_FILE_NAME, FIELD_FILE_TYPE, FIELD_FILE_VERSION}) {
        auto* edit = qobject_cast<QLineEdit*>(window.Control(id));
        ASSERT_NE(edit, nullptr) << id;
        EXPECT_TRUE(edit->isReadOnly());
        EXPECT_TRUE(edit->text().isEmpty());
    }
}

TEST(WindowLayout, WindowGrowsWithTheFont) {
    QtUpdateWindow small;
    QFont bigFont = small.font();
    bigFont.setPointSizeF(bigFont.pointSizeF() * 2);
    const DialogUnits smallUnits(small.font()), bigUnits(bigFont);
    EXPECT_GT(bigUnits.BaseWidth(), smallUnits.BaseWidth());
    EXPECT_GT(bigUnits.BaseHeight(), smallUnits.BaseHeight());
    // A template rectangle keeps its proportions within rounding.
    const QRect a = smallUnits.Rect(98, 25, 115, 12), b = bigUnits.Rect(98, 25, 115, 12);
    EXPECT_NEAR(double(b.width()) / a.width(), double(bigUnits.BaseWidth()) / smallUnits.BaseWidth(), 0.05);
}

TEST(WindowLayout, PortListShowsNamesClosedAndNamesWithTheirDevicesOpen) {
    QtUpdateWindow window;
    window.show();
    window.InsertPort(0, "COM3", "USB serial adapter FT232R USB UART (/dev/ttyUSB0)");
    window.InsertPort(0, "COM1", "simulated system");
    window.SetPortSelection(1);
    auto* list = qobject_cast<QComboBox*>(window.Control(kIdPortList));
    const QString line = QStringLiteral("COM3 \u2014 USB serial adapter FT232R USB UART (/dev/ttyUSB0)");
    EXPECT_EQ(list->currentText(), QStringLiteral("COM3"));
    EXPECT_EQ(list->toolTip(), line);
    EXPECT_EQ(list->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("COM1 \u2014 simulated system"));
    // Each entry of the open list is laid out as its sentence, in a list wide
    // enough to show it whole.
    QStyleOptionViewItem option;
    option.initFrom(list->view());
    const QSize entry = list->view()->itemDelegate()->sizeHint(option, list->model()->index(1, 0));
    EXPECT_GE(entry.width(), list->fontMetrics().horizontalAdvance(line));
    list->showPopup();
    EXPECT_GE(list->view()->width(), list->fontMetrics().horizontalAdvance(line));
    list->hidePopup();
}
