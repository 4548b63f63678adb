// What every serial device promises (SerialDevice.h), run alike over the
// three devices a port can be built on: a tty (the slave of a
// pseudo-terminal), an end of a virtual line, and descriptors handed over
// (one end of a socket pair). The test plays the other side of each.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/FdDevice.h"
#include "platform/TtyDevice.h"
#include "platform/VirtualLine.h"
#include "support/DeviceIo.h"
#include "support/Pty.h"

namespace {

using platform::ControlBlock;
using platform::DeviceStatus;
using platform::SerialDevice;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The other side of the device under test.
class Far {
public:
    // Virtual so that Bench, which holds its far side by unique_ptr<Far>, destroys the
    // DescriptorFar or LineFar it really holds.
    virtual ~Far() = default;
    virtual void Write(const std::string& bytes) = 0;
    // What has arrived so far, without waiting.
    virtual std::string Read() = 0;
    // The other side goes: the device has vanished.
    virtual void Vanish() = 0;
};

// A descriptor the test holds: a pty's master, or a socket.
class DescriptorFar : public Far {
public:
    // The descriptor is not closed here: it stays with the Open* helper that made it, and only the
    // vanish callback ends the far side.
    explicit DescriptorFar(int fd, std::function<void()> vanish) : fd_(fd), vanish_(std::move(vanish)) {}
    void Write(const std::string& bytes) override {
        // A short write fails the test; ASSERT_EQ inside a helper returns only from this helper,
        // so the test body goes on after the failure.
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string Read() override {
        std::string got;
        char buffer[4096];
        // A zero timeout makes poll report only what is already there, so Read never blocks; the
        // loop keeps reading while more is ready.
        pollfd watch{fd_, POLLIN, 0};
        while (poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN)) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            // End of stream (0) or an error (-1) stops the gathering and returns what was read so
            // far.
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    void Vanish() override { vanish_(); }

private:
    int fd_;
    std::function<void()> vanish_;
};

class LineFar : public Far {
public:
    LineFar(std::shared_ptr<platform::VirtualLine> line, std::unique_ptr<SerialDevice> end)
        : line_(std::move(line)), end_(std::move(end)) {}
    void Write(const std::string& bytes) override { ASSERT_EQ(testsupport::WriteTo(*end_, bytes), bytes.size()); }
    std::string Read() override { return testsupport::ReadFrom(*end_); }
    // Disconnects the whole line instead of dropping end_, so the near device sees the other side
    // gone while this end object still exists.
    void Vanish() override { line_->Disconnect(); }

private:
    // Shared with the caller of OpenVirtualEnd, and keeps the line alive for as long as the far
    // side lives.
    std::shared_ptr<platform::VirtualLine> line_;
    std::unique_ptr<SerialDevice> end_;
};

// One device under test with its far side.
struct Bench {
    std::unique_ptr<SerialDevice> device;
    std::unique_ptr<Far> far;
    // Runs last in TearDown, after device and far have been freed; the default does nothing.
    std::function<void()> release = [] {};
};

struct DeviceKind {
    const char* name;
    // Called once per test by SetUp, so every test gets a fresh device and far side.
    Bench (*open)();
};

Bench OpenTty() {
    // Shared so that the lambdas captured in far and release keep the pseudo-terminal alive after
    // this function returns.
    auto pty = std::make_shared<testsupport::Pty>();
    Bench bench;
    // EXPECT rather than ASSERT because the helper must return a Bench; a failed open leaves
    // device null, and SetUp's ASSERT_TRUE then stops the test.
    EXPECT_EQ(platform::OpenTtyDevice(pty->SlavePath(), bench.device), platform::kDeviceOk);
    bench.far = std::make_unique<DescriptorFar>(pty->Master(), [pty] {
        pty->CloseSlave();
        pty->CloseMaster();
    });
    // Captures pty only to hold it until release is destroyed, which is after TearDown has freed
    // the device and the far side.
    bench.release = [pty] {};
    return bench;
}

Bench OpenVirtualEnd() {
    auto line = platform::VirtualLine::Create();
    Bench bench;
    std::unique_ptr<SerialDevice> far;
    // The near end is the device under test; the far end goes into LineFar and is written and read
    // by the test.
    EXPECT_EQ(line->Open(platform::LineSide::kNear, bench.device), platform::kDeviceOk);
    EXPECT_EQ(line->Open(platform::LineSide::kFar, far), platform::kDeviceOk);
    bench.far = std::make_unique<LineFar>(line, std::move(far));
    return bench;
}

Bench OpenDescriptors() {
    // Shared between the vanish and release lambdas so that they agree on whether the far
    // descriptor is still open; -1 marks it closed.
    auto fds = std::make_shared<std::pair<int, int>>(-1, -1);
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    *fds = {pair[0], pair[1]};
    Bench bench;
    // The same socket serves for both reading and writing.
    EXPECT_EQ(platform::OpenFdDevice(pair[0], pair[0], bench.device), platform::kDeviceOk);
    bench.far = std::make_unique<DescriptorFar>(pair[1], [fds] {
        // shutdown ends the connection both ways before the descriptor is closed, so the device
        // sees the end of the stream.
        shutdown(fds->second, SHUT_RDWR);
        close(fds->second);
        // Tells release that this descriptor is already closed, so it is not closed twice.
        fds->second = -1;
    });
    bench.release = [fds] {
        // TearDown resets the device before calling release, so this descriptor is closed only
        // after the device has finished with it.
        close(fds->first);
        if (fds->second >= 0) close(fds->second);
    };
    return bench;
}

class DeviceContract : public ::testing::TestWithParam<DeviceKind> {
protected:
    void SetUp() override {
        bench = GetParam().open();
        ASSERT_TRUE(bench.device);
    }
    void TearDown() override {
        // Order matters: the device goes first while its far side still exists, then the far side,
        // then whatever release holds.
        bench.device.reset();
        bench.far.reset();
        bench.release();
    }

