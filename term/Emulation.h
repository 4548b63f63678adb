// The terminal emulations by name, and a terminal of a chosen one.
#pragma once

#include <memory>
#include <string_view>

#include "term/Terminal.h"

enum class Emulation { kTty, kAnsi, kVt52, kVt100 };

// The escape buffer the emulations that collect sequences get: room for any
// sequence they act on, with many parameters.
constexpr int kEscapeBufferSize = 128;

// "tty", "ansi", "vt52", "vt100"; false for any other name.
bool ParseEmulation(std::string_view name, Emulation& emulation);
const char* EmulationName(Emulation emulation);

// A terminal of `emulation` on `screen` and `link` (both must outlive it).
std::unique_ptr<Terminal> MakeTerminal(Emulation emulation, ScreenDriver& screen, ComLink& link);
