// The control bytes of the XMODEM family (and of YMODEM) on the line.
#pragma once

#include <cstdint>

namespace xmodem {

constexpr uint8_t SOH = 0x01;           // starts a block of 128 data bytes
constexpr uint8_t STX = 0x02;           // starts a block of 1024 data bytes
constexpr uint8_t EOT = 0x04;           // end of file
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;           // asks again; the start character of checksum mode
constexpr uint8_t CAN = 0x18;           // twice in a row: the far end gives up
constexpr uint8_t START_CRC = 'C';      // the receiver asks for CRC-16 blocks
constexpr uint8_t START_STREAM = 'G';   // the receiver asks for streamed CRC-16 blocks

}  // namespace xmodem
