#!/usr/bin/env python3
"""Assembles the recovery bundle (recovery-assets/recovery.zip) that the distributable Windows
program carries: the programs, tools and licence texts every disc receives.

    recovery_bundle.py OUTPUT NAME=PATH...

NAME is the file's name in the bundle ("PROGRAM/CUSTODEX-Windows.exe"); when PATH is a folder, every
regular file below it is added as NAME/its relative path. The bundle is the same byte for byte for the
same files: members sorted by name, fixed times and attributes, deflated at level 9, no ZIP64. The
rules the program applies when it unpacks the bundle are checked here too, so that a bad bundle fails
the build rather than the user's first creation.
"""
import os
import stat
import sys
import zipfile

TOP_FOLDERS = ("PROGRAM/", "LICENSES/", "TOOLS/")
REQUIRED = ("PROGRAM/CUSTODEX-Windows.exe", "PROGRAM/CUSTODEX-Linux.run")
LIMIT = 1 << 30  # the declared sizes of all members together
FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def fail(message):
    sys.exit(f"recovery_bundle.py: {message}")


def members(arguments):
    """(name, path) of every file to add, from NAME=PATH arguments."""
    found = []
    for argument in arguments:
        name, sep, path = argument.partition("=")
        if not sep or not name or not path:
            fail(f"expected NAME=PATH, got {argument!r}")
        name = name.rstrip("/")
        info = os.lstat(path)
        if stat.S_ISDIR(info.st_mode):
            for folder, subfolders, files in os.walk(path):
                subfolders.sort()
                for file in sorted(files):
                    full = os.path.join(folder, file)
                    relative = os.path.relpath(full, path).replace(os.sep, "/")
                    found.append((f"{name}/{relative}", full))
        else:
            found.append((name, path))
    return found


def check(found):
    keys = set()
    total = 0
    for name, path in found:
        if not name.startswith(TOP_FOLDERS):
            fail(f"{name}: not below {', '.join(TOP_FOLDERS)}")
        parts = name.split("/")
        if any(p in ("", ".", "..") or "\\" in p for p in parts):
            fail(f"{name}: not a plain relative path")
        if name.casefold() in keys:
            fail(f"{name}: a second member of this name")
        keys.add(name.casefold())
        info = os.lstat(path)
        if not stat.S_ISREG(info.st_mode) or info.st_size == 0:
            fail(f"{path}: not a regular file with content")
        total += info.st_size
    if total > LIMIT:
        fail(f"the members hold {total} bytes, more than {LIMIT}")
    for required in REQUIRED:
        if required.casefold() not in keys:
            fail(f"{required} is missing")


def main():
    if len(sys.argv) < 3:
        fail("usage: recovery_bundle.py OUTPUT NAME=PATH...")
    output = sys.argv[1]
    found = sorted(members(sys.argv[2:]))
    check(found)
    partial = output + ".partial"
    with zipfile.ZipFile(partial, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9, allowZip64=False) as bundle:
        for name, path in found:
            entry = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3
            entry.external_attr = (stat.S_IFREG | 0o644) << 16
            with open(path, "rb") as source, bundle.open(entry, "w") as target:
                while block := source.read(1 << 20):
                    target.write(block)
    os.replace(partial, output)


if __name__ == "__main__":
    main()
