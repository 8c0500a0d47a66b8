#!/usr/bin/env python3
"""Writes the shell's small pictures: icons 128-131, the SMALLZAR logo, the data window's toolbar
strip (zardata.bmp, twenty 18 by 16 images), the quota view's ten 16 by 16 state icons and the
appointment lists' seven beside this script.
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


def write_small_ico(name, colour, mark):
    """A 16 by 16 icon: a coloured disc with a white mark drawn where mark(x, y) holds."""
    size = 16
    def inside(x, y):
        return (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 7.2 ** 2
    def pixel(x, y):
        if inside(x, y):
            return (255, 255, 255) if mark(x, y) else colour
        return (0, 0, 0)
    bits = rows_24(size, size, pixel)
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        row = 0
        for x in range(size):
            if not inside(x, y):
                row |= 1 << (31 - x)
        mask += struct.pack(">I", row)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0, len(bits) + len(mask), 0, 0, 0, 0)
    image = info + bits + bytes(mask)
    head = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 24, len(image), 6 + 16)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(head + entry + image)


def write_quota_icons():
    """Images 0 to 9 of the quota view, resources 122, 136, 137, 138, 123, 124, 126, 125, 139, 140:
    under 25%, 25-49%, 50-74%, 75% or more, likely to fill, full, nothing wanted, not in use, accept
    all, ineligible."""
    bar = lambda n: lambda x, y: 4 <= x <= 11 and 12 - 2 * n <= y <= 11
    tick = lambda x, y: (4 <= x <= 6 and y == x + 3) or (6 <= x <= 11 and y == 15 - x)
    dash = lambda x, y: 4 <= x <= 11 and 7 <= y <= 8
    cross = lambda x, y: 4 <= x <= 11 and (y == x or y == 15 - x)
    none = lambda x, y: False
    icons = [(122, (200, 0, 0), bar(0)), (136, (220, 90, 0), bar(1)), (137, (210, 170, 0), bar(2)),
             (138, (120, 170, 0), bar(3)), (123, (0, 150, 60), bar(4)), (124, (0, 100, 40), tick),
             (126, (120, 120, 120), dash), (125, (190, 190, 190), none), (139, (0, 80, 180), tick),
             (140, (40, 40, 40), cross)]
    for number, colour, mark in icons:
        write_small_ico("quota%d.ico" % number, colour, mark)


def write_appoint_icons():
    """Images 0 to 6 of the appointment lists, resources 135, 147, 151, 150, 148, 149, 152: red discs
    for due appointments (none shown, mine, any user, another user), blue for those ahead."""
    person = lambda x, y: (x - 7.5) ** 2 + (y - 5) ** 2 <= 5 or (4 <= x <= 11 and 9 <= y <= 11)
    ring = lambda x, y: 9 <= (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 20
    bar = lambda x, y: 6 <= x <= 9 and 3 <= y <= 12
    none = lambda x, y: False
    red, blue = (200, 30, 30), (30, 80, 200)
    icons = [(135, (150, 150, 150), none), (147, red, person), (151, red, ring), (150, red, bar),
             (148, blue, person), (149, blue, ring), (152, blue, bar)]
    for number, colour, mark in icons:
        write_small_ico("appoint%d.ico" % number, colour, mark)


def z_shape(x, y, left=8, top=8, size=16, stroke=3):
    """A block letter Z inside a square."""
    if not (left <= x < left + size and top <= y < top + size):
        return False
    u, v = x - left, y - top
    if v < stroke or v >= size - stroke:
        return True
    return abs((size - 1 - v) - u) < stroke


def write_cl_icons():
    """The CL display window's icon (a Z on dark red) and the question icon of the yes/no box."""
    write_ico("clbicon.ico", (140, 20, 20), z_shape)

    def question(x, y):
        u, v = x - 16, y - 12
        if 4 <= u * u + v * v <= 49 and not (v > 0 and u < 0):  # the hook
            return True
        if 14 <= x <= 17 and 17 <= y <= 21:  # the stem
            return True
        return 14 <= x <= 17 and 24 <= y <= 27  # the dot
    write_ico("quest.ico", (0, 70, 160), question)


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
    write_toolbar()
    write_quota_icons()
    write_appoint_icons()
    write_project_images()
    write_cl_icons()


