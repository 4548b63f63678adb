/*
 * Checks the tty backend of SerialDevice against a pseudo-terminal from the test support Pty.
 * Opening puts the slave in raw mode, and closing it puts the old settings back. Control blocks
 * map onto termios2 speeds and flags, and a lock refuses a second open. Writes pass through a
 * background transmit queue, and every call fails with EIO once both pty ends are closed. Settings
 * applied through the slave are checked by reading termios2 back through the master descriptor.
 * Short sleeps give the pty or the drain thread time to move bytes.
 */
#include <gtest/gtest.h>

// termios2, to read back any baud rate (not together with <termios.h>).
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/TtyDevice.h"
#include "support/LockHolder.h"
#include "support/Pty.h"

namespace {

using platform::ControlBlock;
using platform::SerialDevice;
using testsupport::Pty;

// Uses TCGETS2 rather than tcgetattr because termios2 carries the output speed as a plain number
// in c_ospeed, so rates without a Bxxx constant can be compared exactly.
termios2 MasterSettings(const Pty& pty) {
    termios2 t{};
    ioctl(pty.Master(), TCGETS2, &t);
    return t;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
// returning void.
std::unique_ptr<SerialDevice> OpenSlave(const Pty& pty) {
    std::unique_ptr<SerialDevice> device;
    EXPECT_EQ(platform::OpenTtyDevice(pty.SlavePath(), device), platform::kDeviceOk);
    return device;
}

// The inner scope destroys the device before the settings are compared with those read before it
// was opened.
TEST(TtyDevice, OpensRawCarriesBytesAndPutsTheTerminalBackWhenClosed) {
    Pty pty;
    const termios2 original = MasterSettings(pty);
    {
        auto device = OpenSlave(pty);
        const termios2 raw = MasterSettings(pty);
        // Raw mode has no line editing, echo or signal characters, no output processing, and no CR
        // translation or XON/XOFF on input.
        EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(raw.c_oflag & OPOST);
        EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));

        size_t taken = 0;
        // The explicit length of 5 makes the trailing NUL count, and the newline and carriage
        // return must leave untranslated.
        ASSERT_EQ(device->Write("a\nb\r\0", 5, taken), platform::kDeviceOk);
        EXPECT_EQ(taken, 5u);
        EXPECT_EQ(pty.Receive(5), std::string("a\nb\r\0", 5));

        // A cooked terminal would act on each of these: ISIG turns 0x03 into a signal, ICRNL turns
        // CR into NL, and IXON swallows 0x11. Raw mode must deliver all four unchanged.
        pty.Send(std::string("\x03\r\n\x11", 4));
        // Gives the bytes time to reach the slave's input so that one Read returns all four.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        char buffer[8];
        size_t got = 0;
        ASSERT_EQ(device->Read(buffer, sizeof buffer, got), platform::kDeviceOk);
        EXPECT_EQ(std::string(buffer, got), std::string("\x03\r\n\x11", 4));
        // With nothing pending, a second Read returns success with zero bytes instead of blocking.
        ASSERT_EQ(device->Read(buffer, sizeof buffer, got), platform::kDeviceOk);
        EXPECT_EQ(got, 0u);
    }
    // The lflag, iflag, oflag and speed after close must equal the ones captured before the open.
    const termios2 after = MasterSettings(pty);
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_EQ(after.c_iflag, original.c_iflag);
    EXPECT_EQ(after.c_oflag, original.c_oflag);
    EXPECT_EQ(after.c_ospeed, original.c_ospeed);
}

TEST(TtyDevice, AppliesStandardAndNonStandardRatesStopBitsAndFlowControl) {
    Pty pty;
    auto device = OpenSlave(pty);
    ControlBlock block;
    ASSERT_EQ(device->GetControlBlock(block), platform::kDeviceOk);
    struct Case {
        uint32_t baud;
        tcflag_t code;
    } rates[] = {{9600, B9600}, {115200, B115200}, {12345, BOTHER}, {250000, BOTHER}};
    for (const Case& rate : rates) {
        block.baudRate = rate.baud;
        ASSERT_EQ(device->SetControlBlock(block), platform::kDeviceOk);
        const termios2 t = MasterSettings(pty);
        EXPECT_EQ(t.c_ospeed, rate.baud);
        EXPECT_EQ(t.c_cflag & CBAUD, rate.code);
    }
    // Two stop bits must show as CSTOPB, and CTS output flow as CRTSCTS.
    block.stopBits = platform::kTwoStopBits;
    block.outCtsFlow = true;
    ASSERT_EQ(device->SetControlBlock(block), platform::kDeviceOk);
    EXPECT_TRUE(MasterSettings(pty).c_cflag & CSTOPB);
    EXPECT_TRUE(MasterSettings(pty).c_cflag & CRTSCTS);

    // What no device here can do is refused, and the terminal keeps its settings.
    ControlBlock refused = block;
    // Each refused block starts from the last accepted one and changes a single field, so the
    // error code points at that field.
    refused.baudRate = 0;
    EXPECT_EQ(device->SetControlBlock(refused), platform::kErrorBaudRate);
    refused = block;
    refused.byteSize = 4;
    EXPECT_EQ(device->SetControlBlock(refused), platform::kErrorByteSize);
    refused = block;
    refused.dtrControl = platform::kControlHandshake;
    // A DTR handshake is answered with EOPNOTSUPP rather than one of the parameter errors.
    EXPECT_EQ(device->SetControlBlock(refused), EOPNOTSUPP);
    // The loop applied 250000 last, so this speed proves the three refusals left the terminal
    // untouched. GetControlBlock must also still return the last accepted block.
    EXPECT_EQ(MasterSettings(pty).c_ospeed, 250000u);
    ControlBlock now;
    device->GetControlBlock(now);
    EXPECT_EQ(now, block);
}

