#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/PortMap.h"
#include "platform/UtilityFolder.h"
#include "platform/VirtualLine.h"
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
        path_ = mkdtemp(pattern);
    }
    ~Folder() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }
    void Write(const fs::path& relative, const std::string& text) const {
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
    EXPECT_EQ(platform::ComName(0), "COM1");
    EXPECT_EQ(platform::ComName(9), "COM10");
}

TEST(PortNames, TheEnvironmentOverridesTheMapFileAndAutomaticNumbersFillTheGaps) {
    Folder home;
    setenv("RQFLASH_HOME", home.Path().c_str(), 1);
    home.Write("ports.map",
               "# technician's ports\n"
               "COM2=/dev/from-file-2\n"
               "\n"
               "COM3 = /dev/from-file-3\r\n"
               "not an entry\n"
               "COM4=\n");
    setenv("RQ_PORTMAP", "COM3=/dev/from-env-3;;junk;COM5=virtual:sim", 1);
    EXPECT_EQ(platform::PortMapFile(), (home.Path() / "ports.map").string());
    EXPECT_EQ(platform::ResolvePortName("COM2"), "/dev/from-file-2");
    EXPECT_EQ(platform::ResolvePortName("\\\\.\\COM3"), "/dev/from-env-3");
    EXPECT_EQ(platform::ResolvePortName("COM5"), "virtual:sim");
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
            EXPECT_EQ(port.source, PortSource::kEnvironment);
        }
    }
    EXPECT_EQ(automatic, devices);
    std::vector<std::string> expectedNames = {"COM1", "COM4", "COM6", "COM7"};
    for (size_t i = 0; i < devices.size() && i < expectedNames.size(); ++i) {
        EXPECT_EQ(platform::ResolvePortName(expectedNames[i]), devices[i]);
    }
    // A device an entry names is not numbered twice.
    if (!devices.empty()) {
        setenv("RQ_PORTMAP", ("COM9=" + devices[0]).c_str(), 1);
        EXPECT_EQ(platform::ResolvePortName("COM9"), devices[0]);
        for (const auto& port : platform::ListPorts()) {
            if (port.comName != "COM9") {
                EXPECT_NE(port.target, devices[0]);
            }
        }
    }
}

TEST(PortNames, AutomaticNumberingTakesUartsThenUsbAdaptersThenModemsInOrder) {
    Folder root;
    for (const char* name : {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB1", "ttyUSB0", "ttyACM0", "ttyACM3", "tty0",
                             "ttyUSBx"}) {
        root.Write(fs::path("dev") / name, "");
    }
    root.Write("sys/ttyS0/type", "4\n");
    root.Write("sys/ttyS1/type", "0\n");  // no UART behind it
    root.Write("sys/ttyS10/type", "4\n");
    root.Write("sys/ttyS2/type", "4\n");
    for (const char* name : {"ttyUSB1", "ttyUSB0", "ttyACM3", "ttyUSB7", "tty0", "ttyUSBx"}) {
        fs::create_directories(root.Path() / "sys" / name);
    }
    const std::string dev = (root.Path() / "dev").string();
    const std::vector<std::string> expected = {dev + "/ttyS0",   dev + "/ttyS2",   dev + "/ttyS10",
                                               dev + "/ttyUSB0", dev + "/ttyUSB1", dev + "/ttyACM3"};
    EXPECT_EQ(platform::FindSerialDevices((root.Path() / "sys").string(), dev), expected);
}

TEST(PortNames, ProbeTellsAvailableInUseAndAbsent) {
    testsupport::Pty pty;
    auto line = platform::VirtualLine::Create("probe");
    testsupport::MapPorts("COM11=" + pty.SlavePath() + ";COM12=virtual:probe;COM13=virtual:gone;COM14=/dev/null");
    EXPECT_EQ(platform::ProbePort("COM11"), PortPresence::kAvailable);
    EXPECT_EQ(platform::ProbePort("COM12"), PortPresence::kAvailable);
    EXPECT_EQ(platform::ProbePort("COM13"), PortPresence::kAbsent);
    EXPECT_EQ(platform::ProbePort("COM14"), PortPresence::kAbsent);
    EXPECT_EQ(platform::ProbePort("COM199"), PortPresence::kAbsent);

    std::unique_ptr<platform::SerialDevice> tty, near;
    ASSERT_EQ(platform::OpenSerialDevice("COM11", tty), platform::kDeviceOk);
    ASSERT_EQ(platform::OpenSerialDevice("//./COM12", near), platform::kDeviceOk);
    EXPECT_EQ(platform::ProbePort("COM11"), PortPresence::kInUse);
    EXPECT_EQ(platform::ProbePort("COM12"), PortPresence::kInUse);
    EXPECT_EQ(platform::DescribePresence(PortPresence::kInUse), "in use");
}

TEST(UtilityFolder, ComesFromRqflashHomeElseTheXdgConfigFolder) {
    setenv("RQFLASH_HOME", "/srv/rq/", 1);
    EXPECT_EQ(platform::UtilityFolder(), "/srv/rq");
    setenv("RQFLASH_HOME", "", 1);
    setenv("XDG_CONFIG_HOME", "/home/tech/conf", 1);
    EXPECT_EQ(platform::UtilityFolder(), "/home/tech/conf/orvane/rq-update-utility");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/tech", 1);
    EXPECT_EQ(platform::UtilityFolder(), "/home/tech/.config/orvane/rq-update-utility");
}

}  // namespace
