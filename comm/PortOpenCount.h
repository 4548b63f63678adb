// The process-wide table of open counts, one per port index: the number of
// live link objects that hold the port open. A driver's Open refuses a port
// whose count is not zero; the ComLink destructor gives the count back.
#pragma once

#include <cstdint>

// Port indices the table covers: 0 (COM1) to kPortOpenCountSize - 1.
constexpr int kPortOpenCountSize = 256;

// The count of `port`; 0 for an index outside the table.
uint16_t PortOpenCount(int port);
// Adds one holder; an index outside the table is ignored.
void IncrementPortOpenCount(int port);
// Removes one holder; a count of 0 stays 0, an index outside the table is ignored.
void DecrementPortOpenCount(int port);
