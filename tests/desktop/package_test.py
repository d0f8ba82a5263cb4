#!/usr/bin/env python3
"""Builds the Debian package from this build with CPack and checks it: lintian reports no error
and no warning, the control fields (section, maintainer, version, dependencies found by
dpkg-shlibdeps), its file list, stripped programs, and the programs run from a scratch root
that the package is unpacked into with dpkg -x.

usage: package_test.py CPACK BUILD_DIR VERSION NEBULO_SAMPLES
"""

import os
import re
import sys
import tempfile

from desktop_support import Checks, installed_files, main_guard, read_png, run, text


def main():
    cpack, build, version, samples = sys.argv[1:5]
    expected_files = sorted("usr/" + p for p in installed_files())
    t = Checks()
    arch = text(run(["dpkg", "--print-architecture"]).stdout)
    with tempfile.TemporaryDirectory(prefix="nebulo-package-test-") as tmp:
        dist = os.path.join(tmp, "dist")
        done = run([cpack, "--config", os.path.join(build, "CPackConfig.cmake"), "-B", dist])
        deb = os.path.join(dist, f"nebulo_{version}_{arch}.deb")
        if not t.check(done.returncode == 0 and os.path.isfile(deb), f"CPack builds nebulo_{version}_{arch}.deb",
                       text(done.stdout + done.stderr)[-2000:]):
            return t.finish()

        done = run(["lintian", "--allow-root", "--fail-on", "error,warning", deb])
        report = text(done.stdout + done.stderr)
        t.check(done.returncode == 0 and not re.search(r"^[EW]: ", report, re.MULTILINE),
                "lintian reports no error and no warning", report)

        fields = {}
        for name in ("Package", "Version", "Architecture", "Section", "Maintainer", "Depends", "Description"):
            fields[name] = text(run(["dpkg-deb", "-f", deb, name]).stdout)
        depends = [d.split()[0] for d in fields["Depends"].split(", ")]
        t.check(fields["Package"] == "nebulo" and fields["Version"] == version and fields["Architecture"] == arch
                and fields["Section"] == "science" and re.fullmatch(r"Nebulo developers <\S+@\S+>", fields["Maintainer"])
                and "\n" in fields["Description"],
                "the control fields: nebulo, its version and architecture, section science, the maintainer, "
                "a summary and a long description", str(fields))
        t.check(all(p in depends for p in ("libc6", "libstdc++6", "zlib1g", "libqt6widgets6")),
                "dpkg-shlibdeps gave the dependencies on the C and C++ libraries, zlib and Qt", fields["Depends"])
        t.check(any(p.startswith("libcfitsio") for p in depends),
                "the package of cfitsio, which the programs load at run time, is named", fields["Depends"])

        listing = run(["dpkg-deb", "-c", deb])
        files = sorted(line.split()[-1].removeprefix("./") for line in text(listing.stdout).splitlines()
                       if not line.startswith("d"))
        t.check(files == expected_files, "the package holds exactly the installed files",
                f"missing {sorted(set(expected_files) - set(files))}, unexpected {sorted(set(files) - set(expected_files))}")

        root = os.path.join(tmp, "root")
        done = run(["dpkg", "-x", deb, root])
        if not t.check(done.returncode == 0, "dpkg -x unpacks the package into a scratch root", text(done.stderr)):
            return t.finish()
        programs = ["usr/bin/nebulo", "usr/bin/nebulo-info", "usr/bin/nebulo-thumbnailer"]
        for program in programs:
            sections = text(run(["readelf", "-S", "-W", os.path.join(root, program)]).stdout)
            t.check(".text" in sections and ".symtab" not in sections and ".debug_info" not in sections,
                    f"{program} is stripped")

        frames = os.path.join(tmp, "frames")
        done = run([samples, frames])
        frame = os.path.join(frames, "m51_luminance.fit")
        if not t.check(done.returncode == 0 and os.path.isfile(frame), "nebulo-samples writes a frame", text(done.stderr)):
            return t.finish()
        out = os.path.join(tmp, "thumbnail")
        done = run([os.path.join(root, "usr/bin/nebulo-thumbnailer"), "-s", "256", frame, out])
        try:
            png = read_png(out)
        except (OSError, ValueError) as error:
            png = (None, None, 0, [], {"error": str(error)})
        t.check(done.returncode == 0 and png[:2] == (256, 192) and png[4].get("Thumb::Image::Width") == "765",
                "the unpacked nebulo-thumbnailer writes the 256 x 192 thumbnail of the 765 x 510 frame",
                f"exit {done.returncode}, {png[:2]}, {png[4]}, {text(done.stderr)}")
        out = os.path.join(tmp, "info.png")
        done = run([os.path.join(root, "usr/bin/nebulo-info"), "--png", out, frame])
        t.check(done.returncode == 0 and os.path.isfile(out) and read_png(out)[:2] == (344, 258),
                "the unpacked nebulo-info writes the 344 x 258 picture as PNG", text(done.stderr))
    return t.finish()


if __name__ == "__main__":
    main_guard(main)