    SerialDevice& Device() { return *bench.device; }
    Far& Other() { return *bench.far; }

    // Reads from the device until `count` bytes came, waiting on it.
    std::string ReadDevice(size_t count) {
        std::string got;
        const auto end = steady_clock::now() + std::chrono::seconds(5);
        // Gives up after five seconds and returns what it has; a short result then fails the
        // caller's comparison.
        while (got.size() < count && steady_clock::now() < end) {
            // Asks only for the bytes still missing, so at most count bytes are taken.
            got += testsupport::ReadFrom(Device(), count - got.size());
            // Waits up to 100 ms between reads instead of spinning while the device has nothing.
            if (got.size() < count) Device().WaitForActivity(100);
        }
        return got;
    }
    // Reads at the far side until `count` bytes came.
    std::string ReadFar(size_t count) {
        std::string got;
        const auto end = steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < count && steady_clock::now() < end) {
            // Far::Read never waits, hence the 1 ms sleep between tries.
            got += Other().Read();
            if (got.size() < count) std::this_thread::sleep_for(milliseconds(1));
        }
        return got;
    }
    // The number of received bytes the device holds unread, taken from the status that ClearErrors
    // fills in.
    uint32_t Waiting() {
        DeviceStatus status;
        EXPECT_EQ(Device().ClearErrors(status), platform::kDeviceOk);
        return status.rxCount;
    }

