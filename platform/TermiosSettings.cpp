/*
 * Converts between ControlBlock and the kernel's termios2 record. WriteTermios sets the speed
 * through WriteSpeed and overlays the line fields on whatever else the record holds, so callers
 * fill the record from the device first. ReadTermios maps the flags back. SpeedClose judges
 * whether a driver's rounded rate still matches.
 */
#include "platform/TermiosSettings.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <iterator>

namespace platform {
namespace {

struct StandardSpeed {
    uint32_t baud;
    tcflag_t code;
};

// Rates with a Bxxx code. A rate not listed here goes through BOTHER, with the exact number in
// c_ispeed and c_ospeed.
constexpr StandardSpeed kStandardSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

void WriteSpeed(uint32_t baud, termios2& t) {
    // Both the output and the input speed codes (the latter shifted by IBSHIFT) are cleared, so an
    // old code never combines with the new one.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    const auto standard = std::find_if(std::begin(kStandardSpeeds), std::end(kStandardSpeeds),
                                       [baud](const StandardSpeed& s) { return s.baud == baud; });
    // For example, 115200 gets B115200 while 250000 gets BOTHER. The exact rate is stored in both
    // speed fields either way.
    t.c_cflag |= standard != std::end(kStandardSpeeds) ? standard->code : BOTHER;
    t.c_ispeed = baud;
    t.c_ospeed = baud;
}

}  // namespace

void MakeRaw(termios2& t) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK | IGNPAR);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD;
    // VMIN 1: a read on a non-blocking descriptor still returns at once,
    // and poll reports input only when a byte is there (with VMIN 0 it
    // always would).
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

void WriteTermios(const ControlBlock& block, termios2& t) {
    WriteSpeed(block.baudRate, t);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The clamp keeps an unchecked size inside kSizes: 4 maps to CS5 and 9 to CS8.
    t.c_cflag = (t.c_cflag & ~CSIZE) | kSizes[std::clamp<int>(block.byteSize, 5, 8) - 5];
    // Parity, stop-bit and hardware-flow bits are cleared first, so none survive from the previous
    // settings.
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (block.parity) {
        case kParityOdd: t.c_cflag |= PARENB | PARODD; break;
        case kParityEven: t.c_cflag |= PARENB; break;
        case kParityMark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case kParitySpace: t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    // Any stop code other than one sets CSTOPB; at 5 data bits the UART makes that one and a half.
    if (block.stopBits != kOneStopBit) t.c_cflag |= CSTOPB;
    if (block.outCtsFlow || block.rtsControl == kControlHandshake) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | INPCK);
    if (block.outX) t.c_iflag |= IXON;
    if (block.inX) t.c_iflag |= IXOFF;
    if (block.parityCheck) t.c_iflag |= INPCK;
    t.c_cc[VSTART] = block.xonChar;
    t.c_cc[VSTOP] = block.xoffChar;
}

ControlBlock ReadTermios(const termios2& t, int modemLines) {
    ControlBlock block;
    block.baudRate = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
        case CS5: block.byteSize = 5; break;
        case CS6: block.byteSize = 6; break;
        case CS7: block.byteSize = 7; break;
        default: block.byteSize = 8; break;
    }
    if (t.c_cflag & PARENB) {
        const bool odd = t.c_cflag & PARODD;
        block.parity = (t.c_cflag & CMSPAR) ? (odd ? kParityMark : kParitySpace) : (odd ? kParityOdd : kParityEven);
    }
    // CSTOPB at 5 data bits reads back as one and a half, mirroring WriteTermios.
    if (t.c_cflag & CSTOPB) block.stopBits = block.byteSize == 5 ? kOneAndHalfStopBits : kTwoStopBits;
    block.outCtsFlow = t.c_cflag & CRTSCTS;
    block.outX = t.c_iflag & IXON;
    block.inX = t.c_iflag & IXOFF;
    block.parityCheck = t.c_iflag & INPCK;
    block.xonChar = t.c_cc[VSTART];
    block.xoffChar = t.c_cc[VSTOP];
    const bool noLines = modemLines < 0;
    block.dtrControl = noLines || (modemLines & TIOCM_DTR) ? kControlOn : kControlOff;
    // Handshake wins over the line state. Otherwise RTS follows the TIOCM bit, or reads as on when
    // modemLines is negative.
    block.rtsControl = block.outCtsFlow                           ? kControlHandshake
                       : noLines || (modemLines & TIOCM_RTS) ? kControlOn
                                                              : kControlOff;
    return block;
}

bool SpeedClose(uint32_t actual, uint32_t wanted) {
    const uint64_t difference = actual > wanted ? actual - wanted : wanted - actual;
    // Computed in 64 bits so that difference*100 cannot wrap. With wanted 115200, a difference of
    // up to 3456 passes, so 112000 is close and 111600 is not.
    return difference * 100 <= uint64_t{wanted} * 3;
}

}  // namespace platform
