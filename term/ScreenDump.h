// A memory screen as text, the form rqscreen prints:
//   one line per row: its characters as UTF-8 (PC glyphs), trailing blanks cut;
//   "cursor: ROW,COLUMN" (1-based), with " hidden" when the cursor is hidden
//   and a line "screen: inverted" while the screen shows reverse video;
//   with attributes, a line "attributes:" and one line per row holding each
//   cell's PC attribute as two hexadecimal digits, background then
//   foreground ("07" light grey on black, "1F" white on blue).
#pragma once

#include <string>
#include <string_view>

#include "term/MemoryScreen.h"

std::string DumpScreen(const MemoryScreen& screen, bool withAttributes);

// `bytes` readable on any terminal: printable ASCII as it is, a backslash and
// every other byte as \xNN.
std::string EscapeBytes(std::string_view bytes);
