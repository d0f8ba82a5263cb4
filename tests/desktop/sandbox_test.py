#!/usr/bin/env python3
"""Runs the installed thumbnailer the way GNOME's file manager does: gnome-desktop's own
test-desktop-thumbnail finds nebulo.thumbnailer through XDG_DATA_DIRS and runs it under
bubblewrap (/usr read-only, no display, no D-Bus, no fonts, no home folder, the input bound
read-only under /tmp, an output name without .png). The sandbox binds only /usr and a few
system folders, so the build is installed into a folder of its own under /usr/local, made with
a unique name and removed at the end; the test is skipped, saying why, when /usr/local cannot
take it.

usage: sandbox_test.py CMAKE BUILD_DIR NEBULO_SAMPLES
"""

import os
import re
import shutil
import signal
import sys
import tempfile

from desktop_support import SKIPPED, Checks, main_guard, read_png, rgb_rows, run, text

TOOL = "/usr/libexec/gnome-desktop-debug/test-desktop-thumbnail"
PARENT = "/usr/local"


def main():
    cmake, build, samples = sys.argv[1:4]
    # A test run that is stopped still removes its folder under /usr/local.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    t = Checks()
    if not t.check(os.access(TOOL, os.X_OK) and shutil.which("bwrap") is not None,
                   "gnome-desktop-3-tests' test-desktop-thumbnail and bubblewrap are installed (scripts/setup)"):
        return t.finish()
    try:
        prefix = tempfile.mkdtemp(prefix="nebulo-sandbox-test-", dir=PARENT)
    except OSError as error:
        print(f"skipped: {PARENT} cannot take a temporary installation ({error}); GNOME's sandbox sees only /usr")
        return SKIPPED
    try:
        os.chmod(prefix, 0o755)
        check_in_sandbox(t, cmake, build, samples, prefix)
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
    t.check(not os.path.exists(prefix), f"the temporary installation {prefix} is removed again")
    return t.finish()


def check_in_sandbox(t, cmake, build, samples, prefix):
    done = run([cmake, "--install", build, "--prefix", prefix])
    if not t.check(done.returncode == 0, f"cmake --install into {prefix}", text(done.stderr)):
        return
    with tempfile.TemporaryDirectory(prefix="nebulo-sandbox-test-") as tmp:
        frames = os.path.join(tmp, "frames")
        done = run([samples, frames])
        frame = os.path.join(frames, "m51_luminance.fit")
        if not t.check(done.returncode == 0 and os.path.isfile(frame), "nebulo-samples writes a frame", text(done.stderr)):
            return
        # Only our installation's thumbnailers (and the system's MIME database), no user's; the
        # folders GNOME keeps for the sandbox and its settings in the temporary folder, so that
        # nothing is left in the home folder. Inside the sandbox the thumbnailer is found on PATH.
        homes = {}
        for name in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
            homes[name] = os.path.join(tmp, name.lower())
            os.mkdir(homes[name])
        env = {**os.environ, **homes, "XDG_DATA_DIRS": os.path.join(prefix, "share") + ":/usr/share",
               "PATH": os.path.join(prefix, "bin") + ":" + os.environ.get("PATH", ""),
               "GSETTINGS_BACKEND": "memory", "G_MESSAGES_DEBUG": "all"}
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)

        # The same picture as the thumbnailer run directly at the size GNOME asks for.
        direct = os.path.join(tmp, "direct.png")
        done = run([os.path.join(prefix, "bin", "nebulo-thumbnailer"), "-s", "256", frame, direct])
        if not t.check(done.returncode == 0, "the installed thumbnailer runs directly", text(done.stderr)):
            return
        expected = read_png(direct)

        # .fit, .fits and .fts are all application/fits to the desktop.
        for extension in ("fit", "fits", "fts"):
            named = os.path.join(tmp, "frame." + extension)
            shutil.copyfile(frame, named)
            out = os.path.join(tmp, extension + ".png")
            done = run([TOOL, named, out], env=env)
            log = text(done.stdout + done.stderr)
            sandboxed = re.search(r"About to launch script: bwrap .* --unshare-all .* nebulo-thumbnailer -s 256 "
                                  rf"/tmp/gnome-desktop-file-to-thumbnail\.{extension} /tmp/gnome-desktop-thumbnailer\.png",
                                  log) is not None
            try:
                got = read_png(out)
            except (OSError, ValueError) as error:
                got = None
                log += f"\n(output: {error})"
            t.check(done.returncode == 0 and sandboxed and got is not None and got[:2] == (256, 192)
                    and rgb_rows(got) == rgb_rows(expected),
                    f"GNOME's sandbox runs nebulo-thumbnailer on a .{extension} frame: 256 x 192, the same pixels",
                    log[-2000:])

        # A file the viewer refuses gets no thumbnail in the sandbox either.
        refused = os.path.join(tmp, "notes.fits")
        with open(refused, "w") as f:
            f.write("not a frame\n")
        out = os.path.join(tmp, "refused.png")
        done = run([TOOL, refused, out], env=env)
        log = text(done.stdout + done.stderr)
        t.check(done.returncode != 0 and not os.path.exists(out) and "No FITS File" in log,
                "in the sandbox a file that is not FITS gets no thumbnail, and says why", log[-2000:])


if __name__ == "__main__":
    main_guard(main)
