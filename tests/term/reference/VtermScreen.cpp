// vterm_screen ROWS COLUMNS FILE...: the reference screen for the terminal
// tests. Feeds each file in turn to libvterm (a VT100 of ROWS x COLUMNS,
// 132 columns wide while column mode asks for it) and
// prints the screen after each, in rqscreen's form with --attributes,
// followed by a line "--":
//   one line per row (UTF-8, trailing blanks cut), "cursor: ROW,COLUMN"
//   (1-based), "attributes:" and one line per row with each cell's PC
//   attribute as two hexadecimal digits, background then foreground.
// What the terminal sends back is printed on standard error, escaped.
//
// libvterm's rendition becomes PC colours as a PC text screen would show it:
// default foreground light grey (7), default background black (0), ANSI
// colours 0-7 through the PC colour order, 8-15 their bright forms; bold
// brightens a foreground of 0-7; reverse swaps the two; a background keeps
// its low three bits (a PC background has no bright half). Underline and
// blink have no PC form, and this libvterm keeps no concealed flag per cell.
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace {

constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int PcColour(const VTermColor& colour, int fallback) {
    if (!VTERM_COLOR_IS_INDEXED(&colour)) {
        return fallback;
    }
    const int index = colour.indexed.idx;
    if (index < 8) return kPcColour[index];
    if (index < 16) return kPcColour[index - 8] + 8;
    return fallback;
}

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void PrintSent(const char* bytes, size_t length, void*) {
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            std::fputc(byte, stderr);
        } else {
            std::fprintf(stderr, "\\x%02X", byte);
        }
    }
    std::fputc('\n', stderr);
}

void PrintScreen(VTerm* vt, int rows, int columns) {
    VTermScreen* screen = vterm_obtain_screen(vt);
    std::string attributes;
    for (int row = 0; row < rows; ++row) {
        std::string text;
        std::string blanks;
        for (int column = 0; column < columns; ++column) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
            const uint32_t c = cell.chars[0] == 0 ? ' ' : cell.chars[0];
            if (c == ' ') {
                blanks += ' ';
            } else {
                text += blanks;
                blanks.clear();
                AppendUtf8(text, c);
            }
            int foreground = PcColour(cell.fg, 7);
            int background = PcColour(cell.bg, 0);
            if (cell.attrs.bold && foreground < 8) foreground += 8;
            if (cell.attrs.reverse) std::swap(foreground, background);
            background &= 7;
            char hex[4];
            std::snprintf(hex, sizeof hex, "%X%X", background, foreground);
            attributes += hex;
        }
        std::printf("%s\n", text.c_str());
        attributes += '\n';
    }
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    std::printf("cursor: %d,%d\nattributes:\n%s--\n", cursor.row + 1, cursor.col + 1, attributes.c_str());
}

// Column mode (ESC [ ? 3 h and l) is left to the program around libvterm:
// here the screen becomes 132 or 80 columns wide and is cleared, its
// scrolling region reset and the cursor homed, as a VT100 does.
void Feed(VTerm* vt, const std::string& bytes, int rows, int& columns) {
    size_t from = 0;
    for (;;) {
        const size_t wide = bytes.find("\x1b[?3h", from);
        const size_t narrow = bytes.find("\x1b[?3l", from);
        const size_t at = std::min(wide, narrow);
        vterm_input_write(vt, bytes.data() + from, (at == std::string::npos ? bytes.size() : at) - from);
        if (at == std::string::npos) {
            return;
        }
        columns = at == wide ? 132 : 80;
        vterm_set_size(vt, rows, columns);
        const char clear[] = "\x1b[r\x1b[2J\x1b[H";
        vterm_input_write(vt, clear, sizeof clear - 1);
        from = at + 6;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vterm_screen ROWS COLUMNS FILE...\n");
        return 2;
    }
    const int rows = std::atoi(argv[1]);
    int columns = std::atoi(argv[2]);
    VTerm* vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 0);
    vterm_output_set_callback(vt, PrintSent, nullptr);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (int i = 3; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "vterm_screen: cannot read %s\n", argv[i]);
            return 1;
        }
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        Feed(vt, bytes, rows, columns);
        PrintScreen(vt, rows, columns);
    }
    vterm_free(vt);
    return 0;
}
