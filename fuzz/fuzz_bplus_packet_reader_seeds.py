#!/usr/bin/env python3
"""Writes seed inputs for fuzz_bplus_packet_reader into the folder given:
B+ exchanges in the input format the target reads (a method byte, a limit
byte, then length-prefixed pieces, bit 7 of a length asking for a time-out)."""
import binascii
import os
import sys
import zlib

DLE, ETX, ENQ, NAK = 0x10, 0x03, 0x05, 0x15
MASKED = {0x03, 0x05, 0x10, 0x11, 0x13, 0x15}


def b_checksum(data):
    r = 0
    for byte in data:
        r <<= 1
        if r > 255:
            r = (r & 0xFF) + 1
        r += byte
        if r > 255:
            r = (r & 0xFF) + 1
    return bytes([r])


def x25(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    crc ^= 0xFFFF
    return bytes([crc & 0xFF, crc >> 8])


def check(method, checked):
    if method == 1:
        return binascii.crc_hqx(checked, 0xFFFF).to_bytes(2, "big")
    if method == 2:
        return x25(checked)
    if method == 3:
        return zlib.crc32(checked).to_bytes(4, "little")
    return b_checksum(checked)


def mask(byte):
    if byte in MASKED:
        return bytes([DLE, byte + 0x40])
    return bytes([byte])


def packet(seq, data, method=0):
    digit = ord("0") + seq
    body = b"".join(mask(b) for b in data)
    trailer = check(method, bytes([digit]) + data + bytes([ETX]))
    tail = b"".join(mask(b) if method == 0 or b < 0x20 else bytes([b]) for b in trailer)
    return bytes([DLE, ord("B"), digit]) + body + bytes([ETX]) + tail


def pieces(*chunks):
    out = b""
    for chunk, time_out in chunks:
        while len(chunk) > 127:
            out += bytes([127]) + chunk[:127]
            chunk = chunk[127:]
        out += bytes([len(chunk) | (0x80 if time_out else 0)]) + chunk
    return out


def main(folder):
    os.makedirs(folder, exist_ok=True)
    params = b"+\x01\x01\x08\x01\x01\x00" + bytes([0x14, 0, 0xD4, 0, 0, 0, 0, 0]) + b"\x01\x00\x00"
    data = bytes(range(256))
    seeds = {}
    for method in range(4):
        seeds["download-method%d" % method] = bytes([method, 205]) + pieces(
            (packet(1, params, 0), False), (bytes([DLE, ord("2")]), False), (packet(3, b"TDBfile.bin", method), False),
            (packet(4, b"N" + data, method), False), (packet(5, b"TC", method), False))
    seeds["noise-and-timeouts"] = bytes([1, 50]) + pieces(
        (b"hello" + bytes([NAK, ENQ, ETX, DLE, ord(";"), DLE]), True), (bytes([DLE, ord("B")]), True),
        (packet(1, b"Nabc", 1)[:6], True), (bytes([DLE, ord("7")]), False))
    seeds["overflow"] = bytes([0, 0]) + pieces((packet(1, b"N" + data[:40]), False))
    seeds["strip"] = bytes([4, 205]) + pieces((bytes([DLE | 0x80, ord("3") | 0x80]), False))
    for name, content in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main(sys.argv[1])
