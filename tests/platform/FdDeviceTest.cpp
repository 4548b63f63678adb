// The device over handed-over descriptors, on socket pairs, pipes and a
// pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/FdDevice.h"

namespace {

using platform::DeviceStatus;
using platform::kDeviceOk;
using platform::SerialDevice;

// Reads what arrives at `fd` until `count` bytes came or it ends.
std::string ReadAll(int fd, size_t count) {
    std::string data;
    char chunk[4096];
    // Blocks in read; stops at end of stream or on error, so the result can be shorter than count.
    while (data.size() < count) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        data.append(chunk, static_cast<size_t>(n));
    }
    return data;
}

// Takes what the device has, waiting for activity between reads.
std::string Take(SerialDevice& device, size_t count) {
    std::string data;
    char chunk[256];
    // At most 2000 turns with a 1 ms wait when nothing came, which bounds the wait at a few
    // seconds; any error ends the loop with what was taken.
    for (int turns = 0; data.size() < count && turns < 2000; ++turns) {
        size_t got = 0;
        if (device.Read(chunk, sizeof chunk, got) != kDeviceOk) {
            break;
        }
        data.append(chunk, got);
        if (got == 0) {
            device.WaitForActivity(1);
        }
    }
    return data;
}

TEST(FdDeviceTest, CarriesBytesBothWaysOverASocketAndNoticesItsEnd) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Taken before the device opens, so the test can show that the device leaves the flags as they
    // were.
    const int flagsBefore = fcntl(pair[0], F_GETFL);
    std::unique_ptr<SerialDevice> device;
    ASSERT_EQ(platform::OpenFdDevice(pair[0], pair[0], device), kDeviceOk);
    // The description has the same "fd:<read>,<write>" form that ParseFdTarget accepts.
    EXPECT_EQ(device->Describe(), "fd:" + std::to_string(pair[0]) + "," + std::to_string(pair[0]));

    size_t taken = 0;
    ASSERT_EQ(device->Write("hello", 5, taken), kDeviceOk);
    EXPECT_EQ(taken, 5u);
    EXPECT_EQ(ReadAll(pair[1], 5), "hello");

    ASSERT_EQ(write(pair[1], "world", 5), 5);
    EXPECT_EQ(Take(*device, 5), "world");
    // The caller's descriptor keeps its flags: it may be shared with others.
    EXPECT_EQ(fcntl(pair[0], F_GETFL), flagsBefore);

    ASSERT_EQ(write(pair[1], "!", 1), 1);
    // Closing after "!" puts the end of the stream right behind the last byte.
    close(pair[1]);
    // The byte written before the close still reaches the reader.
    EXPECT_EQ(Take(*device, 1), "!");
    char byte;
    size_t got = 0;
    // After the end of the stream, reads and status both fail with EIO.
    EXPECT_EQ(device->Read(&byte, 1, got), EIO);
    DeviceStatus status;
    EXPECT_EQ(device->ClearErrors(status), EIO);
    device.reset();
    // The test closes pair[0] itself once the device is gone.
    close(pair[0]);
}

TEST(FdDeviceTest, ClosingDeliversWhatIsStillQueued) {
    int toReader[2];
    int unused[2];
    ASSERT_EQ(pipe(toReader), 0);
    ASSERT_EQ(pipe(unused), 0);
    // More than a pipe holds, so that most of it still waits in the queue.
    const std::string data(300 * 1024, 'q');
    std::string arrived;
    // The reader starts first, so the pipe keeps draining while the device writes and then closes.
    std::thread reader([&] { arrived = ReadAll(toReader[0], data.size()); });
    {
        std::unique_ptr<SerialDevice> device;
        // Reads come from an unused pipe; only the write side matters in this test.
        ASSERT_EQ(platform::OpenFdDevice(unused[0], toReader[1], device), kDeviceOk);
        // A transmit queue as large as the data lets one Write take all of it.
        ASSERT_EQ(device->SetQueueSizes(4096, static_cast<uint32_t>(data.size())), kDeviceOk);
        size_t taken = 0;
        ASSERT_EQ(device->Write(data.data(), data.size(), taken), kDeviceOk);
        EXPECT_EQ(taken, data.size());
    }
    // Lets ReadAll see the end of the stream if fewer bytes than expected arrived.
    close(toReader[1]);
    reader.join();
    EXPECT_EQ(arrived.size(), data.size());
    for (int fd : {toReader[0], unused[0], unused[1]}) {
        close(fd);
    }
}

