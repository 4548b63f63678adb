/*
 * Resolves COM names by building a fresh map from port index to target on each lookup. The map
 * file is applied first, the environment next and this process's assignments last, each
 * overwriting the one before, so the later layers take precedence. Automatic numbering then gives
 * the free indices to detected devices that no entry names yet. Assignments live in a process-wide
 * vector guarded by assignmentsMutex, each tagged with an id from a rising counter. A
 * PortAssignment handle owns one id and erases its entry when withdrawn or destroyed. Only the
 * environment variable is read once and kept.
 */
#include "platform/PortMap.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "platform/TtyDevice.h"
#include "platform/UtilityFolder.h"
#include "platform/VirtualLine.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// An all-whitespace view trims to empty. Otherwise the result runs from the first to the last
// non-blank character.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Adds "COMn=target" to `entries`; anything else is ignored. A later entry
// for the same name replaces an earlier one.
void AddEntry(std::string_view entry, PortSource source, std::map<int, PortMapping>& entries) {
    entry = Trim(entry);
    const auto equals = entry.find('=');
    // For example " COM3 = /dev/ttyUSB0 " gives index 2 and target "/dev/ttyUSB0". Blank lines,
    // '#' comments and text without '=' are dropped.
    if (entry.empty() || entry.front() == '#' || equals == std::string_view::npos) {
        return;
    }
    const int index = ComPortIndex(std::string(Trim(entry.substr(0, equals))));
    const std::string target(Trim(entry.substr(equals + 1)));
    if (index < 0 || target.empty()) {
        return;
    }
    entries[index] = PortMapping{ComName(index), target, source};
}

// The number at the end of a device name ("ttyUSB12" → 12), or -1.
long TrailingNumber(std::string_view name, std::string_view prefix) {
    // A name that is only the prefix has no digits. "ttyUSB12" gives 12; "ttyUSB" and "ttyUSBx"
    // give -1.
    if (!name.starts_with(prefix) || name.size() == prefix.size()) {
        return -1;
    }
    const std::string_view digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    return std::strtol(std::string(digits).c_str(), nullptr, 10);
}

// A path with symbolic links resolved, so that "/dev/serial/by-id/x" and
// "/dev/ttyUSB0" compare equal.
std::string Canonical(const std::string& path) {
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    // On failure (such as a missing node) the path is kept as given, so it still compares by its
    // text.
    return error ? path : resolved.string();
}

// The environment variable as it was when first asked for: other threads
// may be opening ports while a program runs, and the environment is not
// theirs to read while anybody could change it.
const std::string& EnvironmentMap() {
    // A function-local static is initialised once, even when several threads call this at the same
    // moment.
    static const std::string value = [] {
        const char* variable = std::getenv(kPortMapVariable);
        return std::string(variable != nullptr ? variable : "");
    }();
    return value;
}

struct Assignment {
    uint64_t id;
    int index;
    std::string target;
};

std::mutex assignmentsMutex;
// The order matters: NamedEntries applies the assignments oldest first, so the newest one for an
// index wins. Erasing it lets the one before show through again.
std::vector<Assignment> assignments;  // oldest first
// Ids start at 1, because id 0 marks a handle that assigns nothing.
uint64_t lastAssignmentId = 0;

// With assignmentsMutex held: the assignments, the environment and the map
// file, without automatic numbering.
std::map<int, PortMapping> NamedEntries() {
    // A missing map file simply yields no lines. The order of the three sources below sets their
    // precedence, since each AddEntry overwrites.
    std::map<int, PortMapping> entries;
    std::ifstream file(PortMapFile());
    for (std::string line; std::getline(file, line);) {
        AddEntry(line, PortSource::kMapFile, entries);
    }
    std::string_view rest = EnvironmentMap();
    while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        AddEntry(rest.substr(0, semicolon), PortSource::kEnvironment, entries);
        // "COM1=/dev/ttyS0;COM2=virtual:rq" gives two entries. A trailing ';' leaves an empty
        // rest, which ends the loop.
        rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
    }
    for (const Assignment& assignment : assignments) {
        entries[assignment.index] = PortMapping{ComName(assignment.index), assignment.target, PortSource::kAssigned};
    }
    return entries;
}

