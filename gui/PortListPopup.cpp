/*
 * Makes a combo box's open list show each port as its name joined with its device text, while the
 * closed box keeps the bare name. InsertPortEntry stores the device under kPortDeviceRole and the
 * joined line as the tooltip. The delegate from ShowDevicesInPortList rebuilds the same line from
 * those roles when it paints. Each insertion may widen the open list.
 */
#include "gui/PortListPopup.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyledItemDelegate>

#include <algorithm>

namespace gui {

namespace {

class PortLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Only the painted text changes; the entry's display data stays the bare name, which is
        // what the closed box shows.
        option->text = PortLine(index.data(Qt::DisplayRole).toString(), index.data(kPortDeviceRole).toString());
    }
};

}  // namespace

QString PortLine(const QString& name, const QString& device) {
    // An empty device gives the name unchanged, e.g. "COM3".
    return device.isEmpty() ? name : name + QStringLiteral(" \u2014 ") + device;
}

void ShowDevicesInPortList(QComboBox* list) { list->setItemDelegate(new PortLineDelegate(list)); }

void InsertPortEntry(QComboBox* list, int position, const QString& name, const QString& device) {
    // An out-of-range position is clamped: -1 inserts at the front, and 7 in a three-entry list
    // appends at 3.
    const int at = std::clamp(position, 0, list->count());
    list->insertItem(at, name);
    list->setItemData(at, device, kPortDeviceRole);
    list->setItemData(at, PortLine(name, device), Qt::ToolTipRole);
    QAbstractItemView* view = list->view();
    // Room for the text, the margins of an entry and a scroll bar.
    const int wanted = list->fontMetrics().horizontalAdvance(PortLine(name, device)) +
                       list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4 * list->fontMetrics().averageCharWidth();
    // Taking the maximum keeps the width of the widest entry so far, so the open list never
    // narrows.
    view->setMinimumWidth(std::max(view->minimumWidth(), wanted));
}

}  // namespace gui
