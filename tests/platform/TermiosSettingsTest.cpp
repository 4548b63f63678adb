// The control block written into termios2 records and read back, without a
// terminal.
#include "platform/TermiosSettings.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <string>

namespace {

using platform::ControlBlock;

// A record as a terminal might hold it before the settings are written.
termios2 Cooked() {
    // Every flag the settings should clear is set to start with, so each test sees it cleared, and
    // HUPCL and ICANON are set to show that fields the block does not cover survive.
    termios2 t{};
    t.c_iflag = ICRNL | IXON | IXOFF | INPCK | ISTRIP | BRKINT;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = B38400 | CS7 | PARENB | CSTOPB | CRTSCTS | HUPCL;
    t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    t.c_ispeed = t.c_ospeed = 38400;
    t.c_cc[VMIN] = 0;
    // VMIN 0 with VTIME 5 lets the raw-mode test show that both are replaced.
    t.c_cc[VTIME] = 5;
    return t;
}

struct Case {
    const char* name;
    void (*change)(ControlBlock&);
    tcflag_t cflagSet;    // bits that must be set
    tcflag_t cflagClear;  // bits that must be clear
    tcflag_t iflagSet;
    tcflag_t iflagClear;
    tcflag_t speedCode;
};

TEST(TermiosSettings, EachFieldOfTheControlBlockHasItsPlaceInTermiosAndComesBack) {
    // Cases that set no rate expect B9600, and the first expects CS8, so a default ControlBlock
    // holds 9600 baud and 8 data bits.
    const Case cases[] = {
        {"9600 8N1", [](ControlBlock& b) { b.baudRate = 9600; }, CS8, PARENB | CSTOPB | CRTSCTS, 0, IXON | IXOFF | INPCK,
         B9600},
        {"115200 7E1", [](ControlBlock& b) { b.baudRate = 115200; b.byteSize = 7; b.parity = platform::kParityEven; },
         CS7 | PARENB, PARODD | CMSPAR | CSTOPB, 0, INPCK, B115200},
        {"250000 8O2, a rate without a code",
         [](ControlBlock& b) { b.baudRate = 250000; b.parity = platform::kParityOdd; b.stopBits = platform::kTwoStopBits; },
         CS8 | PARENB | PARODD | CSTOPB, CMSPAR, 0, 0, BOTHER},
        {"mark parity", [](ControlBlock& b) { b.parity = platform::kParityMark; }, PARENB | CMSPAR | PARODD, 0, 0, 0,
         B9600},
        {"space parity", [](ControlBlock& b) { b.parity = platform::kParitySpace; }, PARENB | CMSPAR, PARODD, 0, 0,
         B9600},
        {"5 data bits, one and a half stop bits",
         [](ControlBlock& b) { b.byteSize = 5; b.stopBits = platform::kOneAndHalfStopBits; }, CS5 | CSTOPB, 0, 0, 0,
         B9600},
        {"CTS output flow", [](ControlBlock& b) { b.outCtsFlow = true; b.rtsControl = platform::kControlHandshake; },
         CRTSCTS, 0, 0, 0, B9600},
        {"XON/XOFF both ways, parity checked, own characters",
         [](ControlBlock& b) { b.outX = b.inX = b.parityCheck = true; b.xonChar = 0x51; b.xoffChar = 0x53; }, 0, 0,
         IXON | IXOFF | INPCK, 0, B9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlBlock block;
        c.change(block);
        termios2 t = Cooked();
        platform::WriteTermios(block, t);
        EXPECT_EQ(t.c_cflag & c.cflagSet, c.cflagSet);
        EXPECT_EQ(t.c_cflag & c.cflagClear, 0u);
        EXPECT_EQ(t.c_iflag & c.iflagSet, c.iflagSet);
        EXPECT_EQ(t.c_iflag & c.iflagClear, 0u);
        // CBAUD picks out just the speed code bits of c_cflag.
        EXPECT_EQ(t.c_cflag & CBAUD, c.speedCode);
        // The rate is written into both speed fields in every case, not only for BOTHER.
        EXPECT_EQ(t.c_ospeed, block.baudRate);
        EXPECT_EQ(t.c_ispeed, block.baudRate);
        EXPECT_EQ(t.c_cc[VSTART], block.xonChar);
        EXPECT_EQ(t.c_cc[VSTOP], block.xoffChar);
        // What termios does not hold stays as the terminal had it.
        EXPECT_TRUE(t.c_cflag & HUPCL);
        EXPECT_TRUE(t.c_lflag & ICANON);

        // Both DTR and RTS are given as raised while the record is read back.
        ControlBlock back = platform::ReadTermios(t, TIOCM_DTR | TIOCM_RTS);
        EXPECT_EQ(back.baudRate, block.baudRate);
        EXPECT_EQ(back.byteSize, block.byteSize);
        EXPECT_EQ(back.parity, block.parity);
        EXPECT_EQ(back.stopBits, block.stopBits);
        EXPECT_EQ(back.outCtsFlow, block.outCtsFlow);
        EXPECT_EQ(back.rtsControl, block.rtsControl);
        EXPECT_EQ(back.outX, block.outX);
        EXPECT_EQ(back.inX, block.inX);
        EXPECT_EQ(back.parityCheck, block.parityCheck);
        EXPECT_EQ(back.xonChar, block.xonChar);
        EXPECT_EQ(back.xoffChar, block.xoffChar);
    }
}

TEST(TermiosSettings, ModemLinesGiveDtrAndRtsAndALineWithoutThemReadsOn) {
    termios2 t = Cooked();
    // A default block written over the cooked record.
    platform::WriteTermios(ControlBlock{}, t);
    struct {
        int lines;
        uint8_t dtr;
        uint8_t rts;
    } rows[] = {
        {TIOCM_DTR | TIOCM_RTS, platform::kControlOn, platform::kControlOn},
        {TIOCM_DTR, platform::kControlOn, platform::kControlOff},
        {0, platform::kControlOff, platform::kControlOff},
        {-1, platform::kControlOn, platform::kControlOn},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lines);
        const ControlBlock block = platform::ReadTermios(t, row.lines);
        EXPECT_EQ(block.dtrControl, row.dtr);
        EXPECT_EQ(block.rtsControl, row.rts);
    }
}

TEST(TermiosSettings, RawModeTurnsOffEveryTranslationAndKeepsTheLineFormat) {
    termios2 t = Cooked();
    platform::MakeRaw(t);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | INPCK | ISTRIP | BRKINT), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // CREAD stays set, so the terminal still receives.
    EXPECT_TRUE(t.c_cflag & CREAD);
    // VMIN 1 with VTIME 0: a read waits for at least one byte and uses no timer.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    // The rate and the data, parity and stop bit format from the cooked record are kept.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CBAUD), CS7 | PARENB | CSTOPB | B38400);
    EXPECT_EQ(t.c_ospeed, 38400u);
}

TEST(TermiosSettings, ARateWithinThreePercentIsCloseEnough) {
    EXPECT_TRUE(platform::SpeedClose(115200, 115200));
    // 3 % of 115200 is 3456: 115200 - 3456 = 111744 is still close, one less is not, and 118656 is
    // the upper edge.
    EXPECT_TRUE(platform::SpeedClose(111744, 115200));  // 3 percent below
    EXPECT_FALSE(platform::SpeedClose(111743, 115200));
    EXPECT_TRUE(platform::SpeedClose(118656, 115200));
    EXPECT_FALSE(platform::SpeedClose(118657, 115200));
    // A rate of zero is never close.
    EXPECT_FALSE(platform::SpeedClose(0, 9600));
}

}  // namespace
