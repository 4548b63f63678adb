/*
 * Supplies the base monitor: Reset clears the per-transfer counters, and every hook does nothing
 * but return its argument or 0. A transfer with the base monitor therefore shows nothing and is
 * never aborted by it.
 */
#include "xfer/TransferMonitor.h"

namespace {
constexpr const char* kCheckNames[] = {
    "Not Determined", "1 Byte Checksum", "2 Byte Checksum", "16 bit CRC", "32 bit CRC",
};
}

TransferMonitor::TransferMonitor() : checkNames(kCheckNames) {}

void TransferMonitor::Reset(int isSending) {
    sending = isSending;
    fileTime = -1;
    fileName = "<None>";
    blockSeq = 0;
    status = 0;
    errorCount = 0;
    byteCount = 0;
    fileSize = 0;
    fileCount = 0;
    blockSize = 0;
    checkValue = 0;
    blockNumber = 0;
    retryCount = 0;
}

int TransferMonitor::Update(int currentStatus) { return currentStatus; }

int TransferMonitor::ShowMessage(const char*) { return 0; }

int TransferMonitor::UserAbort() { return 0; }

char TransferMonitor::ShowChar(char c) { return c; }
