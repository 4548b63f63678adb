// Runs terminals on a memory screen for the tests: a headless terminal on a
// virtual line of its own, snapshots of the screen,
// and the check that a byte stream gives the same screen whole and split in
// two at every byte.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "term/HeadlessTerminal.h"

namespace termtest {

// One screen at a moment: its rows as bytes (trailing blanks cut), every
// cell's attribute, the 1-based cursor, and what the terminal sent.
struct Snapshot {
    std::vector<std::string> rows;
    std::vector<std::string> attributes;  // one byte per cell
    int cursorRow = 0;
    int cursorColumn = 0;
    std::string sent;

    bool operator==(const Snapshot&) const = default;
};

// A headless terminal of `emulation` on a `rows` x `columns` screen.
std::unique_ptr<HeadlessTerminal> MakeRig(Emulation emulation, int rows = 24, int columns = 80);

// The screen of `rig` now, taking what its terminal sent.
Snapshot Take(HeadlessTerminal& rig);

// A readable form of `bytes` for failure messages: printable ASCII as it
// is, everything else as \xNN.
std::string Escaped(const std::string& bytes);

// A table row: a byte stream and what it must leave on a fresh terminal.
struct StreamCase {
    const char* name;
    std::string input;
    // The top rows, trailing blanks cut; rows not listed must be blank.
    std::vector<std::string> rows;
    int cursorRow;  // 1-based
    int cursorColumn;
    std::string sent = "";
};

// Feeds the case whole and checks rows, cursor and replies; then feeds it
// split in two at every byte and expects the same snapshot each time.
void CheckStream(Emulation emulation, const StreamCase& c, int rows = 24, int columns = 80);

// A table row: a byte stream and the colours of the character after it.
struct ColourCase {
    const char* name;
    std::string input;
    int foreground;
    int background;
};

// Feeds the case and an "X" to a fresh terminal and checks the X's colours.
void CheckColours(Emulation emulation, const ColourCase& c);

}  // namespace termtest