// With assignmentsMutex held: records an assignment and returns its handle id.
uint64_t AddAssignment(int index, const std::string& target) {
    assignments.push_back(Assignment{++lastAssignmentId, index, target});
    return lastAssignmentId;
}

std::map<int, PortMapping> AllMappings() {
    std::map<int, PortMapping> entries;
    {
        std::lock_guard lock(assignmentsMutex);
        // The lock covers only the named entries. The device scan below runs without it.
        entries = NamedEntries();
    }
    std::set<std::string> named;
    for (const auto& [index, mapping] : entries) {
        // Targets are canonicalised so that a by-id link and "/dev/ttyUSB0" count as the same
        // device.
        named.insert(Canonical(mapping.target));
    }
    // `next` only ever rises. With COM1 named and two unnamed devices found, the devices get
    // indices 1 and 2, that is COM2 and COM3.
    int next = 0;
    for (const std::string& device : FindSerialDevices()) {
        if (named.count(Canonical(device)) != 0) {
            continue;
        }
        while (entries.count(next) != 0) {
            ++next;
        }
        entries[next] = PortMapping{ComName(next), device, PortSource::kAutomatic};
    }
    return entries;
}

}  // namespace

std::string ComName(int portIndex) { return "COM" + std::to_string(portIndex + 1); }

PortAssignment::~PortAssignment() { Withdraw(); }

PortAssignment::PortAssignment(PortAssignment&& other) noexcept
    : id_(std::exchange(other.id_, 0)), comName_(std::move(other.comName_)) {
    // A moved-from string is not guaranteed to be empty, so it is cleared: the moved-from handle
    // then reports nothing.
    other.comName_.clear();
}

PortAssignment& PortAssignment::operator=(PortAssignment&& other) noexcept {
    if (this != &other) {
        // This handle's own assignment is released before it takes over the other's.
        Withdraw();
        id_ = std::exchange(other.id_, 0);
        comName_ = std::move(other.comName_);
        other.comName_.clear();
    }
    return *this;
}

int PortAssignment::PortIndex() const { return id_ != 0 ? ComPortIndex(comName_) : -1; }

void PortAssignment::Withdraw() {
    if (id_ == 0) {
        return;
    }
    std::lock_guard lock(assignmentsMutex);
    // Erasing by id removes only this handle's entry, even when other assignments share its index.
    std::erase_if(assignments, [this](const Assignment& assignment) { return assignment.id == id_; });
    id_ = 0;
    comName_.clear();
}

PortAssignment AssignPort(const std::string& comName, const std::string& target) {
    const int index = ComPortIndex(comName);
    if (index < 0 || target.empty()) {
        return {};
    }
    std::lock_guard lock(assignmentsMutex);
    // ComName(index) normalises the name: "\\.\COM3" is recorded as "COM3".
    return PortAssignment(AddAssignment(index, target), ComName(index));
}

PortAssignment AssignFreePort(const std::string& target) {
    if (target.empty()) {
        return {};
    }
    std::lock_guard lock(assignmentsMutex);
    // Automatic numbering is left out, so a device numbered COM1 automatically does not block
    // COM1. The lock spans the check and the add, so two threads cannot take the same index.
    const std::map<int, PortMapping> named = NamedEntries();
    for (int index = 0; index < kListedPortCount; ++index) {
        if (named.count(index) == 0) {
            return PortAssignment(AddAssignment(index, target), ComName(index));
        }
    }
    return {};
}

