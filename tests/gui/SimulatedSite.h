// A workplace for window tests: a utility folder with the three image files,
// update files in a folder of their own, and a simulated RQ system on a
// virtual line that the port map shows as COM1. Everything is removed with
// the object.
#pragma once

#include <QTemporaryDir>

#include <memory>
#include <string>

#include "platform/PortMap.h"
#include "platform/VirtualLine.h"
#include "sim/RqSimOptions.h"
#include "sim/RqSimulator.h"

class SimulatedSite {
public:
    // `paced`: bytes cross the line at its baud rate (on the clock in use).
    explicit SimulatedSite(const RqSimOptions& options, bool paced = false);
    ~SimulatedSite();

    // Writes an update file for `model` of `size` bytes with `version` into
    // the updates folder; returns its full path.
    std::string AddUpdateFile(const std::string& name, RqModel model, const std::string& version, size_t size);

    const std::string& UtilityFolder() const { return utilityFolder_; }
    const std::string& UpdatesFolder() const { return updatesFolder_; }
    RqSimulator& System() { return *system_; }

private:
    QTemporaryDir dir_;
    std::string utilityFolder_;
    std::string updatesFolder_;
    std::string lineName_;
    platform::PortAssignment com1_;
    std::shared_ptr<platform::VirtualLine> line_;
    std::unique_ptr<RqSimulator> system_;
};
