#!/usr/bin/env python3
"""Writes seed inputs for fuzz_kermit_packet into the folder given: four
bytes of settings, a TIME byte, then Kermit packets as a peer sends them
(an S exchange that turns prefixes on, data with every kind of element,
attributes, broken packets)."""
import os
import sys


def packet(seq, kind, data=b""):
    body = bytes([len(data) + 3 + 32, seq % 64 + 32]) + kind + data
    s = sum(body)
    return b"\x01" + body + bytes([((s + ((s & 0xC0) >> 6)) & 0x3F) + 32]) + b"\r"


def seed(flags, line):
    return bytes([flags]) + b"#&~" + b"\x02" + line


def main(folder):
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "basic": seed(0, packet(0, b"S", b"~* @-#Y1~") + packet(1, b"F", b"file.bin") + packet(2, b"D", b"ab#M#J~%x##")),
        "eighth-bit": seed(6, packet(0, b"S", b"~* @-#&1~") + packet(2, b"D", b"&A~$&#M&##&&")),
        "peer-prefixes": seed(0, packet(0, b"S", b"~* @-!%1$") + packet(2, b"D", b"!A%!J$$x")),
        "attributes": seed(0, packet(2, b"A", b"1$1234#1" + b"20240229 13:45:07" + b"!\"12")),
        "broken": seed(1, b"\x01\x7fxyz\x01(!Dab\r" + packet(3, b"Z") + b"\xff\x00\x01#\xff\x00"),
        "seven-bit-parity": seed(1, bytes(c | 0x80 if bin(c).count("1") % 2 else c for c in packet(5, b"Y"))),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
