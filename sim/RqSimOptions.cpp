/*
 * Maps a start-state name to RqStartState and judges a whole RqSimOptions, giving the first
 * problem found as text or an empty text when there is none.
 */
#include "sim/RqSimOptions.h"

#include <algorithm>
#include <iterator>

#include "sim/UpdateImage.h"

// Names must match exactly, in lower case; any other text gives nullopt.
std::optional<RqStartState> ParseStartState(const std::string& name) {
    if (name == "running") return RqStartState::Running;
    if (name == "load") return RqStartState::LoadMode;
    if (name == "bootloader") return RqStartState::BootLoader;
    return std::nullopt;
}

// The checks stop at the first failure, so a bad rate hides a version that is too long. A NUL is
// refused because IdentityReply ends the version with one.
std::string CheckOptions(const RqSimOptions& options) {
    if (std::find(std::begin(kPromptBauds), std::end(kPromptBauds), options.promptBaud) == std::end(kPromptBauds)) {
        return "prompt rate " + std::to_string(options.promptBaud) +
               " is none of 38400, 19200, 9600, 4800, 2400, 1200";
    }
    if (options.version.size() > kUpdateMaxVersion) {
        return "version text longer than " + std::to_string(kUpdateMaxVersion) + " characters";
    }
    if (options.version.find('\0') != std::string::npos) {
        return "version text holds a NUL";
    }
    if (options.memoryKb > 9999) {
        return "memory size " + std::to_string(options.memoryKb) + " has more than four digits";
    }
    return {};
}
