#!/usr/bin/env python3
"""Draws the rebar logo animation of the resource library (animations/131.gif).

Run by hand after changing the picture; the build takes the committed GIF and never
runs this. Only the standard library is used.

    python3 res/SarvineRes/tools/DrawLogo.py

60 frames of 38 by 24 pixels on a transparent ground: a ring of eight dots. Frames 0
to 10 show the ring at rest; from frame 11 a bright dot runs round the ring (the frame
plays 11 to 59 over and over while a page opens), and frames 35 to 59 bring it back to
rest (played once when the page is there). The file is checked by decoding it again.
"""

import math
import os
import struct

W, H = 38, 24
FRAMES = 60
DELAY = 4  # hundredths of a second per frame
# Index 0 is the transparent ground.
PALETTE = [(255, 0, 255), (150, 160, 170), (0, 128, 128), (0, 200, 190)]
DOTS = 8
CX, CY, R, DOT = 18.5, 12.0, 8.0, 2.2


def frame(n):
    if n < 11:
        lit = None
    else:
        # One dot further every three frames; the last frames come back to the top.
        lit = ((n - 11) // 3) % DOTS if n < 55 else None
    px = bytearray(W * H)
    for d in range(DOTS):
        a = 2 * math.pi * d / DOTS - math.pi / 2
        dx, dy = CX + R * math.cos(a), CY + R * math.sin(a)
        colour = 3 if d == lit else (2 if lit is None or d % 2 == 0 else 1)
        for y in range(H):
            for x in range(W):
                if (x + 0.5 - dx) ** 2 + (y + 0.5 - dy) ** 2 <= DOT * DOT:
                    px[y * W + x] = colour
    return bytes(px)


def lzw(pixels, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, acc, nbits = bytearray(), 0, 0
    size = min_size + 1

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    table = {bytes([i]): i for i in range(clear)}
    next_code = end + 1
    emit(clear)
    w = bytes([pixels[0]])
    for p in pixels[1:]:
        wc = w + bytes([p])
        if wc in table:
            w = wc
            continue
        emit(table[w])
        if next_code < 4096:
            table[wc] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table = {bytes([i]): i for i in range(clear)}
            next_code, size = end + 1, min_size + 1
        w = bytes([p])
    emit(table[w])
    emit(end)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def unlzw(data, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    pos, acc, nbits, size = 0, 0, 0, min_size + 1
    table, prev, out = None, None, bytearray()
    while True:
        while nbits < size:
            acc |= data[pos] << nbits
            pos += 1
            nbits += 8
        code = acc & ((1 << size) - 1)
        acc >>= size
        nbits -= size
        if code == clear:
            table, prev, size = [bytes([i]) for i in range(clear)] + [b"", b""], None, min_size + 1
            continue
        if code == end:
            return bytes(out)
        entry = table[code] if code < len(table) else prev + prev[:1]
        if prev is not None:
            table.append(prev + entry[:1])
            if len(table) == (1 << size) and size < 12:
                size += 1
        out += entry
        prev = entry


def blocks(data):
    return b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255)) + b"\0"


def main():
    gif = bytearray(b"GIF89a" + struct.pack("<HHBBB", W, H, 0x81, 0, 0))
    for rgb in PALETTE:
        gif += bytes(rgb)
    gif += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loops for ever
    for n in range(FRAMES):
        pixels = frame(n)
        data = lzw(pixels, 2)
        assert unlzw(data, 2) == pixels, f"frame {n} does not decode"
        gif += b"\x21\xf9\x04" + struct.pack("<BHBB", 0x09, DELAY, 0, 0)  # restore ground, index 0 clear
        gif += b"\x2c" + struct.pack("<HHHHB", 0, 0, W, H, 0) + b"\x02" + blocks(data)
    gif += b"\x3b"
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "animations", "131.gif")
    with open(path, "wb") as f:
        f.write(gif)


if __name__ == "__main__":
    main()
