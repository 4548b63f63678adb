// Ctrl-C on a terminal that is itself the line. rqxfer puts such a terminal
// into raw mode, where Ctrl-C is just the byte ETX (0x03) handed to the
// protocol, and a person who started rqxfer at a terminal with nobody on the
// other side could not stop it. This device, worn over the terminal, raises
// SIGINT (the transfer's abort) when ETX comes while everything heard before
// it is text a person types: printable characters, blanks, line ends and
// erasures. The first byte of every protocol's exchange is a control byte
// other than ETX (SOH, STX, NAK, ACK, CAN, ENQ, DLE, ZDLE, ...) or text
// followed by one, so once the far side speaks, ETX is data again.
#pragma once

#include <memory>

#include "platform/DeviceDecorator.h"

class TerminalInterrupt final : public platform::DeviceDecorator {
public:
    explicit TerminalInterrupt(std::unique_ptr<platform::SerialDevice> terminal);

    platform::DeviceError Read(void* buffer, size_t capacity, size_t& got) override;

private:
    bool watching_ = true;  // nothing but typed text heard so far
};
