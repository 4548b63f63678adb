#!/usr/bin/env python3
"""Writes seed inputs for fuzz_zmodem_subpacket into the folder given: an
options byte (bit 0 CRC-16, bits 1-7 the capacity in eights) and
subpackets of every marker, every byte value, damaged and cut short."""
import os
import sys

from zmodem_wire import ZCRCE, ZCRCG, ZCRCQ, ZCRCW, ZDLE, pieces, subpacket

FULL = 0xFE  # capacity 1024, CRC-32


def main(folder):
    os.makedirs(folder, exist_ok=True)
    every = bytes(range(256))
    damaged = bytearray(subpacket(b"abcdef" * 10, ZCRCQ))
    damaged[7] ^= 0x01
    seeds = {
        "every-byte-crc32": bytes([FULL]) + pieces((subpacket(every * 4, ZCRCG), False)),
        "every-byte-crc16": bytes([FULL | 1]) + pieces((subpacket(every, ZCRCW, crc32=False), False)),
        "markers": bytes([FULL]) + pieces(*[(subpacket(b"x" * n, m), False) for n, m in
                                             ((0, ZCRCE), (1, ZCRCG), (100, ZCRCQ), (1024, ZCRCW))]),
        "damaged": bytes([FULL]) + pieces((bytes(damaged), False), (subpacket(b"ok", ZCRCE), False)),
        "too-long": bytes([0x10]) + pieces((subpacket(b"y" * 100, ZCRCG), False)),
        "cut-short": bytes([FULL]) + pieces((subpacket(b"z" * 50, ZCRCQ)[:-2], True), (subpacket(b"", ZCRCE), False)),
        "cancel": bytes([FULL]) + pieces((b"data" + bytes([ZDLE] * 5), False)),
        "rubouts": bytes([FULL | 1]) + pieces((b"\x7f\xff" + bytes([ZDLE]) + b"l" + bytes([ZDLE]) + b"m", True)),
    }
    for name, content in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main(sys.argv[1])
