/*
 * Turns system state into sentences about ports: sysfs for USB product names, /proc/locks and
 * /proc/PID/fd for who holds a device, and the group database for permission advice.
 * DescribeTarget classifies a target by its form and its resolved path. DiagnosePort resolves a
 * COM name through the port map and tries an open. It turns the errno into a sentence, asking
 * PortHolder who holds a busy port and PermissionAdvice about a refused one. Nothing is cached:
 * every call reads the system afresh.
 */
#include "platform/PortDescription.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/FdDevice.h"
#include "platform/PortMap.h"
#include "platform/VirtualLine.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// rfind starting at position 0 can only match at the very start, so this is a prefix test.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Empty when the file cannot be opened or is empty. getline drops the newline.
std::string ReadFirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The product name a USB device gives itself, found in the first folder
// above the tty's device that has one.
std::string UsbProduct(const fs::path& ttyFolder) {
    std::error_code error;
    // The tty's "device" link leads into the USB device tree. The walk looks at most four folders
    // upward for a "product" file. It stops early at the root (which has no relative path) or on
    // any filesystem error.
    fs::path folder = fs::canonical(ttyFolder / "device", error);
    for (int level = 0; !error && level < 4 && folder.has_relative_path(); ++level, folder = folder.parent_path()) {
        if (fs::exists(folder / "product", error)) return ReadFirstLine(folder / "product");
    }
    return {};
}

// The name of the process `pid` ("minicom"), empty when it cannot be read.
std::string ProcessName(long pid) { return ReadFirstLine("/proc/" + std::to_string(pid) + "/comm"); }

std::string Holder(long pid) {
    // The calling process is named as "this program" instead of by its number.
    if (pid == static_cast<long>(getpid())) return "this program";
    std::string name = ProcessName(pid);
    // For example "minicom (process 4711)", or "a program (process 4711)" when the process name
    // cannot be read.
    return (name.empty() ? std::string("a program") : name) + " (process " + std::to_string(pid) + ")";
}

// The process holding a lock on the file with `info`'s inode, by /proc/locks
// ("1: FLOCK ADVISORY WRITE 4711 00:05:87 0 EOF"); 0 when none does.
long LockHolder(const struct stat& info) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        if (!(fields >> number >> kind)) continue;
        // A lock others wait for is listed again after "->".
        if (kind == "->" && !(fields >> kind)) continue;
        // Any line whose fields do not parse is skipped rather than ending the scan.
        if (!(fields >> mode >> access >> pid >> file)) continue;
        unsigned fileMajor = 0, fileMinor = 0;
        unsigned long long inode = 0;
        // In the file field, major and minor are hexadecimal and the inode is decimal: "00:05:87"
        // gives 0, 5 and inode 87.
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &fileMajor, &fileMinor, &inode) != 3) continue;
        // Compares the lock's file with the filesystem holding the node (st_dev) and with the
        // node's inode, so only a lock on this very file matches. The first match wins.
        if (fileMajor == major(info.st_dev) && fileMinor == minor(info.st_dev) && inode == info.st_ino) return pid;
    }
    return 0;
}

// A process other than this one with a descriptor open on the device
// `info` describes; 0 when none is visible.
long DescriptorHolder(const struct stat& info) {
    std::error_code error;
    // When /proc cannot be listed, the loop runs zero times and the result is 0. Otherwise the
    // first process found, in directory order, is returned.
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        // Only the all-digit entries of /proc are processes. Entries such as "self" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::stol(name);
        if (pid == static_cast<long>(getpid())) continue;
        std::error_code listError;
        // The fd folders of other users' processes usually cannot be listed. The error gives an
        // empty loop, and that process is passed over.
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", listError)) {
            struct stat open {};
            // stat follows the descriptor's link to the opened node. Comparing st_rdev matches any
            // node for the same device, whatever path it was opened by.
            if (stat(fd.path().c_str(), &open) == 0 && S_ISCHR(open.st_mode) && open.st_rdev == info.st_rdev) {
                return pid;
            }
        }
    }
    return 0;
}

std::string GroupName(gid_t gid) {
    struct group entry {};
    struct group* found = nullptr;
    char buffer[4096];
    // Empty both on a lookup error (such as a group entry too large for the buffer) and when no
    // group has this id.
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return {};
    return found->gr_name;
}

