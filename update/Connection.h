// The link objects of one connection: the port, the serial client over it,
// and the application's own PortSettings and LineControl bound to the client.
// They are built in that order and destroyed in the reverse order, so that
// the settings and line control put back what they found before the client
// and the port go.
#pragma once

#include <memory>

#include "comm/LineControl.h"
#include "comm/PortSettings.h"
#include "comm/SerialClient.h"
#include "comm/Win32Port.h"

struct Connection {
    // Opens port `portNumber` (0 = COM1) with a 4096-byte receive queue and a
    // 32767-byte transmit queue and builds the client and its objects. The
    // caller checks the client's GetLineErrors before use.
    explicit Connection(int portNumber);
    ~Connection();

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::unique_ptr<Win32Port> port;
    std::unique_ptr<SerialClient> client;
    std::unique_ptr<PortSettings> settings;
    std::unique_ptr<LineControl> lineControl;
};
