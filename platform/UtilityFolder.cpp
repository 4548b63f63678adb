/*
 * Works out the utility's folder from environment variables, with each unset or empty variable
 * falling through to the next choice.
 */
#include "platform/UtilityFolder.h"

#include <cstdlib>

namespace platform {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string UtilityFolder() {
    std::string folder = Environment("RQFLASH_HOME");
    if (folder.empty()) {
        std::string config = Environment("XDG_CONFIG_HOME");
        if (config.empty()) {
            config = Environment("HOME") + "/.config";
        }
        folder = config + "/orvane/rq-update-utility";
    }
    // Strips trailing slashes but keeps a lone root slash: "/a//" becomes "/a" and "///" becomes
    // "/".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

}  // namespace platform