// Open tells a missing path (ENOENT), a non-terminal (ENOTTY) and a locked device (EBUSY) apart.
// Probe must give the same answers without holding the device afterwards.
TEST(TtyDevice, TellsAbsentInUseAndNotATerminalApart) {
    std::unique_ptr<SerialDevice> device;
    EXPECT_EQ(platform::OpenTtyDevice("/dev/rq-no-such-tty", device), ENOENT);
    EXPECT_EQ(platform::OpenTtyDevice("/dev/null", device), ENOTTY);
    EXPECT_EQ(platform::ProbeTtyDevice("/dev/null"), ENOTTY);

    Pty pty;
    EXPECT_EQ(platform::ProbeTtyDevice(pty.SlavePath()), platform::kDeviceOk);
    {
        // Keeps the slave open, and so locked, until the end of this scope.
        auto held = OpenSlave(pty);
        // A second open, even in this process, meets the lock.
        EXPECT_EQ(platform::OpenTtyDevice(pty.SlavePath(), device), EBUSY);
        EXPECT_EQ(platform::ProbeTtyDevice(pty.SlavePath()), EBUSY);
    }
    // A lock held on the slave path through LockHolder, with no backend open, also refuses Open
    // with EBUSY. The lock stops refusing once Release is called.
    testsupport::LockHolder holder(pty.SlavePath());
    ASSERT_TRUE(holder.Locked());
    EXPECT_EQ(platform::OpenTtyDevice(pty.SlavePath(), device), EBUSY);
    holder.Release();
    EXPECT_EQ(platform::OpenTtyDevice(pty.SlavePath(), device), platform::kDeviceOk);
}

TEST(TtyDevice, TheTransmitQueueDrainsInTheBackgroundAndNeverBlocksTheWriter) {
    Pty pty;
    auto device = OpenSlave(pty);
    // The second size, 60000, equals the length of the data, so one Write can take all of it at
    // once.
    ASSERT_EQ(device->SetQueueSizes(4096, 60000), platform::kDeviceOk);
    std::string data(60000, '\0');
    // A period of 251 does not line up with power-of-two block sizes, so a dropped, repeated or
    // reordered block shows up as a mismatch.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    size_t taken = 0;
    // Nobody reads the pty yet: a write that waited for the line would hang
    // here.
    ASSERT_EQ(device->Write(data.data(), data.size(), taken), platform::kDeviceOk);
    EXPECT_EQ(taken, data.size());
    // What is written while the queue holds bytes goes out behind them, not
    // straight to the driver.
    ASSERT_EQ(device->Write("tail", 4, taken), platform::kDeviceOk);
    EXPECT_EQ(taken, 4u);
    // Far more than the pty holds; nobody calls into the device from here on.
    EXPECT_EQ(pty.Receive(data.size() + 4), data + "tail");
    // The drain thread counts the last piece out just after writing it.
    platform::DeviceStatus status;
    // The test polls for up to five seconds instead of checking once, because txCount reaches 0
    // only after the drain thread's last write.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        ASSERT_EQ(device->ClearErrors(status), platform::kDeviceOk);
    } while (status.txCount != 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(status.txCount, 0u);
}

// The first byte goes straight to the driver, the ones right behind it wait
// for the drain thread: all arrive, in order, with nobody calling in.
TEST(TtyDevice, BytesWrittenOneByOneArriveInOrder) {
    Pty pty;
    auto device = OpenSlave(pty);
    // Lets the drain thread settle into its wait, so the first byte takes the direct path
    // described above.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the drain thread waits for work
    const std::string text = "one byte at a time";
    for (char c : text) {
        size_t taken = 0;
        ASSERT_EQ(device->Write(&c, 1, taken), platform::kDeviceOk);
        ASSERT_EQ(taken, 1u);
    }
    EXPECT_EQ(pty.Receive(text.size()), text);
}

TEST(TtyDevice, ABreakHoldsWhatIsWrittenUntilItEnds) {
    Pty pty;
    auto device = OpenSlave(pty);
    // While the break is on, Write still takes all four bytes, but none reach the master within
    // the short receive wait. Ending the break releases them.
    ASSERT_EQ(device->SetBreak(true), platform::kDeviceOk);
    size_t taken = 0;
    ASSERT_EQ(device->Write("held", 4, taken), platform::kDeviceOk);
    EXPECT_EQ(taken, 4u);
    EXPECT_EQ(pty.Receive(4, 50), "");
    ASSERT_EQ(device->SetBreak(false), platform::kDeviceOk);
    EXPECT_EQ(pty.Receive(4), "held");
}

