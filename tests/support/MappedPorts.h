// Test helper: COM names routed to targets for the scope of a test, with
// the utility folder pointing where no map file lies, so that neither the
// machine's map file nor another test's names reach the test.
#pragma once

#include <stdlib.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/PortMap.h"

namespace testsupport {

class MappedPorts {
public:
    // Each pair: a COM name ("COM3") and its target ("/dev/pts/4", "virtual:x").
    MappedPorts(std::initializer_list<std::pair<std::string, std::string>> entries) {
        setenv("RQFLASH_HOME", "/nonexistent/rq-test-home", 1);
        for (const auto& [comName, target] : entries) {
            assignments_.push_back(platform::AssignPort(comName, target));
        }
    }

private:
    std::vector<platform::PortAssignment> assignments_;
};

}  // namespace testsupport
