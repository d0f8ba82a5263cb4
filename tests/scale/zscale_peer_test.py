#!/usr/bin/python3
"""zscale against astropy: nebulo-info --levels zscale (counts view) on frames written here, star
fields with hot and cold pixels, a galaxy with outliers, flat frames, 16-bit camera frames under
BZERO, frames with blank pixels (NaN, BLANK) and a tall narrow frame, against astropy's
ZScaleInterval on the same values. Each level must agree within 2 % of astropy's span, and the one
sample step that the counts view's whole numbers take off a value with a fraction (the frames hold
values from 0 to 65535, whose samples are their whole parts).

Usage: zscale_peer_test.py NEBULO_INFO
Exit status 77 (skipped) when astropy is not installed."""

import os
import re
import subprocess
import sys
import tempfile

try:
    import numpy as np
    from astropy.io import fits
    from astropy.visualization import ZScaleInterval
except ImportError:
    print("astropy is not installed (Debian's python3-astropy): skipped")
    sys.exit(77)

NEBULO_INFO = sys.argv[1]
LEVELS = re.compile(r"^Min/Max pixel: (\S+) - (\S+)$", re.M)
rng = np.random.default_rng(7)


def star_field(h, w, sky=1000.0, noise=20.0, stars=300, dtype=np.float32):
    y, x = np.mgrid[0:h, 0:w]
    frame = sky + noise * rng.standard_normal((h, w))
    for _ in range(stars):
        cy, cx = rng.uniform(0, h), rng.uniform(0, w)
        peak = rng.uniform(50, 20000)
        frame += peak * np.exp(-((y - cy) ** 2 + (x - cx) ** 2) / (2 * 1.5 ** 2))
    return np.clip(frame, 0, 65000).astype(dtype)


def galaxy(h, w):
    y, x = np.mgrid[0:h, 0:w]
    r = np.hypot((y - h / 2) / 0.6, x - w / 2)
    frame = 200 + 30000 * np.exp(-r / 12) + 5 * rng.standard_normal((h, w))
    frame[rng.integers(0, h, 40), rng.integers(0, w, 40)] = 65000  # hot pixels
    frame[rng.integers(0, h, 40), rng.integers(0, w, 40)] = 0  # dead ones
    return frame.astype(np.float32)


def cases():
    yield "star field", star_field(300, 400), {}
    hot = star_field(256, 256)
    hot.flat[rng.integers(0, hot.size, 500)] = 64000
    yield "hot pixels", hot, {}
    yield "galaxy", galaxy(300, 300), {}
    yield "flat", (5000 + 3 * rng.standard_normal((200, 200))).astype(np.float32), {}
    yield "uniform", np.full((64, 64), 1234.0, np.float32), {}
    camera = star_field(400, 600, sky=2000, noise=30, dtype=np.float64).round()
    yield "16-bit under BZERO", (camera - 32768).astype(np.int16), {"BZERO": 32768}
    blanks = star_field(200, 300)
    blanks[:, :40] = np.nan
    yield "NaN blanks", blanks, {}
    ints = star_field(200, 300, dtype=np.float64).round().astype(np.int32)
    ints[50:60, :] = -999
    yield "BLANK", ints, {"BLANK": -999}
    yield "tall", star_field(3000, 7, stars=20), {}
    yield "few values", np.arange(12, dtype=np.float32).reshape(3, 4) * 100, {}


def astropy_values(data, cards):
    values = data.astype(np.float64)
    if "BLANK" in cards:
        values = np.where(data == cards["BLANK"], np.nan, values)
    if "BZERO" in cards:
        values = values + cards["BZERO"]
    return values


failures = []
with tempfile.TemporaryDirectory() as folder:
    for name, data, cards in cases():
        path = os.path.join(folder, "frame.fits")
        header = fits.Header()
        for key, value in cards.items():
            header[key] = value
        hdu = fits.PrimaryHDU(data, header=header)
        if "BZERO" in cards:
            hdu = fits.PrimaryHDU(data)
            hdu.header["BZERO"] = cards["BZERO"]
        hdu.writeto(path, overwrite=True)
        out = subprocess.run([NEBULO_INFO, "--view", "counts", "--levels", "zscale", path],
                             capture_output=True, text=True)
        match = LEVELS.search(out.stdout)
        if out.returncode != 0 or not match or "Scale: zscale" not in out.stdout:
            failures.append(f"{name}: nebulo-info said {out.stdout!r} {out.stderr!r}")
            continue
        low, high = (float(v) for v in match.groups())
        a, b = ZScaleInterval().get_limits(astropy_values(data, cards))
        span = max(b - a, 1.0)
        tolerance = 0.02 * span + 1.0
        ok = abs(low - a) <= tolerance and abs(high - b) <= tolerance
        print(f"{name:<20} nebulo {low:>10.1f} {high:>10.1f}   astropy {a:>10.2f} {b:>10.2f}   {'ok' if ok else 'DIFFERS'}")
        if not ok:
            failures.append(f"{name}: nebulo {low} .. {high}, astropy {a} .. {b}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