    Bench bench;
};

TEST_P(DeviceContract, BytesCrossBothWaysAndTheCountsTellWhatWaits) {
    // Nine bytes, given with an explicit length so the NUL is kept; CR, LF and 0x11 (the usual XON
    // character) must all pass as plain data.
    Other().Write(std::string("hello\0\r\n\x11", 9));
    EXPECT_EQ(Device().WaitForActivity(5000), platform::kDeviceOk);
    const auto end = steady_clock::now() + std::chrono::seconds(5);
    while (Waiting() < 9 && steady_clock::now() < end) std::this_thread::sleep_for(milliseconds(1));
    EXPECT_EQ(Waiting(), 9u);
    EXPECT_EQ(ReadDevice(9), std::string("hello\0\r\n\x11", 9));
    EXPECT_EQ(Waiting(), 0u);

    EXPECT_EQ(testsupport::WriteTo(Device(), "world"), 5u);
    EXPECT_EQ(ReadFar(5), "world");
    DeviceStatus status;
    ASSERT_EQ(Device().ClearErrors(status), platform::kDeviceOk);
    // Once the far side has read all five bytes, nothing is left in the transmit queue.
    EXPECT_EQ(status.txCount, 0u);
}

TEST_P(DeviceContract, AWriteTakesWhatFitsAndTheQueueDrainsWhileNobodyCalls) {
    // An input queue size of zero is refused with EINVAL.
    ASSERT_EQ(Device().SetQueueSizes(0, 1000), EINVAL);
    ASSERT_EQ(Device().SetQueueSizes(4096, 32767), platform::kDeviceOk);
    std::string data(40000, '\0');
    // Every byte differs from its neighbours, and i / 251 keeps the pattern from repeating every
    // 256 bytes: i = 1 gives 7, i = 251 gives 1758, which is 222 as a byte.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    // With nobody reading yet, the write takes exactly what the 32767-byte transmit queue holds of
    // the 40000 bytes offered.
    EXPECT_EQ(testsupport::WriteTo(Device(), data), 32767u);
    // The far side reads while the test makes no calls on the device, so the queue must drain on
    // its own.
    EXPECT_EQ(ReadFar(32767), data.substr(0, 32767));
    // The remaining 7233 bytes fit now that the queue has emptied.
    EXPECT_EQ(testsupport::WriteTo(Device(), data.substr(32767)), data.size() - 32767);
    EXPECT_EQ(ReadFar(data.size() - 32767), data.substr(32767));
}

TEST_P(DeviceContract, AWaitReturnsForNewsOnlyAndOtherwiseSleepsItsTime) {
    // Nothing came: the whole bound passes.
    auto start = steady_clock::now();
    // A bound of zero returns at once with ETIMEDOUT.
    EXPECT_EQ(Device().WaitForActivity(0), ETIMEDOUT);
    EXPECT_EQ(Device().WaitForActivity(40), ETIMEDOUT);
    // The limit is 35 ms rather than 40 to allow for clock granularity.
    EXPECT_GE(steady_clock::now() - start, milliseconds(35));

    // A byte that comes ends the wait.
    std::thread writer([&] {
        // The 30 ms delay lets the wait below begin before the bytes arrive.
        std::this_thread::sleep_for(milliseconds(30));
        Other().Write("ab");
    });
    start = steady_clock::now();
    EXPECT_EQ(Device().WaitForActivity(5000), platform::kDeviceOk);
    // Four seconds is far below the 5000 ms bound, so a wait that ran to its end fails here.
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(4));
    writer.join();
    // Gives both bytes time to arrive before the next wait begins.
    std::this_thread::sleep_for(milliseconds(20));

    // Input left unread does not end the next waits.
    start = steady_clock::now();
    EXPECT_EQ(Device().WaitForActivity(40), ETIMEDOUT);
    EXPECT_GE(steady_clock::now() - start, milliseconds(35));

    // Input taken since the last wait does, at once.
    EXPECT_EQ(testsupport::ReadFrom(Device(), 1), "a");
    start = steady_clock::now();
    // "b" is still unread, yet a byte was taken since the last wait, so this wait returns at once.
    EXPECT_EQ(Device().WaitForActivity(5000), platform::kDeviceOk);
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(testsupport::ReadFrom(Device()), "b");
    EXPECT_EQ(testsupport::ReadFrom(Device()), "");
    // With everything read and nothing new, the wait runs to its end.
    EXPECT_EQ(Device().WaitForActivity(20), ETIMEDOUT);
}

