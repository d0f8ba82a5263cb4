#!/usr/bin/python3
"""The readout against astropy: nebulo-info --at on frames written here (TAN, SIN, TAN-SIP, CD and
PC forms, CROTA2, galactic, an extension image, a tile-compressed image, a gzip file, a cube, TPV)
and on the real frames of the test data. The pixel numbers, the value (the raw value with BSCALE
and BZERO applied in double precision, exactly) and the sky position (to 0.001 arcsecond, and
none where astropy has none) must agree.

Usage: peer_test.py NEBULO_INFO REAL_FRAMES_FOLDER
Exit status 77 (skipped) when astropy is not installed."""

import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import warnings

try:
    import numpy as np
    from astropy.io import fits
    from astropy.wcs import WCS, FITSFixedWarning
except ImportError:
    print("astropy is not installed (Debian's python3-astropy): skipped")
    sys.exit(77)

warnings.simplefilter("ignore", FITSFixedWarning)
warnings.simplefilter("ignore", UserWarning)

NEBULO_INFO, REAL = sys.argv[1], sys.argv[2]
TOLERANCE_ARCSEC = 0.001
LINE = re.compile(r"^X (\d+)  Y (\d+)  Value (\S+)(?:  (\S+) (\S+)  (\S+) (\S+)  \((\S+) (\S+)\))?$")
failures = []


def value_text(raw, bscale, bzero, blank, integer):
    """The readout's value: raw x BSCALE + BZERO in double precision, written as the readout does."""
    if integer:
        if blank is not None and int(raw) == blank:
            return "blank"
        if bscale == 1.0 and bzero == math.trunc(bzero) and abs(bzero) <= 2.0**63:
            return str(int(raw) + int(bzero))
        value = float(raw) * bscale + bzero
    else:
        if not math.isfinite(float(raw)):
            return "blank"
        value = float(raw) * bscale + bzero
    if not math.isfinite(value):
        return "blank"
    if value == math.trunc(value) and abs(value) < 1e15:
        return str(int(value))
    return "%.7g" % value


def sexagesimal_degrees(text, hours):
    sign = -1.0 if text.startswith("-") else 1.0
    d, m, s = (float(p) for p in text.lstrip("+-").split(":"))
    return sign * (d + m / 60 + s / 3600) * (15 if hours else 1)


def separation_arcsec(lon1, lat1, lon2, lat2):
    l1, b1, l2, b2 = (math.radians(v) for v in (lon1, lat1, lon2, lat2))
    # Vincenty's form: exact at small separations.
    dl = l2 - l1
    num = math.hypot(math.cos(b2) * math.sin(dl), math.cos(b1) * math.sin(b2) - math.sin(b1) * math.cos(b2) * math.cos(dl))
    den = math.sin(b1) * math.sin(b2) + math.cos(b1) * math.cos(b2) * math.cos(dl)
    return math.degrees(math.atan2(num, den)) * 3600


def image_hdu(hdul):
    """The HDU Nebulo shows: the primary's image, else the first image extension (a compressed one
    as its decompressed image)."""
    for hdu in hdul:
        if hdu.is_image and hdu.header.get("NAXIS", 0) >= 2:
            return hdu
    raise AssertionError("no image")


