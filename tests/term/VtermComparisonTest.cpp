// The VT100 terminal against libvterm as a reference screen. Byte streams
// recorded from vttest's screens and from ordinary programs (tests/term/
// streams, made by tests/term/record-streams) are fed to both, screen after
// screen; the screens are compared cell by cell, characters and colours,
// and so is the cursor. Every difference must be one the table of allowed
// differences below explains by what the terminal is required to do; any
// other difference is a defect, and so is an entry of the table that no
// stream needs any more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "TerminalRig.h"
#include "term/Cp437.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 24;
constexpr int kColumns = 80;
// Unexplained differences reported one by one; the rest are counted.
constexpr int kReported = 40;

// One screen of the reference: characters, attributes, cursor (1-based).
struct ReferenceScreen {
    std::vector<std::u32string> rows;
    std::vector<std::string> attributes;  // two hex digits per cell
    int cursorRow = 0;
    int cursorColumn = 0;
    int columns = 0;  // 80, or 132 in column mode
};

// The attribute a cell shows: a screen in reverse video swaps the colours,
// the background keeping its low three bits.
int ShownAttribute(const MemoryScreen& screen, const ScreenCell& cell) {
    if (!screen.Inverted()) {
        return cell.attribute;
    }
    return ((cell.Foreground() & 7) << 4) | cell.Background();
}

std::u32string DecodeUtf8(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? byte : byte & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + static_cast<size_t>(k) < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
        }
        out += c;
        i += static_cast<size_t>(length);
    }
    return out;
}

// Runs the reference program on the files and reads the screens it prints.
std::vector<ReferenceScreen> RunReference(const std::vector<fs::path>& files) {
    std::string command = std::string(RQ_BINARY_DIR) + "/tests/vterm_screen " + std::to_string(kRows) + " " +
                          std::to_string(kColumns);
    for (const auto& file : files) {
        command += " '" + file.string() + "'";
    }
    command += " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, got);
        }
        pclose(pipe);
    }
    std::vector<ReferenceScreen> screens;
    std::istringstream lines(output);
    std::string line;
    for (;;) {
        ReferenceScreen screen;
        for (int row = 0; row < kRows && std::getline(lines, line); ++row) {
            screen.rows.push_back(DecodeUtf8(line));
        }
        if (!std::getline(lines, line) || std::sscanf(line.c_str(), "cursor: %d,%d", &screen.cursorRow,
                                                      &screen.cursorColumn) != 2) {
            break;
        }
        std::getline(lines, line);  // "attributes:"
        for (int row = 0; row < kRows && std::getline(lines, line); ++row) {
            screen.attributes.push_back(line);
        }
        std::getline(lines, line);  // "--"
        screen.columns = screen.attributes.empty() ? 0 : static_cast<int>(screen.attributes[0].size() / 2);
        for (auto& row : screen.rows) {
            row.resize(static_cast<size_t>(screen.columns), U' ');
        }
        screens.push_back(screen);
    }
    return screens;
}

// One cell where the two screens differ.
struct Difference {
    std::string session;
    int screen;  // index of the stream file
    int row;     // 1-based; 0 for the cursor
    int column;
    char32_t ours;
    char32_t theirs;
    int ourAttribute;
    int theirAttribute;
};

// A difference the terminal is required to make, and why.
struct Allowed {
    const char* reason;
    std::function<bool(const Difference&)> covers;
    int used = 0;
};

// The PC character the terminal shows where libvterm shows one of `theirs`,
// in the same colours.
bool CharacterPair(const Difference& d, char32_t ours, std::u32string theirs) {
    return d.row > 0 && d.ours == ours && theirs.find(d.theirs) != std::u32string::npos &&
           d.ourAttribute == d.theirAttribute;
}

// Any difference, the cursor's too, on the screens `screens` of `session`:
// for features the terminal keeps no state for, whose effect spreads over a
// screen.
std::function<bool(const Difference&)> OnScreens(const char* session, std::vector<int> screens) {
    return [session, screens](const Difference& d) {
        return d.session == session && std::find(screens.begin(), screens.end(), d.screen) != screens.end();
    };
}

