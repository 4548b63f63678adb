// COM port names and the devices behind them. The port index n of the link
// layer is the name COM(n+1); a name reaches a device through, in this order:
//   1. an assignment made in this process (AssignPort, AssignFreePort): how
//      a program routes a name to the device it chose (a simulator's line,
//      a path given on its command line) and how tests route theirs;
//   2. the environment variable RQ_PORTMAP: entries "COMn=target" separated
//      by ';' (read once, when a name is first looked up);
//   3. the map file "ports.map" in the utility folder: one "COMn=target" per
//      line, blank lines and lines starting with '#' ignored;
//   4. automatic numbering: serial devices that exist get the lowest COM
//      numbers that no entry above names, in this order: on-board ports
//      /dev/ttyS<k> that have a UART behind them, then /dev/ttyUSB<k>, then
//      /dev/ttyACM<k>, each by ascending k. A device an entry already names
//      is not numbered again.
// A target is a tty path ("/dev/ttyUSB0", "/dev/serial/by-id/...", a pty
// slave such as "/dev/pts/4" or a simulator's link to one), a named
// VirtualLine in this process: "virtual:NAME" (its near end) or
// "virtual:NAME:far", or descriptors this process holds: "fd:READ,WRITE".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr const char* kPortMapVariable = "RQ_PORTMAP";
constexpr const char* kPortMapFileName = "ports.map";
// The update utility offers COM1 to COM20.
constexpr int kListedPortCount = 20;

// "COM1" for port index 0, "COM10" for 9.
std::string ComName(int portIndex);

// The port index of "COMn", "\\.\COMn" or "//./COMn" (n from 1, decimal,
// upper case COM): n - 1. -1 for anything else.
int ComPortIndex(const std::string& name);

// The full path of the map file (in UtilityFolder()).
std::string PortMapFile();

enum class PortSource { kAssigned, kEnvironment, kMapFile, kAutomatic };

struct PortMapping {
    std::string comName;  // "COM3"
    std::string target;   // "/dev/ttyUSB0", "virtual:rq"
    PortSource source = PortSource::kAutomatic;
};

// A COM name routed to a target in this process, ahead of the environment
// and the map file, for as long as the handle lives; destroying it withdraws
// the assignment. When the same name is assigned twice, the later assignment
// holds until it is withdrawn, then the earlier one holds again. Handles may
// be made, moved and destroyed on any thread.
class PortAssignment {
public:
    // A handle that assigns nothing.
    PortAssignment() = default;
    ~PortAssignment();
    PortAssignment(PortAssignment&& other) noexcept;
    PortAssignment& operator=(PortAssignment&& other) noexcept;
    PortAssignment(const PortAssignment&) = delete;
    PortAssignment& operator=(const PortAssignment&) = delete;

    // "COM3"; empty when the handle assigns nothing.
    const std::string& ComName() const { return comName_; }
    // 2 for COM3; -1 when the handle assigns nothing.
    int PortIndex() const;
    explicit operator bool() const { return id_ != 0; }

private:
    friend PortAssignment AssignPort(const std::string& comName, const std::string& target);
    friend PortAssignment AssignFreePort(const std::string& target);
    PortAssignment(uint64_t id, std::string comName) : id_(id), comName_(std::move(comName)) {}
    void Withdraw();

    uint64_t id_ = 0;
    std::string comName_;
};

// Routes `comName` (any form ComPortIndex accepts) to `target` (a tty path,
// "virtual:NAME[:far]" or "fd:READ,WRITE"). An empty handle when `comName`
// is not a COM name or `target` is empty.
PortAssignment AssignPort(const std::string& comName, const std::string& target);

// Routes the lowest of COM1 to COM20 that no assignment, environment entry
// or map-file entry names to `target` (a device numbered automatically moves
// up to the next free number instead). An empty handle when all twenty are
// named.
PortAssignment AssignFreePort(const std::string& target);

// The target a COM name (any form ComPortIndex accepts) resolves to; empty
// when nothing maps it.
std::string ResolvePortName(const std::string& comName);

// Every COM name that resolves, with its target and where the mapping came
// from, by ascending COM number. Entries whose target does not exist are
// listed too (ProbePort tells).
std::vector<PortMapping> ListPorts();

enum class PortPresence {
    kAvailable,     // the device exists and could be opened now
    kInUse,         // another program, or another object in this process, holds it
    kAbsent,        // no mapping, or nothing behind it
    kNoPermission,  // the device exists but this user may not open it
};

// The serial devices automatic numbering uses, in its order: on-board
// ports that have a UART (by the "type" file of the tty in `sysClassTty`),
// then USB adapters and modems (ttyUSB, ttyACM), each by ascending number;
// only those with a node in `dev`. Full paths under `dev`.
std::vector<std::string> FindSerialDevices(const std::string& sysClassTty = "/sys/class/tty",
                                           const std::string& dev = "/dev");

// Tells what opening `comName` would meet, without keeping the device open.
PortPresence ProbePort(const std::string& comName);

// "available", "in use", "absent", "permission denied (...)" for listings.
std::string DescribePresence(PortPresence presence);

}  // namespace platform
