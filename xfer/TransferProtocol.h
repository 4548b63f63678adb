// The protocol of a transfer (TransferMonitor::protocol) and what sets the
// protocols apart. Code that treats protocols differently asks one of the
// predicates below, never the order of the values: the values are fixed by
// the monitor's layout, not grouped by kind.
#pragma once

enum TransferProtocol : int {
    XMODEM = 0,
    XMODEM_1K = 1,
    YMODEM = 2,
    XMODEM_G = 3,
    YMODEM_G = 4,
    KERMIT = 5,
    ASCII = 6,
    ZMODEM = 7,
    BPLUS = 8,
};

// Files travel in XMODEM blocks (the XMODEM family and YMODEM, which adds a
// header block per file); a failure cancels the far end with CAN and BS.
constexpr bool UsesXmodemBlocks(int protocol) {
    return protocol == XMODEM || protocol == XMODEM_1K || protocol == XMODEM_G || protocol == YMODEM ||
           protocol == YMODEM_G;
}

// Blocks are streamed without acknowledgements and any error ends the
// transfer: for error-free lines only (the G variants).
constexpr bool IsStreaming(int protocol) { return protocol == XMODEM_G || protocol == YMODEM_G; }

// The receiver acknowledges every XMODEM block and may ask for one again.
constexpr bool AcknowledgesEachBlock(int protocol) {
    return UsesXmodemBlocks(protocol) && !IsStreaming(protocol);
}

// YMODEM and YMODEM-G: each file is announced by a header block with its
// name and size, so the padding of its last block is not written.
constexpr bool IsYmodem(int protocol) { return protocol == YMODEM || protocol == YMODEM_G; }

// One send may carry several files.
constexpr bool IsBatch(int protocol) {
    return IsYmodem(protocol) || protocol == KERMIT || protocol == ZMODEM || protocol == ASCII;
}

// The sender names each file on the line, so a receive needs no file name
// (and must keep the names it is given inside its folder: SafeReceivedName).
constexpr bool NamesFilesOnTheLine(int protocol) {
    return IsYmodem(protocol) || protocol == KERMIT || protocol == ZMODEM || protocol == BPLUS;
}

// The far end, a host, drives the exchange and says which file goes which
// way: the framework's Send and Receive are not offered, and a program
// serves the host instead (ServeHost).
constexpr bool IsHostDriven(int protocol) { return protocol == BPLUS; }

// A reception has no end of its own: it takes what comes until the line
// stays silent, so XFER_TIMEOUT is its normal end. Nothing on the line is
// checked either.
constexpr bool EndsOnSilence(int protocol) { return protocol == ASCII; }