std::vector<Allowed> AllowedDifferences() {
    return {
        {"the line-drawing set shows PC characters: the five horizontal scan lines are one PC line",
         [](const Difference& d) { return CharacterPair(d, U'─', U"⎺⎻⎼⎽"); }},
        {"the line-drawing set shows PC characters: the PC glyphs nearest to the checkerboard, diamond, "
         "control pictures, less and greater or equal, not equal and centred dot",
         [](const Difference& d) {
             return CharacterPair(d, U'░', U"▒") || CharacterPair(d, U'♦', U"◆") || CharacterPair(d, U'○', U"␉") ||
                    CharacterPair(d, U'♀', U"␌") || CharacterPair(d, U'←', U"␍") || CharacterPair(d, U'↓', U"␊") ||
                    CharacterPair(d, U'↕', U"␤") || CharacterPair(d, U'♂', U"␋") || CharacterPair(d, U'≤', U"⩽") ||
                    CharacterPair(d, U'≥', U"⩾") || CharacterPair(d, U'╪', U"≠") || CharacterPair(d, U'•', U"·");
         }},
        {"byte 95 of the line-drawing set is a blank (libvterm leaves it an underscore)",
         [](const Difference& d) { return CharacterPair(d, U' ', U"_"); }},
        {"DEL (127) is shown: the terminal displays every byte from 32 to 127",
         [](const Difference& d) { return CharacterPair(d, U'⌂', U" "); }},
        {"the UK set changes only what is sent: a received # stays #",
         [](const Difference& d) { return CharacterPair(d, U'#', U"£"); }},
        {"origin mode (ESC [ ? 6 h) is a flag the terminal keeps without moving the home position into the "
         "scrolling region: vttest's origin-mode lines land relative to the screen",
         [](const Difference& d) {
             return OnScreens("vttest-cursor", {3, 4})(d) || OnScreens("vttest-screen", {11})(d);
         }},
        {"a control character inside a control sequence ends the sequence unacted",
         OnScreens("vttest-cursor", {5})},
        {"autowrap mode (ESC [ ? 7 l) is a flag the terminal keeps; the screen wraps by its own setting",
         OnScreens("vttest-screen", {1})},
        {"graphic rendition: bold, blink and reverse count for one sequence and act in the order bold, blink, "
         "reverse (blinking reverse text shows dark grey); a PC screen shows no underline or blink",
         OnScreens("vttest-screen", {13, 14})},
        {"saving the cursor (ESC 7) keeps its position, character sets and origin flag, not the rendition",
         OnScreens("vttest-screen", {15})},
    };
}

// Counts `d` against the first entry that covers it; false when none does.
bool Explained(std::vector<Allowed>& allowed, const Difference& d) {
    const auto rule = std::find_if(allowed.begin(), allowed.end(), [&](const Allowed& a) { return a.covers(d); });
    if (rule == allowed.end()) {
        return false;
    }
    ++rule->used;
    return true;
}

std::string Utf8(char32_t c) {
    std::string out;
    AppendUtf8(out, c);
    return out;
}

TEST(VtermComparison, TheVt100ShowsWhatLibvtermShowsButForTheDifferencesItMustMake) {
    const fs::path streams = fs::path(RQ_SOURCE_DIR) / "tests/term/streams";
    ASSERT_TRUE(fs::is_directory(streams)) << streams;
    std::vector<fs::path> sessions(fs::directory_iterator(streams), fs::directory_iterator{});
    std::sort(sessions.begin(), sessions.end());
    std::vector<Allowed> allowed = AllowedDifferences();
    int unexplained = 0;
    for (const auto& session : sessions) {
        std::vector<fs::path> files(fs::directory_iterator(session), fs::directory_iterator{});
        std::sort(files.begin(), files.end());
        const std::vector<ReferenceScreen> reference = RunReference(files);
        ASSERT_EQ(reference.size(), files.size()) << session;
        auto rig = termtest::MakeRig(Emulation::kVt100, kRows, kColumns);
        for (size_t k = 0; k < files.size(); ++k) {
            std::ifstream in(files[k], std::ios::binary);
            rig->Feed(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
            const MemoryScreen& screen = rig->Screen();
            const ReferenceScreen& theirs = reference[k];
            const std::string where = session.filename().string() + "/" + files[k].filename().string();
            const Difference d0{session.filename().string(), static_cast<int>(k), 0, 0, 0, 0, 0, 0};
            if (screen.GetColumns() != theirs.columns) {
                ADD_FAILURE() << where << ": " << screen.GetColumns() << " columns, libvterm " << theirs.columns;
                continue;
            }
            for (int row = 0; row < kRows; ++row) {
                for (int column = 0; column < theirs.columns; ++column) {
                    const ScreenCell& cell = screen.Cell(row, column);
                    const int theirAttribute =
                        std::stoi(theirs.attributes[static_cast<size_t>(row)].substr(static_cast<size_t>(column) * 2, 2),
                                  nullptr, 16);
                    const Difference d{session.filename().string(), static_cast<int>(k), row + 1, column + 1,
                                       Cp437Glyph(cell.character), theirs.rows[static_cast<size_t>(row)][static_cast<size_t>(column)],
                                       ShownAttribute(screen, cell), theirAttribute};
                    if (d.ours == d.theirs && d.ourAttribute == d.theirAttribute) {
                        continue;
                    }
                    if (!Explained(allowed, d) && ++unexplained <= kReported) {
                        ADD_FAILURE() << where << " row " << d.row << " column " << d.column << ": ours '" << Utf8(d.ours)
                                      << "' " << std::hex << d.ourAttribute << ", libvterm '" << Utf8(d.theirs) << "' "
                                      << d.theirAttribute << std::dec;
                    }
                }
            }
            // The cursor, as a difference in row 0.
            const Difference cursor{d0.session, d0.screen, 0, 0, 0, 0, 0, 0};
            if ((screen.CursorRow() + 1 != theirs.cursorRow || screen.CursorColumn() + 1 != theirs.cursorColumn) &&
                !Explained(allowed, cursor) && ++unexplained <= kReported) {
                ADD_FAILURE() << where << " cursor: ours " << screen.CursorRow() + 1 << "," << screen.CursorColumn() + 1
                              << ", libvterm " << theirs.cursorRow << "," << theirs.cursorColumn;
            }
        }
    }
    EXPECT_EQ(unexplained, 0) << "cells that differ without a reason";
    for (const Allowed& a : allowed) {
        EXPECT_GT(a.used, 0) << "no stream needs: " << a.reason;
    }
}

}  // namespace
