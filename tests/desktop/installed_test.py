#!/usr/bin/env python3
"""Installs the build into a temporary prefix with `cmake --install` and checks what a desktop
reads there: the file list, the desktop entry and the AppStream file through their validators
(desktop-file-validate, appstreamcli validate --no-net), the thumbnailer entry, the icon and its
renders, the manual pages (gzipped reproducibly, no groff warnings), the copyright file and
changelog, and that the installed programs run from the prefix (nebulo-info writes a PNG and
loads no Qt library for it, the thumbnailer writes a PNG).

usage: installed_test.py CMAKE BUILD_DIR VERSION NEBULO_SAMPLES
"""

import configparser
import gzip
import os
import re
import shutil
import sys
import tempfile
import xml.etree.ElementTree as ET

from desktop_support import (APP_ID, ICON_SIZES, installed_files, MIME_TYPES, Checks, files_under, main_guard,
                             read_png, run, text)


def desktop_entry(path, group):
    parser = configparser.RawConfigParser(strict=True, interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return dict(parser[group]) if parser.has_section(group) else {}


def main():
    cmake, build, version, samples = sys.argv[1:5]
    expected_files = installed_files()
    t = Checks()
    with tempfile.TemporaryDirectory(prefix="nebulo-install-test-") as tmp:
        prefix = os.path.join(tmp, "prefix")
        done = run([cmake, "--install", build, "--prefix", prefix])
        if not t.check(done.returncode == 0, "cmake --install into a temporary prefix", text(done.stderr)):
            return t.finish()
        installed = files_under(prefix)
        t.check(installed == expected_files, "the installation holds exactly the expected files",
                f"missing {sorted(set(expected_files) - set(installed))}, "
                f"unexpected {sorted(set(installed) - set(expected_files))}")
        share = os.path.join(prefix, "share")

        # The desktop entry.
        entry_path = os.path.join(share, "applications", APP_ID + ".desktop")
        done = run(["desktop-file-validate", entry_path])
        t.check(done.returncode == 0 and b"error" not in done.stdout + done.stderr,
                "desktop-file-validate passes the desktop entry", text(done.stdout + done.stderr))
        entry = desktop_entry(entry_path, "Desktop Entry")
        expected = {"Type": "Application", "Exec": "nebulo %f", "TryExec": "nebulo", "Icon": APP_ID,
                    "Terminal": "false", "MimeType": ";".join(MIME_TYPES) + ";",
                    "Categories": "Graphics;Viewer;Science;Astronomy;"}
        t.check(all(entry.get(k) == v for k, v in expected.items()),
                "the desktop entry opens FITS files with nebulo %f under the application's icon",
                f"got {entry}")
        t.check(all(entry.get(k) for k in ("Name", "GenericName", "Comment", "Keywords")),
                "the desktop entry has a name, generic name, comment and keywords")

        # The AppStream file: the validator's warnings count as failures (exit status 3).
        metainfo_path = os.path.join(share, "metainfo", APP_ID + ".metainfo.xml")
        done = run(["appstreamcli", "validate", "--no-net", "--no-color", metainfo_path])
        report = text(done.stdout + done.stderr)
        t.check(done.returncode == 0 and not re.search(r"^[EW]: ", report, re.MULTILINE),
                "appstreamcli validate --no-net reports no error and no warning", report)
        root = ET.parse(metainfo_path).getroot()
        t.check(root.findtext("id") == APP_ID
                and root.findtext("launchable[@type='desktop-id']") == APP_ID + ".desktop"
                and [m.text for m in root.findall("provides/mediatype")] == MIME_TYPES
                and root.find(f"releases/release[@version='{version}']") is not None
                and root.find("content_rating") is not None,
                f"the AppStream file names the application, its desktop entry, the FITS types and release {version}")

        # The thumbnailer entry, as GNOME, Cinnamon and Xfce read it.
        thumbnailer = desktop_entry(os.path.join(share, "thumbnailers", "nebulo.thumbnailer"), "Thumbnailer Entry")
        t.check(thumbnailer == {"TryExec": "nebulo-thumbnailer", "Exec": "nebulo-thumbnailer -s %s %i %o",
                                "MimeType": ";".join(MIME_TYPES) + ";"},
                "the thumbnailer entry runs nebulo-thumbnailer -s %s %i %o for the FITS types", f"got {thumbnailer}")

        # The icon: the SVG and its renders at their sizes.
        svg = ET.parse(os.path.join(share, "icons", "hicolor", "scalable", "apps", APP_ID + ".svg")).getroot()
        t.check(svg.tag == "{http://www.w3.org/2000/svg}svg" and svg.get("viewBox") == "0 0 128 128",
                "the scalable icon is a square SVG")
        for size in ICON_SIZES:
            png = os.path.join(share, "icons", "hicolor", f"{size}x{size}", "apps", APP_ID + ".png")
            try:
                width, height, channels, rows, _ = read_png(png)
                corner, centre = rows[0][:channels], rows[size // 2][size // 2 * channels:(size // 2 + 1) * channels]
                drawn = channels == 4 and corner[3] == 0 and centre[3] == 255 and centre[1] > centre[0]
                t.check((width, height) == (size, size) and drawn,
                        f"the {size} px icon is {size} x {size}, transparent in its corner, teal in its middle",
                        f"{width} x {height}, {channels} channels, corner {corner}, centre {centre}")
            except (OSError, ValueError) as error:
                t.check(False, f"the {size} px icon is a readable PNG", str(error))

        # Manual pages and the changelog: gzipped without a name or time stamp, pages free of
        # groff warnings, each with its NAME line.
        for page in ("nebulo", "nebulo-info", "nebulo-thumbnailer"):
            path = os.path.join(share, "man", "man1", page + ".1.gz")
            with open(path, "rb") as f:
                head = f.read(10)
            reproducible = head[:3] == b"\x1f\x8b\x08" and head[3] & 0x08 == 0 and head[4:8] == b"\0\0\0\0"
            done = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path],
                       env={**os.environ, "LC_ALL": "C.UTF-8", "MANWIDTH": "80"})
            with gzip.open(path, "rt", encoding="utf-8") as f:
                source = f.read()
            named = re.search(r"^\.SH NAME\n" + re.escape(page.replace("-", "\\-")) + r" \\- \S", source, re.MULTILINE)
            t.check(reproducible and done.returncode == 0 and not done.stderr and named is not None
                    and f'"Nebulo {version}"' in source,
                    f"manual page {page}(1): gzip -n, no groff warning, NAME line, version {version}",
                    text(done.stderr))
        with gzip.open(os.path.join(share, "doc", "nebulo", "changelog.gz"), "rt", encoding="utf-8") as f:
            changelog = f.read()
        t.check(changelog.startswith(f"nebulo ({version}) ") and "\n -- Nebulo developers <" in changelog,
                f"the changelog's latest entry is version {version}")
        with open(os.path.join(share, "doc", "nebulo", "copyright"), encoding="utf-8") as f:
            copyright_text = f.read()
        t.check(copyright_text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
                and "\nLicense: MIT\n" in copyright_text, "the copyright file is machine-readable and names the licence")

        # The programs run from the prefix.
        frames = os.path.join(tmp, "frames")
        done = run([samples, frames])
        frame = os.path.join(frames, "m51_luminance.fit")
        if t.check(done.returncode == 0 and os.path.isfile(frame), "nebulo-samples writes a frame", text(done.stderr)):
            bin_dir = os.path.join(prefix, "bin")
            out = os.path.join(tmp, "info.png")
            info = os.path.join(bin_dir, "nebulo-info")
            # The dynamic loader tells every library it loads (LD_DEBUG=libs).
            done = run([info, "--png", out, frame], env={**os.environ, "LD_DEBUG": "libs"})
            loaded = sorted(set(re.findall(r"calling init: (\S+)", text(done.stderr))))
            try:
                size = read_png(out)[:2]
            except (OSError, ValueError):
                size = None
            t.check(done.returncode == 0 and size == (344, 258),
                    "the installed nebulo-info writes the 344 x 258 picture as PNG",
                    f"exit {done.returncode}, size {size}, {text(done.stderr)[-2000:]}")
            t.check(loaded and not any("Qt" in name for name in loaded),
                    "nebulo-info loads no Qt library to write the PNG", f"loaded {loaded}")
            linked = text(run(["ldd", info]).stdout)
            t.check(linked and "Qt" not in linked, "nebulo-info is linked with no Qt library", linked)
            out = os.path.join(tmp, "thumbnail")
            done = run([os.path.join(bin_dir, "nebulo-thumbnailer"), "-s", "128", frame, out])
            try:
                png = read_png(out)
                size, texts = png[:2], png[4]
            except (OSError, ValueError):
                size, texts = None, {}
            t.check(done.returncode == 0 and size == (128, 96)
                    and texts.get("Thumb::Image::Width") == "765" and texts.get("Thumb::Image::Height") == "510",
                    "the installed nebulo-thumbnailer writes a 128 x 96 PNG of the 765 x 510 frame",
                    f"exit {done.returncode}, size {size}, texts {texts}, {text(done.stderr)}")
    return t.finish()


if __name__ == "__main__":
    main_guard(main)
