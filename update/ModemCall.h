// The call the update makes through a Hayes modem before the utility
// connects, and the hang-up after it. In between the utility talks to the
// system as over a cable, the modems passing its bytes on; it opens the port
// itself, so the call is made and ended with the port open only for it.
//
//   ModemCall call("COM3", stdout);
//   if (std::string problem = call.Dial("5551234"); !problem.empty()) ...
//   ... the utility's Connect, Read, Start ...
//   call.HangUp();
#pragma once

#include <cstdio>
#include <string>

class ModemCall {
public:
    // `comName`: the port the modem is on; progress lines go to `out`;
    // `pulse`: dial by pulses rather than tones.
    ModemCall(std::string comName, std::FILE* out, bool pulse = false);

    // Opens the port, resets and initialises the modem, tells it to keep the
    // call when the port closes (DTR drops then), dials `number` and waits
    // for the outcome. The port is closed again either way. Empty once
    // connected, otherwise why not ("the modem answered BUSY"); a dial
    // without an outcome is abandoned.
    std::string Dial(const std::string& number);

    // Opens the port again, brings the modem back to command mode, hangs up
    // and resets it (a dropped DTR ends calls again). Empty when the carrier
    // is down, otherwise why not. Does nothing after a dial that did not
    // connect.
    std::string HangUp();

    bool Connected() const { return connected_; }

private:
    const std::string comName_;
    std::FILE* out_;
    const bool pulse_;
    bool connected_ = false;
};
