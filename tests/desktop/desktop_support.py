"""Shared helpers of the installation, sandbox and package tests: checks counted and summed up,
programs run with their output, a small PNG reader and the list of installed files."""

import os
import struct
import subprocess
import sys
import zlib

APP_ID = "org.nebulo.Nebulo"
MIME_TYPES = ["application/fits", "image/fits", "image/x-fits"]
ICON_SIZES = (48, 128, 256)


def installed_files():
    """Every file that an installation puts under its prefix, the viewer built: programs and the
    desktop's files, no library."""
    return sorted([
        "bin/nebulo", "bin/nebulo-info", "bin/nebulo-thumbnailer",
        f"share/applications/{APP_ID}.desktop",
        f"share/metainfo/{APP_ID}.metainfo.xml",
        f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
        *[f"share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in ICON_SIZES],
        "share/thumbnailers/nebulo.thumbnailer",
        "share/man/man1/nebulo.1.gz", "share/man/man1/nebulo-info.1.gz", "share/man/man1/nebulo-thumbnailer.1.gz",
        "share/doc/nebulo/copyright", "share/doc/nebulo/changelog.gz",
    ])

# The exit status that tells ctest a test was skipped (SKIP_RETURN_CODE).
SKIPPED = 77


class Checks:
    """Counts checks, prints each, and ends with the plain 'N passed, N failed' line."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, condition, what, detail=""):
        print(("ok     " if condition else "FAILED ") + what + ("" if condition or not detail else f"\n       {detail}"))
        if condition:
            self.passed += 1
        else:
            self.failed += 1
        return condition

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0


def run(argv, env=None, cwd=None):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, env=env, cwd=cwd, check=False)


def text(data):
    return data.decode("utf-8", "replace").strip()


def files_under(root):
    """The files and symbolic links under root, as paths relative to it, sorted."""
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def read_png(path):
    """(width, height, channels, rows, texts) of an 8-bit non-interlaced greyscale, RGB, palette
    (given as RGB) or RGBA PNG: rows as bytes objects without filter bytes, texts from the tEXt
    chunks. Raises
    ValueError for anything else or a bad CRC."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    at, idat, texts, header, palette = 8, b"", {}, None, None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"bad CRC in chunk {kind!r}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tEXt":
            key, _, value = body.partition(b"\0")
            texts[key.decode("latin-1")] = value.decode("latin-1")
        elif kind == b"IEND":
            break
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 3: 1, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise ValueError(f"unsupported PNG: depth {depth}, colour type {colour}, interlace {interlace}")
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    if colour == 3:
        rows, channels = [b"".join(palette[3 * i:3 * i + 3] for i in row) for row in rows], 3
    return width, height, channels, rows, texts


def rgb_rows(png):
    """The rows of a read PNG as RGB bytes (alpha dropped, grey spread to three channels)."""
    _, _, channels, rows, _ = png
    if channels == 3:
        return rows
    if channels == 4:
        return [bytes(b for i, b in enumerate(row) if i % 4 != 3) for row in rows]
    return [bytes(v for g in row for v in (g, g, g)) for row in rows]


def main_guard(main):
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
