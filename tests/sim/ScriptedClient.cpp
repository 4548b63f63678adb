/*
 * Plays the utility's end of a serial line. The constructor first maps the COM name to the target,
 * then opens a Win32Port on that name and puts a SerialClient over the port, and every helper goes
 * through that client. Members are destroyed in reverse order, so the port closes before the
 * mapping held in `assignment_` is given up.
 */
#include "ScriptedClient.h"

#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/PortMap.h"
#include "xfer/Xmodem.h"

ScriptedClient::ScriptedClient(int portIndex, const std::string& target) {
    assignment_ = platform::AssignPort(platform::ComName(portIndex), target);
    port_ = std::make_unique<Win32Port>(portIndex, 4096, 32767, 0);
    client_ = std::make_unique<SerialClient>(*port_);
}

void ScriptedClient::SetBaud(long baud) { client_->GetPortSettings()->SetBaud(baud); }

void ScriptedClient::Send(const std::string& bytes) {
    client_->WriteBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

void ScriptedClient::Break(uint32_t ms) {
    client_->GetLineControl()->SetBreak(1);
    platform::Pause(ms);
    client_->GetLineControl()->SetBreak(0);
}

// Each byte restarts the `gapMs` wait, so a slow but steady stream is read for as long as it keeps
// coming. A negative ReadChar result ends the loop early, and what arrived is returned without
// `text`.
std::string ScriptedClient::ReadUntil(const std::string& text, uint32_t gapMs) {
    std::string got;
    while (got.find(text) == std::string::npos) {
        const int c = client_->ReadChar(static_cast<long>(gapMs));
        if (c < 0) {
            break;
        }
        got += static_cast<char>(c);
    }
    return got;
}

std::string ScriptedClient::ReadFor(uint32_t ms) {
    std::string got;
    platform::Deadline deadline(ms);
    // ReadChar is given only the time left, so the loop ends at the deadline instead of waiting
    // out one more full gap.
    while (!deadline.Expired()) {
        const int c = client_->ReadChar(static_cast<long>(deadline.Remaining()));
        if (c >= 0) {
            got += static_cast<char>(c);
        }
    }
    return got;
}

int ScriptedClient::SendFile(const std::string& path) {
    // Pending input is dropped first, so bytes left from the earlier dialogue do not reach the
    // XMODEM sender.
    client_->FlushInput(0);
    Xmodem1K sender(*client_);
    return sender.Send(path.c_str());
}
