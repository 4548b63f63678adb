// The update window's layout as its dialog template gives it: every control
// with its id, kind, label, rectangle in dialog units and maximum text length,
// and the group boxes around them. The window is built from this table alone.
#pragma once

namespace gui {

enum class ControlKind { PictureButton, ReadOnlyEdit, DropDownList, Label, GroupBox };

struct ControlTemplate {
    int id;             // control id the update logic uses; -1 for frames and labels
    ControlKind kind;
    const char* text;   // label or frame caption ('&' marks the mnemonic); empty for none
    int x, y, width, height;  // dialog units; a drop-down list's height includes its open list
    int maxLength;      // longest text a read-only field may hold when read back; 0 for none
};

// Control ids of the template.
enum ControlId : int {
    kIdExit = 1,
    kIdProgressBar = 1000,
    kIdStart = 1001,
    kIdSystemVersion = 1006,
    kIdFileVersion = 1007,
    kIdProgressLabel = 1008,
    kIdFileType = 1010,
    kIdRead = 1011,
    kIdFileName = 1013,
    kIdSystemType = 1014,
    kIdConnect = 1015,
    kIdStatus = 1016,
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
    {-1, ControlKind::GroupBox, "", 7, 6, 346, 162, 0},
    {-1, ControlKind::GroupBox, "System", 15, 14, 330, 47, 0},
    {-1, ControlKind::GroupBox, "File", 15, 64, 330, 47, 0},
    {-1, ControlKind::GroupBox, "Update", 15, 114, 275, 47, 0},
    {-1, ControlKind::GroupBox, "E&xit", 297, 114, 48, 47, 0},

    {kIdConnect, ControlKind::PictureButton, "", 23, 25, 32, 28, 0},
    {-1, ControlKind::Label, "Status:", 63, 27, 33, 8, 0},
    {kIdStatus, ControlKind::ReadOnlyEdit, "", 98, 25, 115, 12, 25},
    {-1, ControlKind::Label, "PC Port:", 63, 43, 33, 8, 0},
    {kIdPortList, ControlKind::DropDownList, "", 98, 41, 48, 109, 0},
    {-1, ControlKind::Label, "Type:", 220, 27, 35, 8, 0},
    {kIdSystemType, ControlKind::ReadOnlyEdit, "", 257, 25, 80, 12, 20},
    {-1, ControlKind::Label, "Version:", 220, 43, 35, 8, 0},
    {kIdSystemVersion, ControlKind::ReadOnlyEdit, "", 257, 41, 80, 12, 20},

    {kIdRead, ControlKind::PictureButton, "", 23, 75, 32, 28, 0},
    {-1, ControlKind::Label, "Name:", 63, 77, 33, 8, 0},
    {kIdFileName, ControlKind::ReadOnlyEdit, "", 98, 75, 115, 12, 60},
    {-1, ControlKind::Label, "Type:", 220, 77, 35, 8, 0},
    {kIdFileType, ControlKind::ReadOnlyEdit, "", 257, 75, 80, 12, 24},
    {-1, ControlKind::Label, "Version:", 220, 93, 35, 8, 0},
    {kIdFileVersion, ControlKind::ReadOnlyEdit, "", 257, 91, 80, 12, 20},

    {kIdStart, ControlKind::PictureButton, "", 23, 125, 32, 28, 0},
    {kIdProgressLabel, ControlKind::Label, "Progress:", 63, 134, 33, 8, 0},

    {kIdExit, ControlKind::PictureButton, "", 305, 125, 32, 28, 0},
};

}  // namespace gui
