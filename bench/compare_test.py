#!/usr/bin/env python3
"""Checks the whole-process comparison's parts on tiny frames: the floor's sum, the cfitsio
pipeline's levels and bitmap, and that bench/compare prints its table (with the thumbnailer
beside Nebulo and its target on a 2048 x 2048 frame, and an earlier build beside it on the frame
that has a baseline) or stops on a failing command. Times are
never checked; the timed runs are kept to the minimum.

usage: compare_test.py FLOOR CFITSIO CFITSIO_READ THUMBNAILER
"""

import gzip
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
COMPARE = os.path.join(HERE, "compare")

failures = []
passes = []


def check(condition, what):
    print(("ok     " if condition else "FAILED ") + what)
    (passes if condition else failures).append(what)


def fits_file(path, bitpix, width, height, values, cards=()):
    """A primary image: header cards in one 2880-byte block, big-endian data padded to a block."""
    lines = [f"SIMPLE  = {'T':>20}", f"BITPIX  = {bitpix:>20}", f"NAXIS   = {2:>20}",
             f"NAXIS1  = {width:>20}", f"NAXIS2  = {height:>20}", *cards, "END"]
    header = "".join(line.ljust(80) for line in lines).ljust(2880).encode("ascii")
    code = {16: ">h", 8: ">B", 32: ">i", -32: ">f", -64: ">d"}[bitpix]
    data = b"".join(struct.pack(code, v) for v in values)
    data += b"\0" * (-len(data) % 2880)
    with open(path, "wb") as f:
        f.write(header + data)


def run(argv):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, check=False)


