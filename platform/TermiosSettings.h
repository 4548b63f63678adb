// The termios side of the tty backend: a ControlBlock written into the
// kernel's termios2 record and read back from it, and the raw mode a line
// runs in. Plain functions over records: no terminal is touched here.
// Only the tty backend (TtyDevice, RawTerminal, PseudoTerminal) includes this
// header.
#pragma once

// The kernel's termios2 (any baud rate through BOTHER) instead of the C
// library's termios; the two cannot be included together.
#include <asm/termbits.h>

#include <cstdint>

#include "platform/SerialDevice.h"

namespace platform {

// Raw mode: no line editing, echo or signals, no output processing, no
// input translation or stripping, no software flow control, the receiver
// on; a read returns what is there. Data bits, parity and speed are kept.
void MakeRaw(termios2& t);

// Writes what termios holds of `block` into `t`: the rate (through its
// standard code where it has one, so that programs on the C library's
// termios read it back as usual; otherwise BOTHER), data bits, parity (mark
// and space through CMSPAR), stop bits (two also at 5 data bits, which a
// UART sends as one and a half), RTS/CTS flow control (CTS output flow or
// RTS handshake), XON/XOFF each way, parity checking, the XON and XOFF
// characters. Every other field of `t` is kept.
void WriteTermios(const ControlBlock& block, termios2& t);

// The control block `t` describes. `modemLines` gives DTR and RTS (TIOCM
// bits); a negative value means the device has no modem lines, and both
// read as on. RTS reads as handshake under RTS/CTS flow control.
ControlBlock ReadTermios(const termios2& t, int modemLines);

// True when a driver's `actual` rate is within 3 percent of `wanted`: what a
// UART at the other end still reads.
bool SpeedClose(uint32_t actual, uint32_t wanted);

}  // namespace platform
