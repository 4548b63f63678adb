// The update window's layout as its dialog template gives it: every control
// with its id, kind, label and rectangle in dialog units, and the group boxes
// around them. The window is built from this table alone (the progress bar
// excepted, which is placed from the client size).
#pragma once

#include "update/UpdateWindow.h"

namespace gui {

enum class ControlKind { PictureButton, ReadOnlyEdit, DropDownList, Label, GroupBox };

struct ControlTemplate {
    int id;                   // control id; -1 for frames and field labels
    ControlKind kind;
    const char* text;         // label or frame caption ('&' marks the mnemonic); empty for none
    int x, y, width, height;  // dialog units; a drop-down list's height includes its open list
};

// Control ids of the template beyond the fields and buttons of the update
// logic (FieldId, ButtonId).
enum ControlId : int {
    kIdProgressBar = 1000,
    kIdProgressLabel = 1008,
    kIdPortList = 1019,
};

// Size of the window's client area in dialog units.
constexpr int kTemplateWidth = 360;
constexpr int kTemplateHeight = 175;

// Frames first, so that the controls are stacked above them. Each label
// starts where the template's own "Progress:" label starts, 35 units left of
// its field (37 in the right-hand column, whose words are longer), 2 units
// lower, level with the field's text, and ends 2 units before the field. (The
// template gives "Progress:" a width of 30, too narrow for fonts wider than
// the one it was drawn for.)
inline constexpr ControlTemplate kWindowTemplate[] = {
    {-1, ControlKind::GroupBox, "", 7, 6, 346, 162},
    {-1, ControlKind::GroupBox, "System", 15, 14, 330, 47},
    {-1, ControlKind::GroupBox, "File", 15, 64, 330, 47},
    {-1, ControlKind::GroupBox, "Update", 15, 114, 275, 47},
    // The frame's title carries no mnemonic: the Exit button's word does.
    {-1, ControlKind::GroupBox, "Exit", 297, 114, 48, 47},

    {BUTTON_CONNECT, ControlKind::PictureButton, "", 23, 25, 32, 28},
    {-1, ControlKind::Label, "Status:", 63, 27, 33, 8},
    {FIELD_STATUS, ControlKind::ReadOnlyEdit, "", 98, 25, 115, 12},
    {-1, ControlKind::Label, "PC Port:", 63, 43, 33, 8},
    {kIdPortList, ControlKind::DropDownList, "", 98, 41, 48, 109},
    {-1, ControlKind::Label, "Type:", 220, 27, 35, 8},
    {FIELD_SYSTEM_TYPE, ControlKind::ReadOnlyEdit, "", 257, 25, 80, 12},
    {-1, ControlKind::Label, "Version:", 220, 43, 35, 8},
    {FIELD_SYSTEM_VERSION, ControlKind::ReadOnlyEdit, "", 257, 41, 80, 12},

    {BUTTON_READ, ControlKind::PictureButton, "", 23, 75, 32, 28},
    {-1, ControlKind::Label, "Name:", 63, 77, 33, 8},
    {FIELD_FILE_NAME, ControlKind::ReadOnlyEdit, "", 98, 75, 115, 12},
    {-1, ControlKind::Label, "Type:", 220, 77, 35, 8},
    {FIELD_FILE_TYPE, ControlKind::ReadOnlyEdit, "", 257, 75, 80, 12},
    {-1, ControlKind::Label, "Version:", 220, 93, 35, 8},
    {FIELD_FILE_VERSION, ControlKind::ReadOnlyEdit, "", 257, 91, 80, 12},

    {BUTTON_START, ControlKind::PictureButton, "", 23, 125, 32, 28},
    {kIdProgressLabel, ControlKind::Label, "Progress:", 63, 134, 33, 8},

    {BUTTON_EXIT, ControlKind::PictureButton, "", 305, 125, 32, 28},
};

}  // namespace gui
