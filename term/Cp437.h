// The characters of a PC text screen (code page 437): screen cells hold these
// bytes, the line-drawing set included, and whoever shows them elsewhere
// turns them into Unicode here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode character a PC screen shows for `byte` (the glyphs of the
// control bytes too; NUL as a blank).
char32_t Cp437Glyph(uint8_t byte);

// `bytes` as UTF-8 text of their glyphs.
std::string Cp437ToUtf8(std::string_view bytes);

// Appends `c` to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
