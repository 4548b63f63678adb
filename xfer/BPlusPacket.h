// A B+ packet as it goes on the wire: DLE, 'B', the sequence digit ('0' to
// '9'), the data bytes masked by the quote table (BPlusQuoting.h), ETX and
// the check bytes of the method in force (BPlusCheck.h). The check runs over
// the digit, the unmasked data and ETX. DLE, 'B', the digit and ETX are never
// masked; the B checksum byte is masked like data, a CRC byte only when it is
// below 0x20. The first data byte names the packet's type.
//
// Between packets: DLE and a digit acknowledges the packet with that digit;
// NAK asks for a resend; ENQ asks for the last acknowledgement; DLE ';'
// means "wait".
#pragma once

#include <cstdint>

#include "xfer/BPlusCheck.h"
#include "xfer/BPlusQuoting.h"

constexpr uint8_t kBPlusEtx = 0x03;
constexpr uint8_t kBPlusEnq = 0x05;
constexpr uint8_t kBPlusNak = 0x15;
constexpr uint8_t kBPlusWait = ';';
constexpr uint8_t kBPlusPacketLead = 'B';

// Sequence digits run 0 to 9 and wrap.
constexpr int kBPlusSequenceModulus = 10;

// Packet types, the first data byte.
constexpr uint8_t kBPlusTransfer = 'T';   // 'T' and a command letter
constexpr uint8_t kBPlusData = 'N';       // 'N' and file data
constexpr uint8_t kBPlusFailure = 'F';    // 'F' and a reason letter
constexpr uint8_t kBPlusParameters = '+'; // transport parameters

// Bytes a packet of `dataLength` bytes can take on the wire at most.
constexpr int BPlusWireCapacity(int dataLength) { return 3 + 2 * dataLength + 1 + 2 * kBPlusMaxCheckBytes; }

struct BPlusEncoding {
    int method = BPLUS_CHECKSUM;  // a BPlusCheckMethod
    int quotingMode = BPLUS_QUOTE_BY_TABLE;
    const BPlusQuoteTable* table = nullptr;  // must be set
};

// Writes the packet with sequence number `sequence` (0 to 9) carrying
// `length` bytes of `data` into `out`, which must hold
// BPlusWireCapacity(length) bytes. Returns the number of bytes written;
// `checkValue` receives the check register before the check bytes.
int EncodeBPlusPacket(int sequence, const uint8_t* data, int length, const BPlusEncoding& encoding, uint8_t* out,
                      uint32_t* checkValue = nullptr);
