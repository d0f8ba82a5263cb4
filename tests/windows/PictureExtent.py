#!/usr/bin/env python3
"""Measures the picture in an area of a screenshot.

usage: PictureExtent.py DUMP LEFT TOP WIDTH HEIGHT

DUMP is a screenshot in X's window dump format (xwd -root). In the area of the screen given, the
picture stands at the top-left corner on the window's teal background (red 0, green 128, blue
128). Prints the picture's width and height: how far its top row and its left column reach
before the teal or the area's edge. Exits 1, saying where, unless the picture is one solid
rectangle of that size (no teal pixel inside it) with nothing but teal beside and below it in
the area.
"""

import struct
import sys

TEAL = (0, 128, 128)


def read_dump(path):
    """The screenshot's width, height and a function giving the (red, green, blue) of a pixel."""
    with open(path, "rb") as f:
        data = f.read()
    # The header: 25 unsigned 32-bit fields, big-endian, then the window's name.
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, pixmap_format, _depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    colours = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise SystemExit(f"PictureExtent: a dump of format {pixmap_format}, {bits_per_pixel} bits a pixel is not read here")
    start = header_size + 12 * colours  # each colour map entry takes 12 bytes
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]

    def pixel(x, y):
        at = start + y * bytes_per_line + x * step
        value = int.from_bytes(data[at:at + step], order)
        return tuple((value & mask) >> shift for mask, shift in zip(masks, shifts))

    return width, height, pixel


def main(argv):
    if len(argv) != 6:
        raise SystemExit(__doc__)
    width, height, pixel = read_dump(argv[1])
    left, top, area_width, area_height = (int(a) for a in argv[2:])
    if left < 0 or top < 0 or left + area_width > width or top + area_height > height:
        raise SystemExit(f"PictureExtent: the area {left},{top} {area_width}x{area_height} leaves the {width}x{height} screen")

    def teal(x, y):
        return pixel(left + x, top + y) == TEAL

    shown_width = 0
    while shown_width < area_width and not teal(shown_width, 0):
        shown_width += 1
    shown_height = 0
    while shown_height < area_height and not teal(0, shown_height):
        shown_height += 1
    for y in range(area_height):
        for x in range(area_width):
            inside = x < shown_width and y < shown_height
            if teal(x, y) == inside:
                what = "teal inside the picture" if inside else "something beside the picture"
                print(f"PictureExtent: {what} at {x},{y} of the area (picture {shown_width}x{shown_height})")
                return 1
    print(shown_width, shown_height)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
