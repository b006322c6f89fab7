#!/usr/bin/env python3
"""Makes the Debian package from a build folder and checks what a player's machine gets from
it: every file in its place and owned by root, the name and version the project gives, the
dependencies read from the linked libraries, and a desktop entry that validates and names a
program and an icon the package holds. The package stays in OUT for the installed-layout test.

    check_deb.py --build BUILD --out OUT --version VERSION
    check_deb.py --deb FILE --out OUT --version VERSION     checks a package made already
"""

import argparse
import configparser
import glob
import os
import shutil
import subprocess
import sys

SHARE = "./usr/share/quorinth"
REQUIRED = {
    "./usr/bin/quorinth": "-rwxr-xr-x",
    f"{SHARE}/Docs/ReadMe.txt": "-rw-r--r--",
    f"{SHARE}/Docs/Commands.txt": "-rw-r--r--",
    f"{SHARE}/Docs/Changelog.txt": "-rw-r--r--",
    f"{SHARE}/sounds/Misc/Prompt.ogg": "-rw-r--r--",
    f"{SHARE}/sounds/Misc/Cancel.ogg": "-rw-r--r--",
    "./usr/share/applications/quorinth.desktop": "-rw-r--r--",
    "./usr/share/icons/hicolor/scalable/apps/quorinth.svg": "-rw-r--r--",
    "./usr/share/icons/hicolor/48x48/apps/quorinth.png": "-rw-r--r--",
    "./usr/share/icons/hicolor/256x256/apps/quorinth.png": "-rw-r--r--",
    "./usr/share/man/man1/quorinth.1.gz": "-rw-r--r--",
}
# What the program links; dpkg-shlibdeps must have named each one's package.
LINKED = ["libwxgtk3.2-1", "libgtk-3-0", "libsdl2-mixer-2.0-0", "libssl3", "libcurl4",
          "libzip4", "libspeechd2", "libsecret-1-0", "libstdc++6", "libc6"]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True).stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build")
    parser.add_argument("--deb")
    parser.add_argument("--out", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    expected_name = f"quorinth_{args.version}_amd64.deb"

    if args.deb and os.path.abspath(args.deb).startswith(os.path.abspath(args.out) + os.sep):
        sys.exit("the package to check may not lie inside --out, which is made afresh")
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    if args.deb:
        deb = args.deb
        if os.path.basename(deb) != expected_name:
            sys.exit(f"expected {expected_name}, not {deb}")
    else:
        # gzip, not the release's xz: the same package, made in seconds from a large test build.
        made = subprocess.run(
            ["cpack", "--config", os.path.join(args.build, "CPackConfig.cmake"), "-G", "DEB",
             "-B", args.out, "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip"],
            capture_output=True, text=True)
        if made.returncode != 0:
            sys.exit(f"cpack failed:\n{made.stdout}\n{made.stderr}")
        debs = glob.glob(os.path.join(args.out, "*.deb"))
        if [os.path.basename(d) for d in debs] != [expected_name]:
            sys.exit(f"expected {expected_name}, cpack made {debs}")
        deb = debs[0]

    listing = {}
    for line in run("dpkg-deb", "--contents", deb).splitlines():
        mode, owner, _size, _day, _time, name = line.split(None, 5)
        listing[name.split(" -> ")[0]] = (mode, owner)
    print(f"{expected_name}: {len(listing)} entries")
    for name, mode in REQUIRED.items():
        check(name in listing, f"missing {name}")
        if name in listing:
            check(listing[name][0] == mode, f"{name} has mode {listing[name][0]}, not {mode}")
    for name, (mode, owner) in listing.items():
        check(owner == "root/root", f"{name} is owned by {owner}")
        check(name.startswith("./usr/"), f"{name} lies outside /usr")
        check(not (mode.startswith("d") and mode != "drwxr-xr-x"), f"{name} has mode {mode}")
    # Only the program lives in bin; the rest is data the program reads.
    check([n for n in listing if n.startswith("./usr/bin/") and n != "./usr/bin/"] ==
          ["./usr/bin/quorinth"], "./usr/bin holds more than the program")

    fields = {f: run("dpkg-deb", "--field", deb, f).strip()
              for f in ("Package", "Version", "Architecture", "Depends", "Section")}
    check(fields["Package"] == "quorinth", f"Package: {fields['Package']}")
    check(fields["Version"] == args.version, f"Version: {fields['Version']}")
    check(fields["Architecture"] == "amd64", f"Architecture: {fields['Architecture']}")
    depends = {d.strip().split(" ")[0] for d in fields["Depends"].split(",")}
    for package in LINKED + ["speech-dispatcher"]:
        check(package in depends, f"Depends lacks {package}: {fields['Depends']}")

    root = os.path.join(args.out, "root")
    run("dpkg-deb", "--extract", deb, root)
    entry = os.path.join(root, "usr/share/applications/quorinth.desktop")
    valid = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    # It answers 0 with hints too; any line it prints is a finding.
    check(valid.returncode == 0 and not valid.stdout.strip(),
          f"desktop-file-validate: {valid.stdout}{valid.stderr}")
    desktop = configparser.ConfigParser(interpolation=None)
    desktop.optionxform = str
    desktop.read(entry, encoding="utf-8")
    section = desktop["Desktop Entry"]
    check(os.access(os.path.join(root, "usr/bin", section["Exec"].split()[0]), os.X_OK),
          f"Exec={section['Exec']} is not the packaged program")
    check(os.path.exists(os.path.join(
        root, f"usr/share/icons/hicolor/scalable/apps/{section['Icon']}.svg")),
        f"Icon={section['Icon']} is not the packaged icon")
    with open(os.path.join(root, "usr/bin/quorinth"), "rb") as f:
        check(f.read(4) == b"\x7fELF", "the program is not an executable")

    for failure in failures:
        print("FAIL", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