def check(path, what, extra=()):
    with fits.open(path, do_not_scale_image_data=True) as hdul:
        hdu = image_hdu(hdul)
        header = hdu.header
        raw = hdu.data
        if raw.ndim > 2:
            raw = raw.reshape((-1,) + raw.shape[-2:])[0]
        height, width = raw.shape
        bitpix = header["BITPIX"]
        if isinstance(hdu, fits.CompImageHDU):
            header = hdu.header  # the decompressed image's header
        bscale = float(header.get("BSCALE", 1.0))
        bzero = float(header.get("BZERO", 0.0))
        blank = header.get("BLANK") if bitpix > 0 else None
        wcs = WCS(header)
    rng = random.Random(path)
    pixels = [(1, 1), (width, height), (width, 1), (1, height), ((width + 1) // 2, (height + 1) // 2)]
    pixels += [(rng.randint(1, width), rng.randint(1, height)) for _ in range(6)] + list(extra)
    args = [NEBULO_INFO]
    for x, y in pixels:
        args += ["--at", f"{x},{y}"]
    result = subprocess.run(args + [path], capture_output=True, text=True)
    if result.returncode != 0:
        failures.append(f"{what}: nebulo-info exited {result.returncode}: {result.stderr}")
        return
    if result.stderr:
        failures.append(f"{what}: nebulo-info wrote to standard error: {result.stderr}")
    lines = [l for l in result.stdout.splitlines() if l.startswith("X ")]
    if len(lines) != len(pixels):
        failures.append(f"{what}: {len(lines)} readout lines for {len(pixels)} pixels:\n{result.stdout}")
        return
    celestial = wcs.has_celestial
    for (x, y), line in zip(pixels, lines):
        m = LINE.match(line)
        if not m:
            failures.append(f"{what}: malformed line {line!r}")
            continue
        if (int(m[1]), int(m[2])) != (x, y):
            failures.append(f"{what}: line {line!r} for pixel {x},{y}")
        expected = value_text(raw[y - 1, x - 1], bscale, bzero, blank, bitpix > 0)
        if m[3] != expected:
            failures.append(f"{what} at {x},{y}: value {m[3]}, astropy's {expected}")
        sky = None
        if celestial:
            pixel = [1.0] * wcs.naxis
            pixel[0], pixel[1] = float(x), float(y)
            with np.errstate(all="ignore"):
                try:
                    world = wcs.all_pix2world(np.array([pixel]), 1)[0]
                except Exception:
                    world = [math.nan] * wcs.naxis
            lon, lat = world[wcs.wcs.lng], world[wcs.wcs.lat]
            if math.isfinite(lon) and math.isfinite(lat):
                sky = (lon, lat)
        if sky is None:
            if m[4] is not None:
                failures.append(f"{what} at {x},{y}: {line!r} has a sky position, astropy none")
            continue
        if m[4] is None:
            failures.append(f"{what} at {x},{y}: {line!r} has no sky position, astropy {sky}")
            continue
        lon, lat = float(m[8]), float(m[9])
        error = separation_arcsec(lon, lat, *sky)
        if error > TOLERANCE_ARCSEC:
            failures.append(f"{what} at {x},{y}: ({lon} {lat}), astropy {sky}: {error:.6f} arcsec apart")
        names = (wcs.wcs.lngtyp.strip(), wcs.wcs.lattyp.strip())
        if names == ("RA", "DEC"):
            if (m[4], m[6]) != ("RA", "Dec"):
                failures.append(f"{what}: names {m[4]} {m[6]} for an equatorial frame")
            # The sexagesimal words are the degrees rounded to 1 ms and 0.01 arcsec.
            ra, dec = sexagesimal_degrees(m[5], True), sexagesimal_degrees(m[7], False)
            if separation_arcsec(ra, dec, lon, lat) > 0.011:
                failures.append(f"{what}: {m[5]} {m[7]} is not ({lon} {lat})")
        else:
            if (m[4], m[6]) != names:
                failures.append(f"{what}: names {m[4]} {m[6]}, astropy's {names}")
            if abs(float(m[5]) - lon) > 0.6e-5 and abs(abs(float(m[5]) - lon) - 360) > 0.6e-5 or abs(float(m[7]) - lat) > 0.6e-5:
                failures.append(f"{what}: degrees {m[5]} {m[7]} are not ({lon} {lat})")
    print(f"{what}: {len(pixels)} pixels{' with sky positions' if celestial else ''}")


def header_of(cards):
    h = fits.Header()
    for key, value in cards:
        h[key] = value
    return h


def star_data(shape, dtype, rng):
    data = rng.normal(100 if dtype == np.uint8 else 1000, 30, size=shape)
    if np.issubdtype(dtype, np.integer):
        info = np.iinfo(dtype)
        data = np.clip(np.rint(data), info.min, info.max)
    return data.astype(dtype)


def main():
    rng = np.random.default_rng(19)
    tmp = tempfile.mkdtemp(prefix="nebulo-readout-peer-")
    tan = [("CTYPE1", "RA---TAN"), ("CTYPE2", "DEC--TAN"), ("CRPIX1", 50.5), ("CRPIX2", 40.25),
           ("CRVAL1", 217.42893), ("CRVAL2", -62.67949)]
    cd = [("CD1_1", -1.2e-4), ("CD1_2", 3.1e-5), ("CD2_1", 2.9e-5), ("CD2_2", 1.19e-4)]
    frames = {
        "tan-cd": (np.int16, tan + cd + [("RADESYS", "ICRS")], {"BZERO": 32768}),
        "sin-pc": (np.float32, [("CTYPE1", "RA---SIN"), ("CTYPE2", "DEC--SIN"), ("CRPIX1", 30.0), ("CRPIX2", 70.0),
                                ("CRVAL1", 83.63), ("CRVAL2", 22.01), ("CDELT1", -0.002), ("CDELT2", 0.002),
                                ("PC1_1", 0.9), ("PC1_2", -0.4), ("PC2_1", 0.42), ("PC2_2", 0.91),
                                ("RADESYS", "FK5"), ("EQUINOX", 2000.0)], {}),
        "tan-sip": (np.int32, tan + cd[:1] + [("CD1_2", 0.0), ("CD2_1", 0.0), ("CD2_2", 1.2e-4),
                                              ("CTYPE1", "RA---TAN-SIP"), ("CTYPE2", "DEC--TAN-SIP"),
                                              ("A_ORDER", 2), ("A_0_2", 2.1e-6), ("A_1_1", -1.3e-6), ("A_2_0", 4e-7),
                                              ("B_ORDER", 2), ("B_0_2", -3e-7), ("B_1_1", 1.1e-6), ("B_2_0", 2.2e-6)],
                    {"BSCALE": 0.01}),
        "crota2": (np.int16, [("CTYPE1", "RA---TAN"), ("CTYPE2", "DEC--TAN"), ("CRPIX1", 10.0), ("CRPIX2", 12.0),
                              ("CRVAL1", 359.99), ("CRVAL2", 0.02), ("CDELT1", -3e-4), ("CDELT2", 3e-4),
                              ("CROTA2", 23.5)], {"BLANK": 1000}),
        "galactic-car": (np.float64, [("CTYPE1", "GLON-CAR"), ("CTYPE2", "GLAT-CAR"), ("CRPIX1", 40.0),
                                      ("CRPIX2", 30.0), ("CRVAL1", 120.0), ("CRVAL2", 0.0), ("CDELT1", -0.05),
                                      ("CDELT2", 0.05)], {}),
        "fk4-ait": (np.uint8, [("CTYPE1", "RA---AIT"), ("CTYPE2", "DEC--AIT"), ("CRPIX1", 40.0), ("CRPIX2", 30.0),
                               ("CRVAL1", 0.0), ("CRVAL2", 0.0), ("CDELT1", -2.2), ("CDELT2", 2.2),
                               ("RADESYS", "FK4"), ("EQUINOX", 1950.0)], {}),
        "tpv": (np.float32, [("CTYPE1", "RA---TPV"), ("CTYPE2", "DEC--TPV"), ("CRPIX1", 50.0), ("CRPIX2", 40.0),
                             ("CRVAL1", 150.1), ("CRVAL2", 2.2), ("CD1_1", -7.3e-5), ("CD1_2", 0.0),
                             ("CD2_1", 0.0), ("CD2_2", 7.3e-5),
                             ("PV1_0", 0.0), ("PV1_1", 1.0), ("PV1_2", 0.0), ("PV1_4", 5.0), ("PV1_5", -3.0),
                             ("PV1_7", 40.0), ("PV2_0", 0.0), ("PV2_1", 1.0), ("PV2_2", 0.0), ("PV2_4", 2.0),
                             ("PV2_6", 4.0)], {}),
        "no-wcs": (np.int16, [], {}),
    }
    paths = []
    for name, (dtype, cards, scaling) in frames.items():
        data = star_data((80, 100), dtype, rng)
        header = header_of(cards)
        hdu = fits.PrimaryHDU(data=data, header=header)
        for key, value in scaling.items():
            hdu.header[key] = value
        if "BLANK" in scaling:
            hdu.data[3, 5] = scaling["BLANK"]
        if dtype == np.float32:
            hdu.data[2, 2] = np.nan
        path = os.path.join(tmp, name + ".fits")
        hdu.writeto(path, output_verify="silentfix")
        paths.append((path, name, [(6, 4), (3, 3)] if ("BLANK" in scaling or dtype == np.float32) else ()))

    # An extension image with its own scaling and WCS behind an empty primary.
    ext = fits.ImageHDU(data=star_data((60, 90), np.int16, rng), header=header_of(tan + cd), name="SCI")
    ext.header["BSCALE"] = 0.5
    ext.header["BZERO"] = 10.25
    fits.HDUList([fits.PrimaryHDU(), ext]).writeto(os.path.join(tmp, "extension.fits"))
    paths.append((os.path.join(tmp, "extension.fits"), "extension image", ()))

    # A tile-compressed image: the decompressed image's header carries the WCS.
    comp = fits.CompImageHDU(data=star_data((70, 110), np.int32, rng), header=header_of(tan + cd),
                             compression_type="RICE_1")
    fits.HDUList([fits.PrimaryHDU(), comp]).writeto(os.path.join(tmp, "tiles.fits.fz"))
    paths.append((os.path.join(tmp, "tiles.fits.fz"), "tile-compressed image", ()))

    # A cube whose celestial axes are 1 and 3; the first plane is read.
    cube = fits.PrimaryHDU(data=star_data((3, 50, 60), np.int16, rng),
                           header=header_of([("CTYPE1", "RA---TAN"), ("CTYPE2", "FREQ"), ("CTYPE3", "DEC--TAN"),
                                             ("CRPIX1", 30.0), ("CRPIX2", 1.0), ("CRPIX3", 1.0),
                                             ("CRVAL1", 10.0), ("CRVAL2", 1.4e9), ("CRVAL3", 41.0),
                                             ("CDELT1", -0.001), ("CDELT2", 1e6), ("CDELT3", 0.001)]))
    cube.writeto(os.path.join(tmp, "cube.fits"))
    paths.append((os.path.join(tmp, "cube.fits"), "cube", ()))

    # A gzip file of a frame.
    import gzip
    with open(os.path.join(tmp, "tan-cd.fits"), "rb") as f, gzip.open(os.path.join(tmp, "tan-cd.fits.gz"), "wb") as g:
        g.write(f.read())
    paths.append((os.path.join(tmp, "tan-cd.fits.gz"), "gzip file", ()))

    for path, what, extra in paths:
        check(path, what, extra)
    for name in sorted(os.listdir(REAL)):
        if name.endswith((".fits", ".fit", ".fts")):
            check(os.path.join(REAL, name), "real frame " + name)

    shutil.rmtree(tmp, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
