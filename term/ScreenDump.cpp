/*
 * Turns a MemoryScreen into printable text and makes raw bytes readable. DumpScreen reads the
 * screen only through its accessors, going over the rows once for glyphs and again for attributes.
 */
#include "term/ScreenDump.h"

#include <cstdio>

#include "term/Cp437.h"

std::string DumpScreen(const MemoryScreen& screen, bool withAttributes) {
    std::string text;
    for (int row = 0; row < screen.GetRows(); ++row) {
        std::string bytes = screen.RowBytes(row);
        // A NUL shows as a blank, so it is cut like one.
        const size_t end = bytes.find_last_not_of(std::string(" \0", 2));
        bytes.resize(end == std::string::npos ? 0 : end + 1);
        text += Cp437ToUtf8(bytes) + "\n";
    }
    // The screen reports a 0-based cursor, so 1 is added to each part: row 0, column 4 prints as
    // "cursor: 1,5".
    text += "cursor: " + std::to_string(screen.CursorRow() + 1) + "," + std::to_string(screen.CursorColumn() + 1);
    text += screen.CursorVisible() ? "\n" : " hidden\n";
    if (screen.Inverted()) {
        text += "screen: inverted\n";
    }
    if (withAttributes) {
        text += "attributes:\n";
        for (int row = 0; row < screen.GetRows(); ++row) {
            for (int column = 0; column < screen.GetColumns(); ++column) {
                char hex[4];
                // A one-byte attribute such as 0x1F gives "1F" plus its terminator, which fits the
                // four-byte buffer.
                std::snprintf(hex, sizeof hex, "%02X", screen.Cell(row, column).attribute);
                text += hex;
            }
            text += "\n";
        }
    }
    return text;
}

std::string EscapeBytes(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash itself is escaped, so every backslash in the result starts a \xNN: an
        // input backslash becomes "\x5C".
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            text += hex;
        }
    }
    return text;
}
