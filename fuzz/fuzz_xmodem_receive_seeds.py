#!/usr/bin/env python3
"""Writes seed inputs for fuzz_xmodem_receive into the folder given: whole
transfers in the input format the target reads (a protocol byte, then
length-prefixed chunks, one per byte the receiver sends)."""
import binascii
import os
import sys

SOH, STX, EOT, CAN = b"\x01", b"\x02", b"\x04", b"\x18"


def block(seq, data, size=128, crc=True):
    data = data.ljust(size, b"\0")
    head = (SOH if size == 128 else STX) + bytes([seq, 255 - seq])
    if crc:
        check = binascii.crc_hqx(data, 0).to_bytes(2, "big")
    else:
        check = bytes([sum(data) & 0xFF])
    return head + data + check


def seed(protocol, *chunks):
    out = bytes([protocol])
    for chunk in chunks:
        out += len(chunk).to_bytes(2, "little") + chunk
    return out


def main(folder):
    os.makedirs(folder, exist_ok=True)
    pattern = bytes(range(256)) * 4
    seeds = {
        "xmodem": seed(0, block(1, pattern[:128]), block(2, pattern[128:200]), EOT, EOT),
        "xmodem-duplicate": seed(0, block(1, pattern[:128]), block(1, pattern[:128]), block(2, b"x"), EOT, EOT),
        "xmodem-checksum": seed(0, b"", b"", b"", block(1, pattern[:128], crc=False), EOT, EOT),
        "xmodem-stray-eot": seed(0, block(1, pattern[:128]), EOT, block(2, b"y"), EOT, EOT),
        "xmodem-1k": seed(1, block(1, pattern, 1024), block(2, pattern[:100]), EOT, EOT),
        "xmodem-g": seed(2, block(1, pattern, 1024) + block(2, pattern, 1024) + EOT),
        "cancel": seed(1, block(1, pattern, 1024), CAN + CAN),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
