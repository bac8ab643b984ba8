#!/usr/bin/env python3
"""Prints "<kind> <width> <height>" for a BMP or JPEG file, read with nothing but the
standard library: the BMP file and info headers (checking the file size and pixel
offset fields against the file), or the JPEG markers up to the frame header."""
import struct
import sys


def bmp(data):
    if data[:2] != b"BM":
        return None
    size, _, _, offset = struct.unpack_from("<IHHI", data, 2)
    if size != len(data):
        raise SystemExit("bad file size field %d != %d" % (size, len(data)))
    hsize, w, h, planes, bits = struct.unpack_from("<IiiHH", data, 14)
    colors = {1: 2, 4: 16, 8: 256}.get(bits, 0)
    if offset != 14 + hsize + 4 * colors:
        raise SystemExit("bad pixel offset %d" % offset)
    stride = ((w * bits + 31) // 32) * 4
    if len(data) < offset + stride * abs(h):
        raise SystemExit("rows missing")
    return "bmp %d %d %d %d" % (w, abs(h), bits, offset)


def jpeg(data):
    if data[:2] != b"\xff\xd8":
        return None
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            raise SystemExit("bad marker at %d" % i)
        marker = data[i + 1]
        length = struct.unpack_from(">H", data, i + 2)[0]
        if marker in (0xC0, 0xC1, 0xC2):
            _, h, w, comps = struct.unpack_from(">BHHB", data, i + 4)
            if not data.rstrip(b"\0").endswith(b"\xff\xd9"):
                raise SystemExit("no end of image")
            return "jpeg %d %d %d" % (w, h, comps)
        i += 2 + length
    raise SystemExit("no frame header")


data = open(sys.argv[1], "rb").read()
print(bmp(data) or jpeg(data) or "unknown")
