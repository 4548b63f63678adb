#include "comm/PortOpenCount.h"

#include <array>
#include <atomic>

namespace {

// Atomic entries: links are opened on one thread, but tests and programs
// may run several lines in one process.
std::array<std::atomic<uint16_t>, kPortOpenCountSize> openCounts{};

bool InTable(int port) { return port >= 0 && port < kPortOpenCountSize; }

}  // namespace

uint16_t PortOpenCount(int port) { return InTable(port) ? openCounts[port].load() : 0; }

void IncrementPortOpenCount(int port) {
    if (InTable(port)) {
        ++openCounts[port];
    }
}

void DecrementPortOpenCount(int port) {
    if (!InTable(port)) {
        return;
    }
    uint16_t count = openCounts[port].load();
    while (count != 0 && !openCounts[port].compare_exchange_weak(count, count - 1)) {
    }
}