// A consumer is not kept waiting, an idle caller does not spin, and a count
// that found nothing does not hide a byte that comes after it.
TEST(TtyDevice, WaitsReturnAtOnceForAConsumerAndOnlyThen) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    Pty pty;
    auto device = OpenSlave(pty);
    char byte = 0;
    size_t got = 0;
    pty.Send("ab");
    // Input already pending must end the wait at once.
    EXPECT_EQ(device->WaitForActivity(5000), platform::kDeviceOk);
    ASSERT_EQ(device->Read(&byte, 1, got), platform::kDeviceOk);
    EXPECT_EQ(std::string(&byte, got), "a");
    auto start = steady_clock::now();
    // "b" is still unread after "a" was taken, so this 10 s wait must return well within 5 s.
    EXPECT_EQ(device->WaitForActivity(10000), platform::kDeviceOk);
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5)) << "input was taken";
    ASSERT_EQ(device->Read(&byte, 1, got), platform::kDeviceOk);
    EXPECT_EQ(std::string(&byte, got), "b");

    // This read empties the line, so the next wait must run its full 50 ms; the 40 ms floor allows
    // for timer slack.
    ASSERT_EQ(device->Read(&byte, 1, got), platform::kDeviceOk);
    EXPECT_EQ(got, 0u);
    start = steady_clock::now();
    EXPECT_EQ(device->WaitForActivity(50), ETIMEDOUT);
    EXPECT_GE(steady_clock::now() - start, milliseconds(40)) << "nothing came since the read found the line empty";

    platform::DeviceStatus status;
    // This count found nothing. The loop then checks that "c", sent afterwards, still wakes a 100
    // ms wait whenever a read comes back empty, until it arrives or 5 s pass.
    ASSERT_EQ(device->ClearErrors(status), platform::kDeviceOk);
    EXPECT_EQ(status.rxCount, 0u);
    pty.Send("c");
    std::this_thread::sleep_for(milliseconds(20));
    std::string arrived;
    const auto deadline = steady_clock::now() + std::chrono::seconds(5);
    while (arrived.empty() && steady_clock::now() < deadline) {
        ASSERT_EQ(device->Read(&byte, 1, got), platform::kDeviceOk);
        arrived.append(&byte, got);
        if (got == 0) {
            EXPECT_EQ(device->WaitForActivity(100), platform::kDeviceOk);
        }
    }
    EXPECT_EQ(arrived, "c");
}

// Whichever call meets a device whose other side has gone first, it and
// every call after it fail with EIO at once.
TEST(TtyDevice, EveryCallFailsOnceTheOtherSideHasClosed) {
    using platform::DeviceError;
    // Each case makes a different call the first one after the pty closes. That call must fail
    // with EIO within 2 s, and then every kind of call, including the same one, must also fail
    // with EIO.
    struct Case {
        const char* name;
        DeviceError (*first)(SerialDevice&);
    } cases[] = {
        {"write", [](SerialDevice& d) { size_t taken = 0; return d.Write("x", 1, taken); }},
        {"count", [](SerialDevice& d) { platform::DeviceStatus status; return d.ClearErrors(status); }},
        {"read", [](SerialDevice& d) { char byte; size_t got = 0; return d.Read(&byte, 1, got); }},
        {"wait", [](SerialDevice& d) { return d.WaitForActivity(5000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        auto device = OpenSlave(pty);
        // Closing both pty ends leaves the device's descriptor on a hung-up line.
        pty.CloseSlave();
        pty.CloseMaster();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.first(*device), EIO);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        for (const Case& after : cases) {
            EXPECT_EQ(after.first(*device), EIO) << "then " << after.name;
        }
    }
}

TEST(TtyDevice, WaitingEndsWhenAByteArrivesOrTheOtherSideCloses) {
    Pty pty;
    auto device = OpenSlave(pty);
    // Sends after 30 ms, while the main thread is already blocked in WaitForActivity.
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pty.Send("z");
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device->WaitForActivity(5000), platform::kDeviceOk);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    sender.join();

    // Unread input does not wake the next wait again and again.
    start = std::chrono::steady_clock::now();
    // "z" is left unread, yet this wait must still run to its timeout rather than waking on the
    // old input.
    EXPECT_EQ(device->WaitForActivity(50), ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));

    // With both ends closed, a 5 s wait must end with EIO within 2 s. After that, Read, Write and
    // ClearErrors all give EIO as well.
    pty.CloseSlave();
    pty.CloseMaster();
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(device->WaitForActivity(5000), EIO);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    char byte;
    size_t got = 0;
    EXPECT_EQ(device->Read(&byte, 1, got), EIO);
    size_t taken = 0;
    EXPECT_EQ(device->Write("x", 1, taken), EIO);
    platform::DeviceStatus status;
    EXPECT_EQ(device->ClearErrors(status), EIO);
}

}  // namespace
