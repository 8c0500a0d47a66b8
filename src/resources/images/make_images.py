#!/usr/bin/env python3
"""Writes the shell's small pictures: icons 128-131 and the SMALLZAR logo beside this script.
With --pictures DIR it writes the splash and start pictures VovevF.bmp and VovevS.bmp into DIR
(the program folder), which are too big to keep in the repository."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def rows_24(width, height, pixel):
    """Bottom-up 24-bit rows, each padded to 4 bytes; pixel(x, y) gives (r, g, b), y from the top."""
    pad = (4 - (width * 3) % 4) % 4
    out = bytearray()
    for y in range(height - 1, -1, -1):
        for x in range(width):
            r, g, b = pixel(x, y)
            out += bytes((b, g, r))
        out += b"\0" * pad
    return bytes(out)


def write_bmp(name, width, height, pixel, folder=HERE):
    bits = rows_24(width, height, pixel)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(bits), 0, 0, 14 + len(info))
    with open(os.path.join(folder, name), "wb") as f:
        f.write(head + info + bits)


def write_ico(name, colour, letter_on):
    size = 32
    def pixel(x, y):
        if letter_on(x, y):
            return (255, 255, 255)
        return colour
    bits = rows_24(size, size, pixel)
    mask = b"\0" * (4 * size)  # 1-bit AND mask, rows of 32 bits
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0, len(bits) + len(mask), 0, 0, 0, 0)
    image = info + bits + mask
    head = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 24, len(image), 6 + 16)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(head + entry + image)


def z_shape(x, y, left=8, top=8, size=16, stroke=3):
    """A block letter Z inside a square."""
    if not (left <= x < left + size and top <= y < top + size):
        return False
    u, v = x - left, y - top
    if v < stroke or v >= size - stroke:
        return True
    return abs((size - 1 - v) - u) < stroke


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--pictures":
        write_pictures(sys.argv[2])
        return
    for number, colour in ((128, (0, 70, 140)), (129, (120, 40, 0)), (130, (0, 110, 60)), (131, (90, 0, 110))):
        write_ico("icon%d.ico" % number, colour, z_shape)

    def logo(x, y):
        if z_shape(x, y, 6, 7, 40, 7):
            return (255, 255, 255)
        if 52 <= x < 134 and 20 <= y < 34:
            return (230, 230, 230) if (x // 6 + y // 7) % 2 else (200, 200, 200)
        return (0, 70, 140)
    write_bmp("smallzar.bmp", 140, 54, logo)


def write_pictures(folder):

    def splash(x, y):
        g = 60 + (y * 150) // 300
        if z_shape(x, y, 240, 80, 120, 18):
            return (255, 255, 255)
        return (0, g // 2, g)
    write_bmp("VovevF.bmp", 600, 300, splash, folder)

    def start(x, y):
        if z_shape(x, y, 160, 60, 160, 24):
            return (255, 255, 255)
        return (0, 90 + (x * 100) // 480, 60)
    write_bmp("VovevS.bmp", 480, 280, start, folder)


if __name__ == "__main__":
    main()