TEST(FdDeviceTest, TransmitQueueTakesOnlyWhatFits) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int smallest = 1;
    // Asks for the smallest buffers; the kernel raises them to its own minimum, so the socket
    // fills quickly.
    ASSERT_EQ(setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest), 0);
    ASSERT_EQ(setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest), 0);
    std::unique_ptr<SerialDevice> device;
    ASSERT_EQ(platform::OpenFdDevice(pair[0], pair[0], device), kDeviceOk);
    ASSERT_EQ(device->SetQueueSizes(1000, 1000), kDeviceOk);
    // Nobody reads: the socket fills, then the queue, and writes take nothing.
    const std::string chunk(4096, 'x');
    size_t total = 0;
    // Keeps writing until three writes in a row, 10 ms apart, take nothing, which means both the
    // socket and the queue are full.
    for (int stalls = 0; stalls < 3;) {
        size_t taken = 0;
        ASSERT_EQ(device->Write(chunk.data(), chunk.size(), taken), kDeviceOk);
        total += taken;
        // Any write that takes bytes resets the stall count.
        stalls = taken == 0 ? stalls + 1 : 0;
        if (taken == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    DeviceStatus status;
    ASSERT_EQ(device->ClearErrors(status), kDeviceOk);
    EXPECT_GT(status.txCount, 0u);
    // The queue holds some bytes, never more than its 1000-byte size.
    EXPECT_LE(status.txCount, 1000u);
    // Whoever reads gets every byte that was taken.
    std::thread reader([&] { EXPECT_EQ(ReadAll(pair[1], total).size(), total); });
    reader.join();
    device.reset();
    close(pair[0]);
    close(pair[1]);
}

TEST(FdDeviceTest, TerminalRunsRawWhileOpenAndGetsItsSettingsBack) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    // A fresh pseudo-terminal slave starts in canonical mode, so a change the device makes can be
    // seen.
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    {
        std::unique_ptr<SerialDevice> device;
        ASSERT_EQ(platform::OpenFdDevice(slave, slave, device), kDeviceOk);
        termios during{};
        ASSERT_EQ(tcgetattr(slave, &during), 0);
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
        // Raw: a byte arrives without waiting for a line end, untranslated.
        ASSERT_EQ(write(master, "\x03\r", 2), 2);
        EXPECT_EQ(Take(*device, 2), "\x03\r");
        uint32_t lines = 0;
        // On a pseudo-terminal the device reports ENOTTY for modem status.
        EXPECT_EQ(device->GetModemStatus(lines), ENOTTY);
    }
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    // Destroying the device restores the terminal's original flags.
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    close(slave);
    close(master);
}

TEST(FdDeviceTest, RefusesADescriptorOpenTheWrongWay) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::unique_ptr<SerialDevice> device;
    // The pipe's write end cannot be read, nor its read end written.
    EXPECT_EQ(platform::OpenFdDevice(fds[1], fds[0], device), EBADF);
    // 99999 is not an open descriptor.
    EXPECT_EQ(platform::OpenFdDevice(99999, fds[1], device), EBADF);
    // After a failed open the device stays null.
    EXPECT_EQ(device, nullptr);
    close(fds[0]);
    close(fds[1]);
}

TEST(FdDeviceTest, ParsesOnlyWellFormedTargets) {
    struct Case {
        const char* target;
        bool valid;
        int readFd;
        int writeFd;
    } cases[] = {
        {"fd:0,1", true, 0, 1},  {"fd:5,5", true, 5, 5},  {"fd:0", false, 0, 0},
        {"fd:0,1x", false, 0, 0}, {"fd:-1,1", false, 0, 0}, {"/dev/ttyS0", false, 0, 0},
        {"virtual:fd:0,1", false, 0, 0},
    };
    for (const Case& c : cases) {
        int readFd = -1;
        int writeFd = -1;
        EXPECT_EQ(platform::ParseFdTarget(c.target, readFd, writeFd), c.valid) << c.target;
        // The outputs are checked only for valid targets; for invalid ones nothing is said about
        // them.
        if (c.valid) {
            EXPECT_EQ(readFd, c.readFd) << c.target;
            EXPECT_EQ(writeFd, c.writeFd) << c.target;
        }
    }
}

}  // namespace