std::string PermissionAdvice(const std::string& path) {
    struct stat info {};
    std::string group = stat(path.c_str(), &info) == 0 ? GroupName(info.st_gid) : std::string();
    // When stat fails, the group is unknown, or the group is root, there is no group worth naming,
    // so the advice stays general.
    if (group.empty() || group == "root") {
        return "permission denied on " + path +
               ": add your user to the group that owns the device (usually dialout) and log in again";
    }
    return "permission denied on " + path + ": it belongs to the group " + group +
           "; add your user to that group (sudo usermod -aG " + group + " $USER) and log in again";
}

}  // namespace

std::string DescribeTarget(const std::string& target, const std::string& sysClassTty) {
    std::string lineName;
    LineSide side = LineSide::kNear;
    // Virtual targets are not paths, so they are recognised before anything touches the
    // filesystem.
    if (ParseVirtualTarget(target, lineName, side)) return "simulated system";
    int readFd = -1;
    int writeFd = -1;
    if (ParseFdTarget(target, readFd, writeFd)) {
        // "fd:0,1" gives "standard input and output"; "fd:3,4" gives "descriptors 3 and 4".
        if (readFd == 0 && writeFd == 1) return "standard input and output";
        return "descriptors " + std::to_string(readFd) + " and " + std::to_string(writeFd);
    }
    std::error_code error;
    // Resolving links lets "/dev/serial/by-id/..." be classified by its real node. When resolution
    // fails, the target is classified as typed.
    const fs::path device = fs::canonical(target, error);
    const std::string path = error ? target : device.string();
    const std::string tty = fs::path(path).filename().string();
    // The full path is tested, because a pty's file name is only a number.
    if (StartsWith(path, "/dev/pts/")) return "pseudo-terminal";
    if (StartsWith(tty, "ttyUSB") || StartsWith(tty, "ttyACM")) {
        const std::string kind = StartsWith(tty, "ttyUSB") ? "USB serial adapter" : "USB modem or serial device";
        const std::string product = UsbProduct(fs::path(sysClassTty) / tty);
        return product.empty() ? kind : kind + " " + product;
    }
    if (StartsWith(tty, "ttyS")) return "on-board serial port";
    return "serial device";
}

std::string PortHolder(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {};
    // A lock is looked for first. The slower scan of every process's descriptors runs only for a
    // character device.
    if (long pid = LockHolder(info); pid != 0) return Holder(pid);
    if (long pid = S_ISCHR(info.st_mode) ? DescriptorHolder(info) : 0; pid != 0) return Holder(pid);
    return {};
}

std::string DiagnosePort(const std::string& name) {
    const bool comName = ComPortIndex(name) >= 0;
    // A COM name goes through the port map. Anything else is opened just as the user typed it.
    const std::string target = comName ? ResolvePortName(name) : name;
    // An unmapped COM name resolves to an empty target.
    if (target.empty()) return name + " names no device";
    // For example "COM3 (/dev/ttyUSB0)" for a COM name, or the path alone otherwise.
    const std::string shown = comName ? name + " (" + target + ")" : name;

    std::unique_ptr<SerialDevice> device;
    const DeviceError error = OpenSerialDevice(target, device);
    switch (error) {
        // The open succeeded. The device is closed when `device` goes out of scope on return.
        case kDeviceOk: return {};
        case ENOENT: return shown + " does not exist";
        case EISDIR: return shown + " is a folder, not a serial device";
        case ENOTTY: return shown + " is not a serial device";
        case EACCES:
        // PermissionAdvice already names the device path, so only a COM name is put in front.
        case EPERM: return (comName ? name + ": " : std::string()) + PermissionAdvice(target);
        case EBUSY: {
            std::string lineName;
            LineSide side = LineSide::kNear;
            // A busy virtual line can only be held inside this process, so /proc is not searched.
            std::string holder = ParseVirtualTarget(target, lineName, side) ? "this program" : PortHolder(target);
            return shown + " is in use by " + (holder.empty() ? std::string("another program") : holder);
        }
        default: return shown + ": " + DescribeDeviceError(error);
    }
}

}  // namespace platform
