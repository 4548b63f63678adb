/*
 * Lookup tables and text fitting for the window's fields, buttons and pictures, keyed by the ids
 * of UpdateWindow.h; each switch answers a neutral value (0, -1 or "?") for an id it does not
 * know.
 */
#include "update/UpdateWindow.h"

#include <iterator>

int FieldMaxLength(int field) {
    switch (field) {
        case FIELD_STATUS: return 25;
        case FIELD_SYSTEM_TYPE: return 20;
        case FIELD_SYSTEM_VERSION: return 20;
        case FIELD_FILE_NAME: return 60;
        case FIELD_FILE_TYPE: return 24;
        case FIELD_FILE_VERSION: return 20;
        default: return 0;
    }
}

// Worked example: a 10-byte name with limit 8 keeps its last 5 bytes after "...", 8 bytes in all;
// a limit of 3 or less leaves no room for the ellipsis and keeps the first `limit` bytes instead.
std::string FitToLength(const std::string& text, size_t limit) {
    constexpr char kEllipsis[] = "...";
    constexpr size_t kEllipsisLength = sizeof kEllipsis - 1;
    if (text.size() <= limit) return text;
    if (limit <= kEllipsisLength) return text.substr(0, limit);
    size_t start = text.size() - (limit - kEllipsisLength);
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    return kEllipsis + text.substr(start);
}

int FieldIndex(int field) {
    // Linear search; the position follows the order of kAllFields, not the value of the id.
    for (int i = 0; i < static_cast<int>(std::size(kAllFields)); ++i) {
        if (kAllFields[i] == field) return i;
    }
    return -1;
}

const char* FieldLabel(int field) {
    switch (field) {
        case FIELD_STATUS: return "Status";
        case FIELD_SYSTEM_TYPE: return "System Type";
        case FIELD_SYSTEM_VERSION: return "System Version";
        case FIELD_FILE_NAME: return "File Name";
        case FIELD_FILE_TYPE: return "File Type";
        case FIELD_FILE_VERSION: return "File Version";
        default: return "?";
    }
}

const char* ButtonLabel(int button) {
    switch (button) {
        case BUTTON_CONNECT: return "Connect";
        case BUTTON_READ: return "Read";
        case BUTTON_START: return "Start";
        case BUTTON_EXIT: return "Exit";
        default: return "?";
    }
}

std::string PictureLabel(int picture) {
    switch (picture) {
        case PICTURE_EXIT: return "Exit";
        case PICTURE_CONNECT: return "Connect";
        case PICTURE_READ: return "Read";
        case PICTURE_START: return "Start";
        case PICTURE_STOP: return "Stop";
        case PICTURE_START_GREY: return "Start (grey)";
        case PICTURE_READ_GREY: return "Read (grey)";
        case PICTURE_EXIT_GREY: return "Exit (grey)";
        case PICTURE_CONNECT_GREY: return "Connect (grey)";
        default: return "?";
    }
}
