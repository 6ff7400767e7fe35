#!/usr/bin/env python3
"""Writes client/resources/xloading.gif: the 100 x 100 animated spinner of the loading window.

Twelve dots on a ring, the brightest one stepping round, drawn anti-aliased onto the window's own
background colour. Standard library only, so anyone can re-make the picture:
    python3 scripts/make_xloading_gif.py [output.gif]
"""
import math
import os
import struct
import sys

SIZE = 100
FRAMES = 12
DELAY_CS = 8  # hundredths of a second per frame
BACK = (0xFF, 0xFB, 0xF0)  # the loading window's colour
DOT = (0x18, 0x48, 0x84)  # the title band's blue
LEVELS = 32  # palette entries: BACK blended towards DOT
RING_R = 30.0
DOT_R = 6.5
SUPER = 4  # samples per pixel side for the anti-aliasing


def palette():
    out = bytearray()
    for k in range(LEVELS):
        a = k / (LEVELS - 1)
        out += bytes(round(b + (d - b) * a) for b, d in zip(BACK, DOT))
    return bytes(out)


def frame_pixels(step):
    centres = []
    for i in range(FRAMES):
        ang = 2 * math.pi * i / FRAMES - math.pi / 2
        # The head is dot `step`; the dots behind it fade out.
        age = (step - i) % FRAMES
        strength = max(0.15, 1.0 - age / FRAMES)
        centres.append((SIZE / 2 + RING_R * math.cos(ang), SIZE / 2 + RING_R * math.sin(ang), strength))
    pix = bytearray(SIZE * SIZE)
    for y in range(SIZE):
        for x in range(SIZE):
            best = 0.0
            for cx, cy, strength in centres:
                if abs(x + 0.5 - cx) > DOT_R + 1 or abs(y + 0.5 - cy) > DOT_R + 1:
                    continue
                hit = 0
                for sy in range(SUPER):
                    for sx in range(SUPER):
                        px = x + (sx + 0.5) / SUPER
                        py = y + (sy + 0.5) / SUPER
                        if (px - cx) ** 2 + (py - cy) ** 2 <= DOT_R * DOT_R:
                            hit += 1
                best = max(best, strength * hit / (SUPER * SUPER))
            pix[y * SIZE + x] = round(best * (LEVELS - 1))
    return bytes(pix)


def lzw(data, min_size):
    """GIF-flavoured LZW: variable code width from min_size + 1 to 12 bits, LSB first."""
    clear, eoi = 1 << min_size, (1 << min_size) + 1
    out = bytearray()
    acc = 0
    nbits = 0

    def emit(code, width):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def reset():
        return {bytes([i]): i for i in range(clear)}, eoi + 1, min_size + 1

    table, next_code, width = reset()
    emit(clear, width)
    w = b""
    for b in data:
        wc = w + bytes([b])
        if wc in table:
            w = wc
            continue
        emit(table[w], width)
        if next_code < 4096:
            table[wc] = next_code
            next_code += 1
            # The decoder widens one code later than the encoder adds the entry.
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, next_code, width = reset()
        w = bytes([b])
    if w:
        emit(table[w], width)
    emit(eoi, width)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def build():
    min_size = 5  # 32 colours
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", SIZE, SIZE, 0x80 | 0x70 | (min_size - 1), 0, 0)
    gif += palette()
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\x00"  # loop for ever
    for step in range(FRAMES):
        gif += b"\x21\xF9\x04" + bytes([0x04]) + struct.pack("<H", DELAY_CS) + b"\x00\x00"
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        gif.append(min_size)
        gif += sub_blocks(lzw(frame_pixels(step), min_size))
    gif.append(0x3B)
    return bytes(gif)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "client", "resources", "xloading.gif")
    with open(target, "wb") as f:
        f.write(build())


if __name__ == "__main__":
    main()