def main():
    floor, cfitsio, cfitsio_read, thumbnailer = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    with tempfile.TemporaryDirectory(prefix="nebulo-compare-test-") as tmp:
        frames = os.path.join(tmp, "frames")
        os.mkdir(frames)
        # 10 x 10 pixels holding 0..99 once each: levels 1 and 99 (C(v) * 100 > N first at v = 1,
        # C(v) * 100 > 99 N first at v = 99). Stored as 16-bit with BZERO 32768, and as floats
        # shifted by -50.5, which the pipeline must shift back by its minimum.
        fits_file(os.path.join(frames, "ramp_int16.fits"), 16, 10, 10, [v - 32768 for v in range(100)],
                  [f"BZERO   = {32768:>20}", f"BSCALE  = {1:>20}"])
        fits_file(os.path.join(frames, "ramp_float32.fits"), -32, 10, 10, [v - 50.5 for v in range(100)])

        # The floor sums every byte of the file.
        path = os.path.join(frames, "ramp_int16.fits")
        with open(path, "rb") as f:
            expected = sum(f.read())
        done = run([floor, path])
        check(done.returncode == 0 and done.stdout.strip() == str(expected),
              f"floor prints the byte sum {expected} (got {done.stdout.strip()!r})")
        done = run([floor, os.path.join(tmp, "missing.fits")])
        check(done.returncode != 0 and "cannot open" in done.stderr, "floor fails on a missing file")

        # The cfitsio pipeline: levels, display size and the bitmap's layout.
        for name in ("ramp_int16", "ramp_float32"):
            bmp = os.path.join(tmp, name + ".bmp")
            done = run([cfitsio, os.path.join(frames, name + ".fits"), bmp])
            check(done.returncode == 0 and done.stdout.strip() == "10x10 levels 1..99 bitmap 8x10",
                  f"cfitsio on {name}: levels 1..99, bitmap 8x10 (got {done.stdout.strip()!r} {done.stderr!r})")
            data = open(bmp, "rb").read() if os.path.exists(bmp) else b""
            header_ok = (len(data) == 1078 + 80 and data[:2] == b"BM"
                         and struct.unpack("<IiiHH", data[10:14] + data[18:30]) == (1078, 8, 10, 1, 8))
            check(header_ok, f"cfitsio on {name}: 8-bit BMP of 8 x 10 with 1078 bytes before the pixels")
            if header_ok:
                # Palette entry 200 is grey 200. Bottom row first: its byte 7 shows pixel (7, 9)
                # = 97, grey (97 - 1) * 255 / 98 = 249; the top row's byte 1 shows pixel (1, 0)
                # = 1, at the low level, black; byte 0 of the row above the bottom shows 80, grey 79 * 255 / 98 = 205.
                check(data[54 + 4 * 200:54 + 4 * 201] == bytes([200, 200, 200, 0]), f"{name}: grey palette")
                pixels = data[1078:]
                check((pixels[7], pixels[9 * 8 + 1], pixels[8]) == (249, 0, 205),
                      f"{name}: nearest pixels, rows bottom-up (got {pixels[7]}, {pixels[9 * 8 + 1]}, {pixels[8]})")
        done = run([cfitsio, os.path.join(tmp, "missing.fits")])
        check(done.returncode == 1 and "cannot open" in done.stderr, "cfitsio fails on a missing file")

        # cfitsio's read of an image: its size and the sum of its values (0..99 + 32768 each).
        done = run([cfitsio_read, os.path.join(frames, "ramp_int16.fits")])
        check(done.returncode == 0 and done.stdout.strip() == f"10x10 sum {sum(range(100))}",
              f"cfitsio's read sums the ramp (got {done.stdout.strip()!r} {done.stderr!r})")

        # A gzipped frame is timed against gzip -dc, its shape read through the stream.
        with open(os.path.join(frames, "ramp_int16.fits"), "rb") as f, \
                gzip.open(os.path.join(frames, "ramp_gzip.fits.gz"), "wb") as g:
            g.write(f.read())

        # The harness: one table with the four commands per frame, a stand-in for Nebulo.
        base = [sys.executable, COMPARE, "--frames", frames, "--floor", floor, "--cfitsio", cfitsio,
                "--cfitsio-read", cfitsio_read,
                "--warmup", "1", "--runs", "2", "--memory-runs", "1"]
        done = run(base + ["--nebulo", f"{cfitsio} {{file}} {{out}}"])
        rows = re.findall(r"\s(cat|floor|cfitsio|nebulo)\s+\d+\.\d ms\s+\d+\.\d ms\s+\d+\.\d MiB\s+\d+\.\d\d\s+\d+\.\d\d",
                          done.stdout, re.MULTILINE)
        check(done.returncode == 0 and rows == ["cat", "floor", "cfitsio", "nebulo"] * 3,
              f"compare times four commands on each of three frames (exit {done.returncode}, rows {rows}) "
              f"{done.stderr[-300:]}")
        check(re.search(r"^ramp_gzip\.gz\s+cat", done.stdout, re.MULTILINE) is not None,
              "compare names the gzipped frame and reads its shape through the stream")
        check(re.search(r"^ramp_float32\s+cat", done.stdout, re.MULTILINE) is not None
              and re.search(r"nebulo .*MiB\s+RSS <= bound (ok|MISSED)", done.stdout) is not None,
              "compare names the frames and sets Nebulo's peak memory against its bound")

        # The thumbnailer beside Nebulo (here the cfitsio pipeline stands in for Nebulo), with its
        # target on the 2048 x 2048 frame only.
        big = os.path.join(tmp, "big")
        os.mkdir(big)
        header = "".join(c.ljust(80) for c in ["SIMPLE  =                    T", "BITPIX  =                   16",
                                                "NAXIS   =                    2", "NAXIS1  =                 2048",
                                                "NAXIS2  =                 2048", "END"]).ljust(2880).encode("ascii")
        with open(os.path.join(big, "flat_2048.fits"), "wb") as f:
            f.write(header + bytes(2048 * 2048 * 2))
        os.symlink(os.path.join(frames, "ramp_int16.fits"), os.path.join(big, "ramp_int16.fits"))
        with_thumb = [sys.executable, COMPARE, "--frames", big, "--floor", floor, "--cfitsio", cfitsio,
                      "--warmup", "1", "--runs", "2", "--memory-runs", "1", "--nebulo", f"{cfitsio} {{file}} {{out}}",
                      "--thumbnailer", f"{thumbnailer} -s 256 {{file}} {{out}}"]
        done = run(with_thumb)
        rows = re.findall(r"\s(cat|floor|cfitsio|nebulo|thumb)\s+\d+\.\d ms\s+\d+\.\d ms\s+\d+\.\d MiB\s+\d+\.\d\d\s+\d+\.\d\d",
                          done.stdout, re.MULTILINE)
        check(done.returncode == 0 and rows == ["cat", "floor", "cfitsio", "nebulo", "thumb"] * 2,
              f"compare times the thumbnailer after Nebulo on each frame (exit {done.returncode}, rows {rows}) "
              f"{done.stderr[-300:]}")
        targets = re.findall(r"^\s+thumb .* x nebulo \d+\.\d\d( <= 1\.20 (?:ok|MISSED))?$", done.stdout, re.MULTILINE)
        check(targets == [" <= 1.20 ok", ""] or targets == [" <= 1.20 MISSED", ""],
              f"the thumbnailer's ratio to Nebulo has its target on the 2048 x 2048 frame only (got {targets})")

        done = run(with_thumb[:-2] + ["--thumbnailer", "true {file} {out}"])
        check(done.returncode == 1 and "thumb exited 0 but wrote no thumbnail" in done.stderr,
              "compare stops when the thumbnailer writes no thumbnail")
        done = run(with_thumb[:-4] + ["--thumbnailer", f"{thumbnailer} -s 256 {{file}} {{out}}"])
        check(done.returncode == 2 and "timed against the Nebulo command (--nebulo)" in done.stderr,
              "compare refuses a thumbnailer without the Nebulo command it is set against")

        done = run(base + ["--nebulo", ""])
        check(done.returncode == 0 and "skipped: no Nebulo command" in done.stdout
              and len(re.findall(r"\snebulo\s+skipped$", done.stdout, re.MULTILINE)) == 3,
              "compare without a Nebulo command marks it skipped")

        # The readout command against the summary command (cat stands in for both): a row each and
        # the ratio, whose target is set on the 8192 x 5464 frame only.
        done = run(base + ["--nebulo", "", "--summary", "cat {file}", "--readout", "cat {file}"])
        rows = re.findall(r"^\s+(summary|at)\s+\d+\.\d ms\s+\d+\.\d ms", done.stdout, re.MULTILINE)
        ratios = re.findall(r"^\s+at .* x summary \d+\.\d\d\d$", done.stdout, re.MULTILINE)
        check(done.returncode == 0 and rows == ["summary", "at"] * 3 and len(ratios) == 3,
              f"compare times the readout beside the summary (exit {done.returncode}, rows {rows}, ratios {ratios}) "
              f"{done.stderr[-300:]}")
        done = run(base + ["--readout", "cat {file}"])
        check(done.returncode == 2 and "(--summary)" in done.stderr,
              "compare refuses a readout command without the summary it is set against")

        # The star measures beside source-extractor (cat and true stand in for both): a row each,
        # the ratio, and the measures' peak memory less the summary's; the gzipped frame, which
        # source-extractor cannot read, has the summary's row only.
        done = run(base + ["--nebulo", "", "--summary", "cat {file}", "--stars", "cat {file}", "--sextractor", "true"])
        rows = re.findall(r"^\s+(summary|stars|sex)\s+\d+\.\d ms\s+\d+\.\d ms", done.stdout, re.MULTILINE)
        ratios = re.findall(r"^\s+stars .* x sex \d+\.\d\d\d, RSS - summary -?\d+\.\d MiB <= 64 MiB (ok|MISSED)$", done.stdout,
                            re.MULTILINE)
        check(done.returncode == 0 and rows == ["summary", "stars", "sex", "summary", "summary", "stars", "sex"]
              and len(ratios) == 2,
              f"compare times the star measures beside source-extractor (exit {done.returncode}, rows {rows}, "
              f"ratios {ratios}) {done.stderr[-300:]}")
        done = run(base + ["--stars", "cat {file}", "--sextractor", os.path.join(tmp, "no-such-program")])
        check(done.returncode == 1 and "source-extractor (--sextractor) not found" in done.stderr,
              "compare stops when source-extractor is missing")

        done = run(base + ["--nebulo", "sh -c 'echo no such frame >&2; exit 4' nebulo-info {file}"])
        check(done.returncode == 1 and "nebulo failed with exit status 4" in done.stderr
              and "no such frame" in done.stderr and "x floor" not in done.stdout,
              "compare stops on a failing command with its message and prints no table")

        done = run(base + ["--nebulo", "true {file} {out}"])
        check(done.returncode == 1 and "wrote no bitmap" in done.stderr,
              "compare stops when the Nebulo command writes no bitmap")

        # Targets by frame name: the physical-units frame against its own counts view (the
        # command's {view}), the 32-bit frame against the float frame.
        named = os.path.join(tmp, "named")
        os.mkdir(named)
        fits_file(os.path.join(named, "4096x4096_float32_phys.fits"), -32, 10, 10, [v / 10000 for v in range(100)])
        fits_file(os.path.join(named, "4096x4096_float32.fits"), -32, 10, 10, [v - 50.5 for v in range(100)])
        fits_file(os.path.join(named, "4096x4096_int32.fits"), 32, 10, 10, list(range(100)))
        named_base = [sys.executable, COMPARE, "--frames", named, "--floor", floor, "--cfitsio", cfitsio,
                      "--warmup", "1", "--runs", "2", "--memory-runs", "1"]
        # A stand-in for Nebulo that takes a view: $1 is the view, $2 the frame, $3 the bitmap.
        done = run(named_base + ["--nebulo", f"sh -c 'exec \"$0\" \"$2\" \"$3\"' {cfitsio} {{view}} {{file}} {{out}}"])
        rows = re.findall(r"\s(cat|floor|cfitsio|nebulo|counts)\s+\d+\.\d ms", done.stdout)
        check(done.returncode == 0 and rows.count("counts") == 1 and rows.count("nebulo") == 3,
              f"compare times the counts view of the frame whose target is set against it (rows {rows}) {done.stderr[-300:]}")
        check(re.search(r"x counts \d+\.\d\d <= 1\.50 (ok|MISSED)", done.stdout) is not None
              and re.search(r"x 4096x4096_float32 \d+\.\d\d <= 1\.20 (ok|MISSED)", done.stdout) is not None,
              "compare sets the physical-units frame against its counts view and the 32-bit frame against the float one")
        done = run(named_base + ["--nebulo", f"{cfitsio} {{file}} {{out}}"])
        check(done.returncode == 0 and "x counts skipped (no {view} in the command)" in done.stdout
              and "counts " not in re.sub(r"x counts skipped.*", "", done.stdout.split("x floor, x cfitsio")[-1]),
              "without {view} in the command the counts view is not timed, and its target says so")

        # A frame whose ratio to the floor is held to an earlier build's: the recorded ratio plus
        # 10 % always, and the ratio of that build's command (here another stand-in) in the same run.
        baseline = os.path.join(tmp, "baseline")
        os.mkdir(baseline)
        fits_file(os.path.join(baseline, "8192x5464_int16.fits"), 16, 10, 10, list(range(100)))
        fits_file(os.path.join(baseline, "ramp_int16.fits"), 16, 10, 10, list(range(100)))
        baseline_base = [sys.executable, COMPARE, "--frames", baseline, "--floor", floor, "--cfitsio", cfitsio,
                         "--warmup", "1", "--runs", "2", "--memory-runs", "1", "--nebulo", f"{cfitsio} {{file}} {{out}}"]
        done = run(baseline_base + ["--reference", f"{cfitsio} {{file}} {{out}}"])
        rows = re.findall(r"\s(cat|floor|cfitsio|nebulo|ref)\s+\d+\.\d ms", done.stdout)
        check(done.returncode == 0 and rows.count("ref") == 1 and rows.count("nebulo") == 2,
              f"compare times the earlier build on the frame with a baseline only (rows {rows}) {done.stderr[-300:]}")
        check(re.search(r"x floor \d+\.\d{3} <= 0\.176 \(e763385: 0\.16\) (ok|MISSED)", done.stdout) is not None
              and re.search(r"x floor \d+\.\d{3} <= \d+\.\d{3} \(ref: \d+\.\d{3}\) (ok|MISSED)", done.stdout) is not None,
              "compare holds the frame's ratio to the floor within 10 % of the recorded one and of the earlier build's")
        done = run(baseline_base)
        check(done.returncode == 0 and "(e763385: 0.16)" in done.stdout and "(ref:" not in done.stdout
              and not re.search(r"\sref\s+\d", done.stdout),
              "without the earlier build's command only the recorded ratio is checked")
        done = run(baseline_base[:-2] + ["--reference", f"{cfitsio} {{file}} {{out}}"])
        check(done.returncode == 2 and "(--nebulo), which is missing" in done.stderr,
              "compare refuses an earlier build without the Nebulo command it is set against")

    print(f"{len(passes)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
