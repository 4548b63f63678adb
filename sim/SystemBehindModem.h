// The simulated RQ system as the party a simulated modem's calls reach: a
// line of its own between the modem and the system, as the telephone
// network and the answering modem at the site would be.
#pragma once

#include <memory>
#include <string>

#include "platform/VirtualLine.h"

class ModemSimulator;
class RqSimulator;

// Makes the virtual line `lineName`, starts `system` on its far end and gives
// its near end to `modem` as the party behind its calls. Call before the
// modem starts; `line` keeps the line for as long as both run. Returns an
// empty text, or why it cannot.
std::string PutSystemBehindModem(RqSimulator& system, ModemSimulator& modem, const std::string& lineName,
                                 std::shared_ptr<platform::VirtualLine>& line);