int ComPortIndex(const std::string& name) {
    std::string_view rest = name;
    // At most one device-namespace prefix is stripped.
    for (std::string_view prefix : {std::string_view("\\\\.\\"), std::string_view("//./")}) {
        if (rest.starts_with(prefix)) {
            rest.remove_prefix(prefix.size());
            break;
        }
    }
    if (!rest.starts_with("COM")) {
        return -1;
    }
    rest.remove_prefix(3);
    // A first digit from 1 to 9 rejects "COM0" and "COM01", and the limit of six digits keeps stoi
    // in range. "COM10" gives 9.
    if (rest.empty() || rest.size() > 6 || rest.front() < '1' || rest.front() > '9' ||
        !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    return std::stoi(std::string(rest)) - 1;
}

std::string PortMapFile() { return UtilityFolder() + "/" + kPortMapFileName; }

std::string ResolvePortName(const std::string& comName) {
    const int index = ComPortIndex(comName);
    if (index < 0) {
        return "";
    }
    // Each lookup rebuilds the whole map, including reading the map file and scanning for devices.
    const auto entries = AllMappings();
    const auto found = entries.find(index);
    return found == entries.end() ? "" : found->second.target;
}

std::vector<PortMapping> ListPorts() {
    std::vector<PortMapping> ports;
    for (auto& [index, mapping] : AllMappings()) {
        ports.push_back(std::move(mapping));
    }
    return ports;
}

std::vector<std::string> FindSerialDevices(const std::string& sysClassTty, const std::string& dev) {
    struct Found {
        int kind;
        long number;
        std::string path;
        bool operator<(const Found& other) const {
            // Sorting by kind, then by number, puts ttyS before ttyUSB before ttyACM, with numbers
            // in numeric order: ttyUSB2 comes before ttyUSB10.
            return kind != other.kind ? kind < other.kind : number < other.number;
        }
    };
    static constexpr std::string_view kKinds[] = {"ttyS", "ttyUSB", "ttyACM"};
    std::vector<Found> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(sysClassTty, error)) {
        const std::string name = entry.path().filename().string();
        for (int kind = 0; kind < 3; ++kind) {
            const long number = TrailingNumber(name, kKinds[kind]);
            if (number < 0 || !fs::exists(fs::path(dev) / name, error)) {
                continue;
            }
            if (kind == 0) {
                // An on-board port without a UART behind it reports type 0.
                std::ifstream type(entry.path() / "type");
                int portType = 0;
                // A type file that is missing or unreadable also leaves the port out.
                if (!(type >> portType) || portType == 0) {
                    continue;
                }
            }
            found.push_back({kind, number, (fs::path(dev) / name).string()});
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (const Found& f : found) {
        paths.push_back(f.path);
    }
    return paths;
}

PortPresence ProbePort(const std::string& comName) {
    // Anything that is not a COM name is probed as a target directly.
    const std::string target = ComPortIndex(comName) >= 0 ? ResolvePortName(comName) : comName;
    if (target.empty()) {
        return PortPresence::kAbsent;
    }
    std::string lineName;
    LineSide side = LineSide::kNear;
    // A virtual line is judged by its in-process state alone; no device is opened.
    if (ParseVirtualTarget(target, lineName, side)) {
        const auto line = VirtualLine::Find(lineName);
        if (!line) {
            return PortPresence::kAbsent;
        }
        return line->IsOpen(side) ? PortPresence::kInUse : PortPresence::kAvailable;
    }
    // Any errno other than EBUSY and EACCES counts as absent.
    switch (ProbeTtyDevice(target)) {
        case kDeviceOk: return PortPresence::kAvailable;
        case EBUSY: return PortPresence::kInUse;
        case EACCES: return PortPresence::kNoPermission;
        default: return PortPresence::kAbsent;
    }
}

std::string DescribePresence(PortPresence presence) {
    switch (presence) {
        case PortPresence::kAvailable: return "available";
        case PortPresence::kInUse: return "in use";
        case PortPresence::kNoPermission:
            return "permission denied (add your user to the group that owns the device, usually dialout)";
        // The default branch also covers kAbsent.
        default: return "absent";
    }
}

}  // namespace platform
