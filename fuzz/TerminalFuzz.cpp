// Feeds arbitrary line bytes to a terminal emulation on a memory screen,
// through the same virtual line and port as a real line: the ANSI-style
// collector (built as fuzz_ansi_collector) or the VT100 state machine
// (fuzz_vt100_state_machine), chosen by RQ_FUZZ_EMULATION. Besides what the
// sanitizers catch, the cursor and the scrolling region must stay inside
// the screen after every byte.
//
// Input: one byte choosing the screen's rows (1 to 64) and columns (1 to
// 160, the VT100 then picks its own), then the line bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "term/HeadlessTerminal.h"

namespace {

void CheckInside(const MemoryScreen& screen) {
    if (screen.CursorRow() < 0 || screen.CursorRow() >= screen.GetRows() || screen.CursorColumn() < 0 ||
        screen.CursorColumn() >= screen.GetColumns() || screen.RegionTop() < 0 ||
        screen.RegionTop() > screen.RegionBottom() || screen.RegionBottom() >= screen.GetRows()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int rows = 1 + data[0] % 64;
    const int columns = 1 + (data[0] * 7) % 160;
    HeadlessTerminal terminal(Emulation::RQ_FUZZ_EMULATION, rows, columns);
    if (terminal.Open() != SUCCESS) {
        std::abort();
    }
    for (size_t i = 1; i < size; ++i) {
        terminal.Feed(std::string_view(reinterpret_cast<const char*>(data + i), 1));
        CheckInside(terminal.Screen());
    }
    terminal.TakeSent();
    return 0;
}
