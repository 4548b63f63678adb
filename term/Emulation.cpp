/*
 * Maps emulation names to the Emulation values and back through one table, and builds the terminal
 * for an emulation. The three emulations that collect escape sequences get the shared escape
 * buffer size; the plain terminal takes none.
 */
#include "term/Emulation.h"

#include "term/AnsiTerminal.h"
#include "term/Vt100Terminal.h"
#include "term/Vt52Terminal.h"

namespace {

struct Entry {
    Emulation emulation;
    const char* name;
};

constexpr Entry kEntries[] = {
    {Emulation::kTty, "tty"},
    {Emulation::kAnsi, "ansi"},
    {Emulation::kVt52, "vt52"},
    {Emulation::kVt100, "vt100"},
};

}  // namespace

// The match is exact and case-sensitive, and the first table entry with that name wins.
bool ParseEmulation(std::string_view name, Emulation& emulation) {
    for (const Entry& entry : kEntries) {
        if (name == entry.name) {
            emulation = entry.emulation;
            return true;
        }
    }
    return false;
}

const char* EmulationName(Emulation emulation) {
    for (const Entry& entry : kEntries) {
        if (entry.emulation == emulation) {
            return entry.name;
        }
    }
    // A value that no table entry holds gets an empty name rather than a null pointer.
    return "";
}

std::unique_ptr<Terminal> MakeTerminal(Emulation emulation, ScreenDriver& screen, ComLink& link) {
    switch (emulation) {
        case Emulation::kAnsi: return std::make_unique<AnsiTerminal>(screen, link, kEscapeBufferSize);
        case Emulation::kVt52: return std::make_unique<Vt52Terminal>(screen, link, kEscapeBufferSize);
        case Emulation::kVt100: return std::make_unique<Vt100Terminal>(screen, link, kEscapeBufferSize);
        // kTty, and any value outside the enum, falls through to the plain terminal.
        case Emulation::kTty: break;
    }
    return std::make_unique<TtyTerminal>(screen, link);
}
