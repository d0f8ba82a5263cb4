#!/usr/bin/python3
"""The star measures against two peers: nebulo-stars-probe's FWHM against the median FWHM_IMAGE of
source-extractor (Debian's source-extractor, its default configuration) and its HFR against the
median flux_radius of SEP (Debian's python3-sep), each median over the same stars: those that
the probe takes into its median and that the peer finds clean (flags 0, signal-to-noise 30 or
more, not saturated) within 1.5 pixels; on the real frames where 3 stars or more are so matched
and on star fields written here (Gaussian and Moffat stars, 16-bit). The FWHM must agree
within 15 % (source-extractor's FWHM_IMAGE reads some 5-9 % high on Moffat stars), the HFR within
10 % (SEP spreads each pixel over its square, which adds the pixel's size a second time: a few
per cent at small FWHM). Both figures are printed.

Usage: stars_peer_test.py NEBULO_STARS_PROBE REAL_FRAMES_DIR...
Exit status 77 (skipped) when source-extractor, SEP or astropy is missing."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import math

try:
    import numpy as np
    import sep
    from astropy.io import fits
except ImportError as missing:
    print(f"{missing}: skipped (Debian's python3-sep, python3-astropy)")
    sys.exit(77)

SEXTRACTOR = shutil.which("source-extractor") or shutil.which("sex")
if SEXTRACTOR is None:
    print("source-extractor is not installed (Debian's source-extractor): skipped")
    sys.exit(77)

PROBE, REAL = os.path.abspath(sys.argv[1]), [os.path.abspath(folder) for folder in sys.argv[2:]]
PARAMS = ["X_IMAGE", "Y_IMAGE", "FLUX_AUTO", "FLUXERR_AUTO", "FLUX_MAX", "FLAGS", "FLUX_RADIUS", "FWHM_IMAGE"]
rng = np.random.default_rng(22)


erf_array = np.vectorize(math.erf)


def star_field(shape, fwhm, beta=None, stars=150, sky=1000.0, gain=1.0, read=6.0, size=600):
    """A 16-bit star field: each star integrated over its pixels (erf for a Gaussian, 8 x 8 points
    for a Moffat profile), photon and read noise."""
    h = w = size
    image = np.full((h, w), float(sky))
    sigma = fwhm / 2.3548200450309493
    for _ in range(stars):
        r = int(6 * fwhm) + 3
        cx, cy = rng.uniform(r + 2, w - r - 2), rng.uniform(r + 2, h - r - 2)
        flux = 10 ** rng.uniform(3.0, 5.5)
        x0, x1, y0, y1 = int(cx) - r, int(cx) + r + 1, int(cy) - r, int(cy) + r + 1
        if beta is None:
            xs = np.arange(x0, x1)
            ys = np.arange(y0, y1)
            ex = 0.5 * (erf_array((xs + 0.5 - cx) / (sigma * 2 ** 0.5)) - erf_array((xs - 0.5 - cx) / (sigma * 2 ** 0.5)))
            ey = 0.5 * (erf_array((ys + 0.5 - cy) / (sigma * 2 ** 0.5)) - erf_array((ys - 0.5 - cy) / (sigma * 2 ** 0.5)))
            image[y0:y1, x0:x1] += flux * np.outer(ey, ex)
        else:
            alpha = fwhm / (2 * np.sqrt(2 ** (1 / beta) - 1))
            sub = (np.arange(8) + 0.5) / 8 - 0.5
            yy, xx = np.mgrid[y0:y1, x0:x1]
            acc = np.zeros(xx.shape)
            for dy in sub:
                for dx in sub:
                    r2 = (xx + dx - cx) ** 2 + (yy + dy - cy) ** 2
                    acc += (beta - 1) / (np.pi * alpha ** 2) * (1 + r2 / alpha ** 2) ** (-beta)
            image[y0:y1, x0:x1] += flux * acc / 64
    noisy = image + rng.normal(0, 1, image.shape) * np.sqrt(read ** 2 + image / gain)
    return np.clip(np.round(noisy), 0, 65535).astype(np.uint16)


def probe(path):
    """The probe's figures, and its stars taken into the medians: x, y, hfr, fwhm (0: not fitted)."""
    done = subprocess.run([PROBE, "--list", path], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{PROBE} {path}: {done.stderr}")
    figures = {k: float(v) for k, v in re.findall(r"^(\w+) (\S+)$", done.stdout, re.M)}
    stars = [(float(x), float(y), float(h), float(f)) for x, y, h, f in
             re.findall(r"^star (\S+) (\S+) flux \S+ snr \S+ hfr (\S+) fwhm (\S+) elongation \S+ used 1$", done.stdout, re.M)]
    return figures, np.array(stars).reshape(-1, 4)


def matched(ours, x, y, values, keep):
    """Pairs (ours, the peer's value) of our stars and the peer's kept objects within 1.5 pixels."""
    pairs = []
    for sx, sy, ov in ours:
        d = np.hypot(x - sx, y - sy)
        d[~keep] = np.inf
        k = int(np.argmin(d)) if len(d) else -1
        if k >= 0 and d[k] <= 1.5:
            pairs.append((ov, values[k]))
    return np.array(pairs).reshape(-1, 2)


def clean(snr, flags, peak, top):
    return (flags == 0) & (snr >= 30) & (peak < 0.9 * top)


def sextractor(path, folder, ours):
    config = subprocess.run([SEXTRACTOR, "-d"], capture_output=True, text=True).stdout
    with open(os.path.join(folder, "default.sex"), "w") as f:
        f.write(config)
    with open(os.path.join(folder, "stars.param"), "w") as f:
        f.write("\n".join(PARAMS) + "\n")
    share = "/usr/share/source-extractor"
    catalogue = os.path.join(folder, "stars.cat")
    done = subprocess.run([SEXTRACTOR, path, "-c", os.path.join(folder, "default.sex"), "-CATALOG_NAME", catalogue,
                           "-CATALOG_TYPE", "ASCII", "-PARAMETERS_NAME", os.path.join(folder, "stars.param"),
                           "-FILTER_NAME", os.path.join(share, "default.conv"), "-STARNNW_NAME",
                           os.path.join(share, "default.nnw"), "-VERBOSE_TYPE", "QUIET"],
                          capture_output=True, text=True, cwd=folder)
    if done.returncode != 0:
        raise RuntimeError(f"source-extractor {path}: {done.stderr}")
    rows = np.loadtxt(catalogue, ndmin=2)
    if rows.size == 0:
        return np.zeros((0, 2))
    cols = {p: rows[:, i] for i, p in enumerate(PARAMS)}
    top = float(fits.getdata(path).max())
    snr = cols["FLUX_AUTO"] / np.maximum(cols["FLUXERR_AUTO"], 1e-9)
    keep = clean(snr, cols["FLAGS"], cols["FLUX_MAX"], top) & (cols["FWHM_IMAGE"] > 0)
    # source-extractor counts pixels from 1.
    return matched(ours, cols["X_IMAGE"] - 1, cols["Y_IMAGE"] - 1, cols["FWHM_IMAGE"], keep)


def sep_hfr(path, ours):
    data = fits.getdata(path).astype(np.float64)
    data = np.ascontiguousarray(np.nan_to_num(data, nan=float(np.nanmedian(data))))
    background = sep.Background(data)
    sub = data - background
    objects = sep.extract(sub, 5.0, err=background.globalrms)
    if len(objects) == 0:
        return np.zeros((0, 2))
    rmax = np.maximum(6.0 * objects["a"], 4.0)
    flux, fluxerr, _ = sep.sum_circle(sub, objects["x"], objects["y"], rmax, err=background.globalrms)
    radius, flag = sep.flux_radius(sub, objects["x"], objects["y"], rmax, 0.5, subpix=5)
    snr = flux / np.maximum(fluxerr, 1e-9)
    keep = clean(snr, objects["flag"] | flag, objects["peak"] + background.globalback, data.max()) & (radius > 0)
    return matched(ours, objects["x"], objects["y"], radius, keep)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        frames = []
        for real in REAL:
            for name in sorted(os.listdir(real)):
                if name.endswith((".fits", ".fit")):
                    frames.append((name, os.path.join(real, name)))
        for name, data in (("generated gaussian 3 px", star_field("g", 3.0)),
                           ("generated gaussian 5 px", star_field("g", 5.0, sky=3000)),
                           ("generated moffat 3.0, 4 px", star_field("m", 4.0, beta=3.0)),
                           ("generated moffat 4.5, 2.5 px", star_field("m", 2.5, beta=4.5, sky=400))):
            path = os.path.join(folder, name.replace(" ", "_").replace(",", "") + ".fits")
            fits.PrimaryHDU(data).writeto(path)
            frames.append((name, path))
        compared = 0
        for name, path in frames:
            figures, stars = probe(path)
            fitted = stars[stars[:, 3] > 0]
            fwhm = sextractor(path, folder, [(x, y, f) for x, y, _, f in fitted])
            hfr = sep_hfr(path, [(x, y, h) for x, y, h, _ in stars])
            line = (f"{name:<46} stars {int(figures['stars']):>4} (FWHM, HFR of {len(fwhm)}, {len(hfr)} matched): "
                    f"FWHM {np.median(fwhm[:, 0]) if len(fwhm) else float('nan'):6.3f} "
                    f"source-extractor {np.median(fwhm[:, 1]) if len(fwhm) else float('nan'):6.3f}  "
                    f"HFR {np.median(hfr[:, 0]) if len(hfr) else float('nan'):6.3f} "
                    f"SEP {np.median(hfr[:, 1]) if len(hfr) else float('nan'):6.3f}")
            if len(fwhm) < 3 or len(hfr) < 3:
                print(line + "  too few stars matched: not compared")
                continue
            compared += 1
            ours_fwhm, their_fwhm = np.median(fwhm[:, 0]), np.median(fwhm[:, 1])
            ours_hfr, their_hfr = np.median(hfr[:, 0]), np.median(hfr[:, 1])
            ok = abs(ours_fwhm - their_fwhm) <= 0.15 * their_fwhm and abs(ours_hfr - their_hfr) <= 0.10 * their_hfr
            print(line + f"  {(ours_fwhm / their_fwhm - 1) * 100:+.1f} % / {(ours_hfr / their_hfr - 1) * 100:+.1f} %  "
                  + ("ok" if ok else "DIFFERS"))
            if not ok:
                failures.append(name)
        if compared < 4:
            failures.append(f"only {compared} frames compared")
    if failures:
        print("differ: " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
