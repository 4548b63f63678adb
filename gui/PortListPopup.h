// The port list's open list reads as sentences: each COM name with the device
// behind it ("COM3 — USB serial adapter (/dev/ttyUSB0)"), as wide as its
// longest entry, while the closed box, as narrow as the template makes it,
// shows the COM name alone.
#pragma once

#include <QString>

class QComboBox;

namespace gui {

// The role of an entry's device text ("USB serial adapter (/dev/ttyUSB0)").
constexpr int kPortDeviceRole = Qt::UserRole + 1;

// "COM3 — USB serial adapter (/dev/ttyUSB0)", or the name alone without a device.
QString PortLine(const QString& name, const QString& device);

// Makes `list`'s open list show PortLine of each entry and grow to fit them.
void ShowDevicesInPortList(QComboBox* list);

// Adds `name` at `position` of `list` with `device` as its device text and
// PortLine as its tooltip, and widens the open list to fit it.
void InsertPortEntry(QComboBox* list, int position, const QString& name, const QString& device);

}  // namespace gui
