/*
 * Provides the bookkeeping every ComLink driver shares: the link status that Fail sets and
 * TakeStatus clears, and giving back the PortOpenCount claim on destruction. It also gives a body
 * to each operation the header calls abstract, which reports this module and a fixed number and
 * ends the process. The optional HoldInput and ReleaseInput answer LINK_NOT_SUPPORTED, and
 * IdleUntil falls back to one Idle.
 */
#include "comm/ComLink.h"

namespace {
constexpr const char* kModule = "COMLINK";
}

// Only an object whose Open called MarkPortHeld decrements the count, so a link that was never
// opened, or whose Open failed, leaves other holders' counts alone.
ComLink::~ComLink() {
    if (holdsPort_) {
        DecrementPortOpenCount(port_);
    }
}

// Reads and then clears the status, so a caller that polls with TakeStatus sees each failure once:
// after Fail(LINK_TIMEOUT), the first call returns LINK_TIMEOUT and the next returns SUCCESS.
int ComLink::TakeStatus() {
    int status = status_;
    status_ = SUCCESS;
    return status;
}

// Returns the code so a driver can store and pass on a failure in one statement, as in return
// Fail(code).
int ComLink::Fail(int code) {
    status_ = code;
    return code;
}

// Each abstract operation reports a line number of its own, fixed for good,
// so that a fatal report tells which operation a class failed to provide.
int ComLink::Idle() { ReportPureVirtual(kModule, 241); }
int ComLink::PollStatus() { ReportPureVirtual(kModule, 243); }
int ComLink::Open(int) { ReportPureVirtual(kModule, 245); }
int ComLink::OpenDevice() { ReportPureVirtual(kModule, 247); }
int ComLink::Close() { ReportPureVirtual(kModule, 249); }
int ComLink::GetQueueStatus(QueueStatus&, int) { ReportPureVirtual(kModule, 251); }
int ComLink::SetBufferSizes(int, int, int) { ReportPureVirtual(kModule, 255); }
int ComLink::SetHandshake(int, int) { ReportPureVirtual(kModule, 257); }
int ComLink::GetHandshake(int&, int&) { ReportPureVirtual(kModule, 259); }
int ComLink::SetBreak(int) { ReportPureVirtual(kModule, 261); }
int ComLink::ControlLine(int, int) { ReportPureVirtual(kModule, 263); }
int ComLink::SetParameters(int, char, int, int) { ReportPureVirtual(kModule, 265); }
int ComLink::GetParameters(int&, char&, int&, int&) { ReportPureVirtual(kModule, 267); }
int ComLink::GetLineStatus(LineStatus&) { ReportPureVirtual(kModule, 269); }
int ComLink::WriteChar(int) { ReportPureVirtual(kModule, 271); }
int ComLink::WriteString(const char*) { ReportPureVirtual(kModule, 273); }
int ComLink::WriteBuffer(const void*, int) { ReportPureVirtual(kModule, 275); }
int ComLink::TransmitImmediate(int) { ReportPureVirtual(kModule, 277); }
int ComLink::ReadChar() { ReportPureVirtual(kModule, 279); }
int ComLink::ReadBuffer(void*, int) { ReportPureVirtual(kModule, 281); }
int ComLink::Flush(int, int) { ReportPureVirtual(kModule, 283); }
void ComLink::DumpState(const LinePrinter&) { ReportPureVirtual(kModule, 285); }

// Unlike the abstract operations above, a driver that cannot hold input still works: the caller
// just gets LINK_NOT_SUPPORTED.
int ComLink::HoldInput() { return LINK_NOT_SUPPORTED; }
int ComLink::ReleaseInput() { return LINK_NOT_SUPPORTED; }
// Ignores the deadline and returns after one Idle, so a driver that keeps this default wakes only
// at Idle's own pace.
int ComLink::IdleUntil(const platform::Deadline&) { return Idle(); }
