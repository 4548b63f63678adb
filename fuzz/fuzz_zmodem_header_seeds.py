#!/usr/bin/env python3
"""Writes seed inputs for fuzz_zmodem_header into the folder given: headers
in hex and both binary forms, among garbage, cancels and time-outs."""
import os
import sys

from zmodem_wire import ZDLE, binary_header, hex_header, pieces


def main(folder):
    os.makedirs(folder, exist_ok=True)
    escaped_position = bytes([0x18, 0x11, 0x8D, 0x10])
    seeds = {
        "receiver-init": pieces((hex_header(1, b"\0\0\0\x27"), False)),
        "request-then-init": pieces((hex_header(0), True), (hex_header(1, b"\0\x04\0\x23"), False)),
        "binary-crc16": pieces((binary_header(10, escaped_position, crc32=False), False)),
        "binary-crc32": pieces((binary_header(11, escaped_position), False)),
        "upper-case-hex": pieces((hex_header(9, b"\xab\xcd\0\0", upper=True), False)),
        "garbage-then-header": pieces((b"hello\r\n" * 20 + hex_header(3, b"\x00\x10\x00\x00"), False)),
        "four-cans": pieces((bytes([ZDLE] * 4) + b"x" + hex_header(8), False)),
        "five-cans": pieces((bytes([ZDLE] * 5), False)),
        "split-with-timeouts": pieces((hex_header(9)[:6], True), (binary_header(4)[:5], True), (binary_header(4), False)),
        "pad-timeouts": pieces(*[(b"", True)] * 10, (hex_header(1), False)),
        "line-end-missing": pieces((hex_header(1)[:-3], True), (hex_header(1), False)),
        "frame-end-in-header": pieces((bytes([0x2A, ZDLE]) + b"C\x0a" + bytes([ZDLE]) + b"k" + b"\0" * 8, False)),
    }
    for name, content in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main(sys.argv[1])
