// The other side of a simulated system's line, driven from a test as the
// update utility would drive it: a Win32Port on a COM name mapped to the
// line (a virtual line's near end or a pty's slave) with a SerialClient over
// it, and short helpers for the dialogue.
#pragma once

#include <memory>
#include <string>

#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "platform/PortMap.h"

class ScriptedClient {
public:
    // Opens COM`portIndex + 1` after assigning it `target` ("virtual:NAME",
    // "/dev/pts/N") for the client's lifetime, at 9600 8N1.
    ScriptedClient(int portIndex, const std::string& target);

    bool Open() const { return port_->GetStatus() == 0; }
    void SetBaud(long baud);
    void Send(const std::string& bytes);
    // Holds a break for `ms` milliseconds.
    void Break(uint32_t ms);
    // Reads until `text` has arrived or no byte came for `gapMs`; returns
    // what was read.
    std::string ReadUntil(const std::string& text, uint32_t gapMs);
    // Reads whatever arrives within `ms`.
    std::string ReadFor(uint32_t ms);
    // Sends `path` with XMODEM-1K; the transfer's status.
    int SendFile(const std::string& path);

private:
    platform::PortAssignment assignment_;
    std::unique_ptr<Win32Port> port_;
    std::unique_ptr<SerialClient> client_;
};
