/*
 * Tests how COM names, in the forms COMn, \\.\COMn and //./COMn, resolve to device targets, and
 * which source wins when several name the same port. In-process assignments come first, then the
 * environment variable, then the ports.map file in the utility folder; the machine's serial
 * devices take the names left free, in a fixed order. Several tests change the process environment
 * with setenv, and that change stays in place for the tests that run after them. The file also
 * covers port presence probing and how the utility folder is chosen from the environment.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/PortMap.h"
#include "platform/UtilityFolder.h"
#include "platform/VirtualLine.h"
#include "support/MappedPorts.h"
#include "support/Pty.h"

namespace {

namespace fs = std::filesystem;
using platform::PortPresence;
using platform::PortSource;

// A private folder, removed afterwards.
class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/rq-portmap-XXXXXX";
        // mkdtemp fills in the six X's of the array in place and creates the folder.
        path_ = mkdtemp(pattern);
    }
    ~Folder() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }
    void Write(const fs::path& relative, const std::string& text) const {
        // Creates the parent folders first, so nested paths such as sys/ttyS0/type can be written.
        fs::create_directories((path_ / relative).parent_path());
        std::ofstream(path_ / relative) << text;
    }

private:
    fs::path path_;
};

TEST(PortNames, ComNamesAndTheirWindowsDevicePathsGiveThePortIndex) {
    struct Case {
        const char* name;
        int index;
    } cases[] = {
        {"COM1", 0},   {"COM10", 9}, {"\\\\.\\COM10", 9}, {"//./COM3", 2}, {"COM256", 255},
        {"com1", -1},  {"COM0", -1}, {"COM", -1},         {"COM01", -1},   {"COM1x", -1},
        {"/dev/ttyS0", -1}, {"COM-1", -1}, {"COM9999999", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ComPortIndex(c.name), c.index) << c.name;
    }
    // ComName turns an index back into its name.
    EXPECT_EQ(platform::ComName(0), "COM1");
    EXPECT_EQ(platform::ComName(9), "COM10");
}

TEST(PortNames, AssignmentsOverrideTheMapFileAndAutomaticNumbersFillTheGaps) {
    Folder home;
    setenv("RQFLASH_HOME", home.Path().c_str(), 1);
    // Comment lines, blank lines, spaces around "=" and CRLF endings are allowed; a line without
    // "=" is skipped, and COM4 with an empty target leaves COM4 free.
    home.Write("ports.map",
               "# technician's ports\n"
               "COM2=/dev/from-file-2\n"
               "\n"
               "COM3 = /dev/from-file-3\r\n"
               "not an entry\n"
               "COM4=\n");
    // The assignment wins over the file's own COM3 entry.
    const platform::PortAssignment com3 = platform::AssignPort("COM3", "/dev/assigned-3");
    // The //./ form is accepted too, and COM5 has index 4.
    const platform::PortAssignment com5 = platform::AssignPort("//./COM5", "virtual:sim");
    EXPECT_EQ(com3.ComName(), "COM3");
    EXPECT_EQ(com5.PortIndex(), 4);
    EXPECT_EQ(platform::PortMapFile(), (home.Path() / "ports.map").string());
    EXPECT_EQ(platform::ResolvePortName("COM2"), "/dev/from-file-2");
    EXPECT_EQ(platform::ResolvePortName("\\\\.\\COM3"), "/dev/assigned-3");
    EXPECT_EQ(platform::ResolvePortName("COM5"), "virtual:sim");
    // A name that is not a COM name resolves to an empty string.
    EXPECT_EQ(platform::ResolvePortName("/dev/ttyS0"), "");

    // The machine's own serial devices take the free numbers, in order.
    const auto devices = platform::FindSerialDevices();
    const auto ports = platform::ListPorts();
    std::vector<std::string> automatic;
    for (const auto& port : ports) {
        if (port.source == PortSource::kAutomatic) automatic.push_back(port.target);
        if (port.comName == "COM2") {
            EXPECT_EQ(port.source, PortSource::kMapFile);
        }
        if (port.comName == "COM3") {
            EXPECT_EQ(port.source, PortSource::kAssigned);
        }
    }
    EXPECT_EQ(automatic, devices);
    // COM2 comes from the file, COM3 and COM5 are assigned, and COM4's entry is empty, so the
    // machine's devices take COM1, COM4, COM6 and COM7 in that order.
    std::vector<std::string> expectedNames = {"COM1", "COM4", "COM6", "COM7"};
    // The machine may have fewer devices than names, or none at all.
    for (size_t i = 0; i < devices.size() && i < expectedNames.size(); ++i) {
        EXPECT_EQ(platform::ResolvePortName(expectedNames[i]), devices[i]);
    }
    // A device an entry names is not numbered twice.
    if (!devices.empty()) {
        // Once an entry names this device, automatic numbering skips it, so no other port lists
        // it.
        const platform::PortAssignment com9 = platform::AssignPort("COM9", devices[0]);
        EXPECT_EQ(platform::ResolvePortName("COM9"), devices[0]);
        for (const auto& port : platform::ListPorts()) {
            if (port.comName != "COM9") {
                EXPECT_NE(port.target, devices[0]);
            }
        }
    }
}

// The environment is read once, when a name is first looked up: the reading
// runs in a process of its own, which sets the variable before anything
// could have read it.
TEST(PortNames, TheEnvironmentComesBetweenTheAssignmentsAndTheMapFile) {
    // The threadsafe style starts the test binary again in the child, so the child's environment
    // is set before any name has been looked up there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Folder home;
    home.Write("ports.map", "COM2=/dev/from-file-2\nCOM3=/dev/from-file-3\n");
    // The child prints its results to stderr, and EXPECT_EXIT matches that output against the
    // expected text.
    EXPECT_EXIT(
        {
            setenv("RQFLASH_HOME", home.Path().c_str(), 1);
            setenv(platform::kPortMapVariable, "COM3=/dev/from-env-3;;junk;COM5=virtual:env-5", 1);
            const platform::PortAssignment com5 = platform::AssignPort("COM5", "virtual:assigned-5");
            std::string seen;
            for (const char* name : {"COM2", "COM3", "COM5"}) seen += platform::ResolvePortName(name) + " ";
            for (const auto& port : platform::ListPorts()) {
                if (port.comName == "COM3") seen += std::to_string(static_cast<int>(port.source));
            }
            std::fprintf(stderr, "%s\n", seen.c_str());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "/dev/from-file-2 /dev/from-env-3 virtual:assigned-5 " +
            std::to_string(static_cast<int>(PortSource::kEnvironment)));
}

TEST(PortNames, AnAssignmentHoldsWhileItsHandleLivesAndUncoversTheOneBefore) {
    testsupport::MappedPorts none{};
    // A lowercase name and an empty target are both refused, and the handle returned tests false.
    EXPECT_FALSE(platform::AssignPort("com1", "/dev/x"));
    EXPECT_FALSE(platform::AssignPort("COM1", ""));
    platform::PortAssignment first = platform::AssignPort("COM40", "virtual:first");
    {
        // A newer assignment to the same name hides the older one while it lives.
        const platform::PortAssignment second = platform::AssignPort("COM40", "virtual:second");
        EXPECT_EQ(platform::ResolvePortName("COM40"), "virtual:second");
    }
    // Destroying the newer handle uncovers the older one.
    EXPECT_EQ(platform::ResolvePortName("COM40"), "virtual:first");
    platform::PortAssignment moved = std::move(first);
    // The moved-from handle tests false, but the mapping goes with the moved handle and stays.
    EXPECT_FALSE(first);
    EXPECT_EQ(platform::ResolvePortName("COM40"), "virtual:first");
    // Assigning an empty handle releases the mapping it held.
    moved = platform::PortAssignment();
    EXPECT_EQ(platform::ResolvePortName("COM40"), "");
}

TEST(PortNames, AFreePortIsTheLowestNameNoEntryNames) {
    Folder home;
    setenv("RQFLASH_HOME", home.Path().c_str(), 1);
    home.Write("ports.map", "COM1=/dev/from-file-1\n");
    const platform::PortAssignment com2 = platform::AssignPort("COM2", "virtual:taken");
    // COM1 is named by the file and COM2 is assigned, so COM3 is the lowest free name.
    platform::PortAssignment free = platform::AssignFreePort("virtual:free");
    EXPECT_EQ(free.ComName(), "COM3");
    EXPECT_EQ(platform::ResolvePortName("COM3"), "virtual:free");
    // A device numbered automatically gives way.
    for (const auto& port : platform::ListPorts()) {
        if (port.comName == "COM3") {
            EXPECT_EQ(port.source, PortSource::kAssigned);
        }
    }

    std::vector<platform::PortAssignment> rest;
    for (int n = 4; n <= platform::kListedPortCount; ++n) {
        // ComName takes a zero-based index, hence n - 1; this fills COM4 up to the last listed
        // port.
        rest.push_back(platform::AssignPort(platform::ComName(n - 1), "virtual:filler"));
    }
    // With every listed name taken, no free port is left and the handle tests false.
    EXPECT_FALSE(platform::AssignFreePort("virtual:none-left"));
    free = platform::PortAssignment();
    // Releasing COM3 makes it the lowest free name again.
    EXPECT_EQ(platform::AssignFreePort("virtual:again").ComName(), "COM3");
}

TEST(PortNames, AutomaticNumberingTakesUartsThenUsbAdaptersThenModemsInOrder) {
    Folder root;
    for (const char* name : {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB1", "ttyUSB0", "ttyACM0", "ttyACM3", "tty0",
                             "ttyUSBx"}) {
        root.Write(fs::path("dev") / name, "");
    }
    root.Write("sys/ttyS0/type", "4\n");
    // A type of 0 means no UART, so ttyS1 is left out.
    root.Write("sys/ttyS1/type", "0\n");  // no UART behind it
    root.Write("sys/ttyS10/type", "4\n");
    root.Write("sys/ttyS2/type", "4\n");
    for (const char* name : {"ttyUSB1", "ttyUSB0", "ttyACM3", "ttyUSB7", "tty0", "ttyUSBx"}) {
        fs::create_directories(root.Path() / "sys" / name);
    }
    const std::string dev = (root.Path() / "dev").string();
    const std::vector<std::string> expected = {dev + "/ttyS0",   dev + "/ttyS2",   dev + "/ttyS10",
                                               dev + "/ttyUSB0", dev + "/ttyUSB1", dev + "/ttyACM3"};
    // UARTs come in numeric order (0, 2, 10), then USB adapters (0, 1), then modems; a device
    // needs an entry under both roots and a numeric suffix, so ttyACM0, ttyUSB7, tty0 and ttyUSBx
    // are all left out.
    EXPECT_EQ(platform::FindSerialDevices((root.Path() / "sys").string(), dev), expected);
}

TEST(PortNames, ProbeTellsAvailableInUseAndAbsent) {
    testsupport::Pty pty;
    auto line = platform::VirtualLine::Create("probe");
    testsupport::MappedPorts ports{
        {"COM11", pty.SlavePath()}, {"COM12", "virtual:probe"}, {"COM13", "virtual:gone"}, {"COM14", "/dev/null"}};
    EXPECT_EQ(platform::ProbePort("COM11"), PortPresence::kAvailable);
    EXPECT_EQ(platform::ProbePort("COM12"), PortPresence::kAvailable);
    // An unknown virtual line, a device that is not a serial port and an unmapped name all probe
    // as absent.
    EXPECT_EQ(platform::ProbePort("COM13"), PortPresence::kAbsent);
    EXPECT_EQ(platform::ProbePort("COM14"), PortPresence::kAbsent);
    EXPECT_EQ(platform::ProbePort("COM199"), PortPresence::kAbsent);

    std::unique_ptr<platform::SerialDevice> tty, near;
    ASSERT_EQ(platform::OpenSerialDevice("COM11", tty), platform::kDeviceOk);
    ASSERT_EQ(platform::OpenSerialDevice("//./COM12", near), platform::kDeviceOk);
    // A port the process has open probes as in use.
    EXPECT_EQ(platform::ProbePort("COM11"), PortPresence::kInUse);
    EXPECT_EQ(platform::ProbePort("COM12"), PortPresence::kInUse);
    EXPECT_EQ(platform::DescribePresence(PortPresence::kInUse), "in use");
}

TEST(UtilityFolder, ComesFromRqflashHomeElseTheXdgConfigFolder) {
    setenv("RQFLASH_HOME", "/srv/rq/", 1);
    // A trailing slash is dropped.
    EXPECT_EQ(platform::UtilityFolder(), "/srv/rq");
    // An empty RQFLASH_HOME counts as unset, so the XDG folder is used.
    setenv("RQFLASH_HOME", "", 1);
    setenv("XDG_CONFIG_HOME", "/home/tech/conf", 1);
    EXPECT_EQ(platform::UtilityFolder(), "/home/tech/conf/orvane/rq-update-utility");
    unsetenv("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME unset, the folder falls back to HOME/.config.
    setenv("HOME", "/home/tech", 1);
    EXPECT_EQ(platform::UtilityFolder(), "/home/tech/.config/orvane/rq-update-utility");
}

}  // namespace
