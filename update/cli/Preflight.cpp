/*
 * Checks made before a connection: turning what the operator typed into a COM name and giving a
 * one-sentence reason why a port or an update file cannot be used; each check returns an empty
 * string when nothing is wrong.
 */
#include "update/cli/Preflight.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/PortDescription.h"
#include "platform/PortMap.h"

namespace {

// The longest port number typed alone ("20" for COM20).
constexpr std::size_t kLongestPortNumber = 3;

}  // namespace

std::string ComNameOf(const std::string& port) {
    if (platform::ComPortIndex(port) >= 0) return port;
    // A bare number of one to three digits above zero, such as "3", names the port at zero-based
    // index 2; "0", letters or a device path fall through to empty.
    if (!port.empty() && port.size() <= kLongestPortNumber &&
        port.find_first_not_of("0123456789") == std::string::npos && std::atoi(port.c_str()) > 0) {
        return platform::ComName(std::atoi(port.c_str()) - 1);
    }
    return {};
}

std::string PortProblem(const std::string& port) {
    const std::string comName = ComNameOf(port);
    if (comName.empty() && strncasecmp(port.c_str(), "COM", 3) == 0) {
        return port + " is no port name: the ports are COM1, COM2, ... (see --list-ports)";
    }
    const std::string why = platform::DiagnosePort(comName.empty() ? port : comName);
    if (why.empty()) return {};
    // A COM name that resolves to no device is reported as not found rather than as unusable.
    if (!comName.empty() && platform::ResolvePortName(comName).empty()) {
        return comName + " was not found among the serial ports: " + why + " (see --list-ports)";
    }
    return (comName.empty() ? port : comName) + " cannot be used: " + why;
}

std::string UpdateFileProblem(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return errno == ENOENT ? "the update file " + path + " does not exist"
                               : "cannot reach the update file " + path + ": " + std::strerror(errno);
    }
    if (S_ISDIR(status.st_mode)) return "the update file " + path + " is a folder";
    // Opening and closing at once only proves the file is readable; emptiness is checked after, so
    // an unreadable empty file reports the read error.
    const int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0) return "cannot read the update file " + path + ": " + std::strerror(errno);
    close(descriptor);
    if (status.st_size == 0) return "the update file " + path + " is empty";
    return {};
}
