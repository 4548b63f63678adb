"""Zmodem headers and subpackets as senders write them, and the piece format
of the Zmodem reader fuzz targets (a length byte, bit 7 asking for a
time-out after the piece, then that many bytes)."""
import binascii
import zlib

ZPAD, ZDLE, XON = 0x2A, 0x18, 0x11
ESCAPED = {0x0D, 0x10, 0x11, 0x13, 0x18, 0x8D, 0x90, 0x91, 0x93}
ZCRCE, ZCRCG, ZCRCQ, ZCRCW = b"hijk"


def escape(data):
    return b"".join(bytes([ZDLE, b ^ 0x40]) if b in ESCAPED else bytes([b]) for b in data)


def hex_header(frame, data=b"\0\0\0\0", upper=False):
    body = bytes([frame]) + data
    digits = (body + binascii.crc_hqx(body, 0).to_bytes(2, "big")).hex()
    if upper:
        digits = digits.upper()
    return b"**" + bytes([ZDLE]) + b"B" + digits.encode() + b"\r\n" + bytes([XON])


def binary_header(frame, data=b"\0\0\0\0", crc32=True):
    body = bytes([frame]) + data
    if crc32:
        return bytes([ZPAD, ZDLE]) + b"C" + escape(body + zlib.crc32(body).to_bytes(4, "little"))
    return bytes([ZPAD, ZDLE]) + b"A" + escape(body + binascii.crc_hqx(body, 0).to_bytes(2, "big"))


def subpacket(data, marker, crc32=True):
    checked = data + bytes([marker])
    check = zlib.crc32(checked).to_bytes(4, "little") if crc32 else binascii.crc_hqx(checked, 0).to_bytes(2, "big")
    return escape(data) + bytes([ZDLE, marker]) + escape(check) + (bytes([XON]) if marker == ZCRCW else b"")


def pieces(*chunks):
    out = b""
    for chunk, time_out in chunks:
        while len(chunk) > 127:
            out += bytes([127]) + chunk[:127]
            chunk = chunk[127:]
        out += bytes([len(chunk) | (0x80 if time_out else 0)]) + chunk
    return out
