/*
 * Builds headless terminals on memory screens and turns a screen into a Snapshot of trimmed rows,
 * per-cell attribute bytes, a 1-based cursor and the bytes the terminal sent. CheckStream compares
 * one fresh terminal fed a stream whole against the expected table row. It then feeds fresh
 * terminals the same stream in two pieces at every split point and requires each snapshot to equal
 * the whole one. CheckColours reads the colours of an "X" written after a stream.
 */
#include "TerminalRig.h"

#include "term/ScreenDump.h"

namespace termtest {
namespace {

// Only trailing blanks are removed; leading blanks stay.
std::string Trimmed(std::string row) {
    while (!row.empty() && row.back() == ' ') {
        row.pop_back();
    }
    return row;
}

}  // namespace

std::unique_ptr<HeadlessTerminal> MakeRig(Emulation emulation, int rows, int columns) {
    auto rig = std::make_unique<HeadlessTerminal>(emulation, rows, columns);
    // EXPECT rather than ASSERT: a failed Open is reported but the rig is still returned.
    EXPECT_EQ(rig->Open(), SUCCESS);
    return rig;
}

Snapshot Take(HeadlessTerminal& rig) {
    Snapshot snapshot;
    MemoryScreen& screen = rig.Screen();
    for (int row = 0; row < screen.GetRows(); ++row) {
        snapshot.rows.push_back(Trimmed(screen.RowBytes(row)));
        std::string attributes;
        for (int column = 0; column < screen.GetColumns(); ++column) {
            // Each cell contributes one byte, so the string's length is the column count.
            attributes += static_cast<char>(screen.Cell(row, column).attribute);
        }
        snapshot.attributes.push_back(attributes);
    }
    // Snapshots are 1-based, matching StreamCase.
    snapshot.cursorRow = screen.CursorRow() + 1;
    snapshot.cursorColumn = screen.CursorColumn() + 1;
    snapshot.sent = rig.TakeSent();
    return snapshot;
}

std::string Escaped(const std::string& bytes) { return EscapeBytes(bytes); }

void CheckStream(Emulation emulation, const StreamCase& c, int rows, int columns) {
    SCOPED_TRACE(c.name);
    Snapshot whole;
    {
        auto rig = MakeRig(emulation, rows, columns);
        // Drains what was sent before the stream, so only replies to the stream are compared.
        rig->TakeSent();
        rig->Feed(c.input);
        whole = Take(*rig);
    }
    std::vector<std::string> expected = c.rows;
    // Pads the listed rows with blanks up to the screen height.
    expected.resize(static_cast<size_t>(rows));
    for (size_t row = 0; row < expected.size(); ++row) {
        EXPECT_EQ(Escaped(whole.rows[row]), Escaped(expected[row])) << "row " << row + 1;
    }
    EXPECT_EQ(whole.cursorRow, c.cursorRow) << "cursor row";
    EXPECT_EQ(whole.cursorColumn, c.cursorColumn) << "cursor column";
    EXPECT_EQ(Escaped(whole.sent), Escaped(c.sent)) << "sent";

    // Splits run from 1 to size - 1, so both pieces are non-empty; a 4-byte stream is tried split
    // after bytes 1, 2 and 3. A terminal that loses its place in a sequence cut across two Feed
    // calls gives a different snapshot.
    for (size_t split = 1; split < c.input.size(); ++split) {
        auto rig = MakeRig(emulation, rows, columns);
        rig->TakeSent();
        rig->Feed(c.input.substr(0, split));
        rig->Feed(c.input.substr(split));
        EXPECT_TRUE(Take(*rig) == whole) << "split after byte " << split;
    }
}

void CheckColours(Emulation emulation, const ColourCase& c) {
    SCOPED_TRACE(c.name);
    auto rig = MakeRig(emulation);
    // Only cell 0,0 is read, so each case's stream must leave the cursor at home for the X to land
    // there.
    rig->Feed(c.input + "X");
    EXPECT_EQ(rig->Screen().Cell(0, 0).Foreground(), c.foreground);
    EXPECT_EQ(rig->Screen().Cell(0, 0).Background(), c.background);
}

}  // namespace termtest