TEST_P(DeviceContract, InputThatCameAfterAReadFoundNothingEndsTheNextWait) {
    // A consumer takes what came, finds the line dry and waits; a byte that
    // arrived between its last read and its wait is news all the same.
    Other().Write("a");
    EXPECT_EQ(ReadDevice(1), "a");
    // The empty read is what marks the line as dry before the next byte comes.
    EXPECT_EQ(testsupport::ReadFrom(Device()), "");
    Other().Write("b");
    // The byte has arrived before the wait starts, and the wait must still count it as news.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(Device().WaitForActivity(2000), platform::kDeviceOk);
    EXPECT_EQ(testsupport::ReadFrom(Device()), "b");
}

TEST_P(DeviceContract, SettingsTheDeviceCannotTakeAreRefusedAndTheOthersKept) {
    ControlBlock block;
    ASSERT_EQ(Device().GetControlBlock(block), platform::kDeviceOk);
    // These two values are the settings that every refused change below must leave in place.
    block.baudRate = 19200;
    block.xonChar = 0x51;
    ASSERT_EQ(Device().SetControlBlock(block), platform::kDeviceOk);
    struct {
        const char* name;
        void (*change)(ControlBlock&);
        platform::DeviceError error;
    } refused[] = {
        {"baud 0", [](ControlBlock& b) { b.baudRate = 0; }, platform::kErrorBaudRate},
        {"4 data bits", [](ControlBlock& b) { b.byteSize = 4; }, platform::kErrorByteSize},
        {"parity 5", [](ControlBlock& b) { b.parity = 5; }, platform::kErrorDefaultParams},
        {"1.5 stop bits at 8 data bits", [](ControlBlock& b) { b.stopBits = platform::kOneAndHalfStopBits; },
         platform::kErrorDefaultParams},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        // Each bad block starts from the accepted one, so exactly one field differs from it.
        ControlBlock bad = block;
        row.change(bad);
        EXPECT_EQ(Device().SetControlBlock(bad), row.error);
        ControlBlock now;
        ASSERT_EQ(Device().GetControlBlock(now), platform::kDeviceOk);
        // After a refusal the device still holds the settings it had before.
        EXPECT_EQ(now.baudRate, 19200u);
        EXPECT_EQ(now.xonChar, 0x51);
    }
}

TEST_P(DeviceContract, InputPurgedIsGone) {
    Other().Write("stale");
    const auto end = steady_clock::now() + std::chrono::seconds(5);
    while (Waiting() < 5 && steady_clock::now() < end) std::this_thread::sleep_for(milliseconds(1));
    // Both flags are set.
    ASSERT_EQ(Device().Purge(true, true), platform::kDeviceOk);
    EXPECT_EQ(Waiting(), 0u);
    EXPECT_EQ(testsupport::ReadFrom(Device()), "");
    Other().Write("fresh");
    // Input that arrives after the purge is delivered as usual.
    EXPECT_EQ(ReadDevice(5), "fresh");
}

TEST_P(DeviceContract, OnceTheOtherSideHasGoneEveryCallFailsAtOnce) {
    Other().Vanish();
    const auto start = steady_clock::now();
    EXPECT_EQ(Device().WaitForActivity(5000), EIO);
    // The wait must fail at once, not sleep through its 5000 ms.
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(2));
    char byte = 0;
    size_t count = 0;
    EXPECT_EQ(Device().Read(&byte, 1, count), EIO);
    // A failed call reports zero bytes moved.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Device().Write("x", 1, count), EIO);
    EXPECT_EQ(count, 0u);
    DeviceStatus status;
    EXPECT_EQ(Device().ClearErrors(status), EIO);
    // The failure sticks: a second wait fails just like the first.
    EXPECT_EQ(Device().WaitForActivity(5000), EIO);
}

// The name lambda gives each instance a readable suffix such as Tty, VirtualLine or Descriptors.
INSTANTIATE_TEST_SUITE_P(Devices, DeviceContract,
                         ::testing::Values(DeviceKind{"Tty", OpenTty}, DeviceKind{"VirtualLine", OpenVirtualEnd},
                                           DeviceKind{"Descriptors", OpenDescriptors}),
                         [](const ::testing::TestParamInfo<DeviceKind>& kind) { return std::string(kind.param.name); });

}  // namespace