def toolbar_glyph(image, x, y):
    """True where image number `image` of the toolbar strip is drawn, for x 0-17 and y 0-15."""
    def up(cx, top, rows):  # a solid triangle pointing up
        return top <= y < top + rows and abs(x - cx) <= y - top
    def down(cx, top, rows):
        return top <= y < top + rows and abs(x - cx) <= top + rows - 1 - y
    def page():  # outline of a sheet
        return (3 <= x <= 14 and y in (1, 14)) or (x in (3, 14) and 1 <= y <= 14)
    if image == 0:
        return page() or up(8, 4, 5) or (7 <= x <= 9 and 9 <= y <= 11)
    if image == 1:
        return page() or down(8, 7, 5) or (7 <= x <= 9 and 4 <= y <= 6)
    if image == 2:
        return page() or (7 <= x <= 9 and 4 <= y <= 11) or (5 <= x <= 11 and 7 <= y <= 8)
    if image == 3:
        return (2 <= x <= 6 and abs(y - (x + 6)) <= 1) or (6 <= x <= 15 and abs(y - (18 - x)) <= 1)
    if image == 4:
        return (3 <= x <= 13 and abs(y - (16 - x)) <= 1) or (x <= 4 and y >= 12 and x + 15 - y >= 3)
    if image == 5:
        return up(8, 3, 9)
    if image == 6:
        return down(8, 4, 9)
    if image == 7:
        return down(8, 1, 6) or down(8, 8, 6) or (3 <= x <= 13 and y == 15)
    if image == 8:
        return (2 <= x <= 15 and 1 <= y <= 14) and not (5 <= x <= 12 and 2 <= y <= 6) and \
            not (6 <= x <= 11 and 10 <= y <= 13)
    if image == 9:
        return 3 <= x <= 14 and 2 <= y <= 13 and (abs((x - 3) - (y - 2)) <= 1 or abs((x - 3) - (13 - y)) <= 1)
    if image == 10:
        return (y in (3, 8, 13) and 2 <= x <= 15) or ((x, y // 5) in ((5, 0), (11, 1), (7, 2)) and y % 5 != 0)
    if image == 11:
        ring = 5 <= x <= 12 and 1 <= y <= 7 and (y in (1, 2) or (x in (11, 12) and y <= 6) or (x in (5, 6) and y <= 4))
        return ring or (8 <= x <= 9 and 7 <= y <= 10) or (8 <= x <= 9 and 12 <= y <= 14)
    if image == 12:
        return (x in (2, 15) and 2 <= y <= 14) or (y in (2, 14) and 2 <= x <= 15) or (x == 8 and 2 <= y <= 14) or \
            (y in (5, 8, 11) and (4 <= x <= 6 or 10 <= x <= 13))
    return False


def write_toolbar():
    """The toolbar strip: light grey (the button face once mapped) with dark glyphs."""
    colours = [(0, 0, 128), (0, 0, 128), (0, 110, 0), (0, 110, 0), (128, 64, 0), (0, 0, 0), (0, 0, 0),
               (0, 0, 0), (0, 0, 128), (160, 0, 0), (0, 0, 0), (0, 0, 128), (0, 0, 128)]
    def pixel(x, y):
        image, u = divmod(x, 18)
        if toolbar_glyph(image, u, y):
            return colours[image] if image < len(colours) else (0, 0, 0)
        return (192, 192, 192)
    write_bmp("zardata.bmp", 18 * 20, 16, pixel)


def write_project_images():
    """The project window's toolbar strip (zarmain.bmp, twenty-four 18 by 16 images) and the entry
    list's icons 141 to 145: grid, question, filter, variable and set (its closing row shows the
    appointment lists' icon 135)."""
    def glyph(image, u, y):
        if image < 13:
            return toolbar_glyph(image, u, y)
        # Further images: a bar pattern numbered by the image, enough to tell the buttons apart.
        k = image - 12
        return 2 <= u <= 15 and 2 <= y <= 13 and ((u - 2) // 2 < k and (y % 3 != 0 or u % 2 == 0))
    def pixel(x, y):
        image, u = divmod(x, 18)
        if glyph(image, u, y):
            return (0, 0, 128) if image % 2 else (0, 90, 0)
        return (192, 192, 192)
    write_bmp("zarmain.bmp", 18 * 24, 16, pixel)
    letter_g = lambda x, y: (5 <= x <= 10 and y in (4, 11)) or (x == 5 and 4 <= y <= 11) or (x == 10 and 8 <= y <= 11) or (8 <= x <= 10 and y == 8)
    letter_q = lambda x, y: (5 <= x <= 10 and y in (4, 10)) or (x in (5, 10) and 4 <= y <= 10) or (x == y - 1 and 9 <= x <= 12)
    letter_f = lambda x, y: (x == 6 and 4 <= y <= 11) or (6 <= x <= 10 and y == 4) or (6 <= x <= 9 and y == 7)
    letter_v = lambda x, y: 4 <= y <= 11 and (x == 5 + (y - 4) // 3 or x == 10 - (y - 4) // 3)
    letter_s = lambda x, y: (5 <= x <= 10 and y in (4, 7, 11)) or (x == 5 and 4 <= y <= 7) or (x == 10 and 7 <= y <= 11)
    for number, colour, mark in ((141, (0, 90, 160), letter_g),
                                 (142, (0, 120, 60), letter_q), (143, (170, 90, 0), letter_f),
                                 (144, (120, 0, 140), letter_v), (145, (150, 0, 0), letter_s)):
        write_small_ico("entry%d.ico" % number, colour, mark)


def write_pictures(folder):

    def splash(x, y):
        g = 60 + (y * 150) // 300
        if z_shape(x, y, 240, 80, 120, 18):
            return (255, 255, 255)
        return (0, g // 2, g)
    write_bmp("VovevF.bmp", 600, 300, splash, folder)

    # The other members' splash pictures: the same letter on a colour of their own.
    for name, tint in (("ZARCatiF.bmp", (1, 0, 0)), ("ZARF.bmp", (0, 0, 1)), ("ZARVaskF.bmp", (1, 1, 0)),
                       ("CorvaneF.bmp", (1, 0, 1)), ("FonraF.bmp", (0, 1, 1))):
        def member(x, y, tint=tint):
            g = 60 + (y * 150) // 300
            if z_shape(x, y, 240, 80, 120, 18):
                return (255, 255, 255)
            return tuple(g if t else 30 for t in tint)
        write_bmp(name, 600, 300, member, folder)

    def start(x, y):
        if z_shape(x, y, 160, 60, 160, 24):
            return (255, 255, 255)
        return (0, 90 + (x * 100) // 480, 60)
    write_bmp("VovevS.bmp", 480, 280, start, folder)


if __name__ == "__main__":
    main()
