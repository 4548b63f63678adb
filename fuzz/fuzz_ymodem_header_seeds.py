#!/usr/bin/env python3
"""Writes seed inputs for fuzz_ymodem_header into the folder given: an
options byte (bit 0 strip path off, bit 1 a 1024-byte header block, bit 2
YMODEM-G) followed by the data of a header block, as senders write them."""
import os
import sys


def seed(options, name, fields=b""):
    return bytes([options]) + name + b"\0" + fields


def main(folder):
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "plain": seed(0, b"file.bin", b"1000 14634151217 0"),
        "only-size": seed(0, b"file.bin", b"10"),
        "no-fields": seed(0, b"file.bin"),
        "time-zero": seed(0, b"f", b"5 0 0"),
        "lrzsz-fields": seed(0, b"f.txt", b"300 14634151217 100644 0 3 301234"),
        "size-beyond-block": seed(0, b"big", b"5000 1 0"),
        "end-of-batch": bytes([0]),
        "long-name": seed(2, b"n" * 300, b"7 1 0"),
        "streamed": seed(4, b"g.bin", b"1024 1 0"),
        "parents": seed(0, b"../../x", b"3"),
        "absolute": seed(1, b"/etc/x", b"3"),
        "parents-inside": seed(1, b"a/../../b", b"3"),
        "only-parent": seed(0, b"..", b"3"),
        "control": seed(0, b"x\x1b[2J\x07", b"3"),
        "windows": seed(1, b"C:\\DIR\\..\\FILE.BIN", b"3"),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
