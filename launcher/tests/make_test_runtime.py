"""Builds the small runtime archive of the launcher's tests from this machine's own programs.

usage: make_test_runtime.py FAKE_PROGRAM OUTPUT.tar.gz

The program is a shell script, the interpreter and zenity are scripts that run the system's, and the
dynamic loader, gdk-pixbuf-query-loaders and the ICO image loader are copies of the system's files, so
the launcher's real steps run against real tools. Written in the plain ustar format, as the real
runtime is.
"""
import gzip
import io
import os
import sys
import tarfile

LOADER = "/lib64/ld-linux-x86-64.so.2"
QUERY_LOADERS = "/usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders"
ICO_LOADER = "/usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-ico.so"


def add_bytes(tar, name, data, mode):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = mode
    info.mtime = 0
    tar.addfile(info, io.BytesIO(data))


def add_folder(tar, name):
    info = tarfile.TarInfo(name)
    info.type = tarfile.DIRTYPE
    info.mode = 0o755
    info.mtime = 0
    tar.addfile(info)


def add_copy(tar, name, source):
    with open(os.path.realpath(source), "rb") as f:
        add_bytes(tar, name, f.read(), 0o755)


def main():
    fake_program, output = sys.argv[1], sys.argv[2]
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        add_folder(tar, "bin")
        with open(fake_program, "rb") as f:
            add_bytes(tar, "bin/custodex", f.read(), 0o755)
        # The system's interpreter, not one found on PATH: it has the GTK bindings.
        add_bytes(tar, "bin/python", b'#!/bin/sh\nexec /usr/bin/python3 "$@"\n', 0o755)
        add_bytes(tar, "bin/zenity", b'#!/bin/sh\nexec /usr/bin/zenity "$@"\n', 0o755)
        add_copy(tar, "lib/ld-linux-x86-64.so.2", LOADER)
        add_copy(tar, "usr/bin/gdk-pixbuf-query-loaders", QUERY_LOADERS)
        add_copy(tar, "usr/lib/pixbuf-loaders/libpixbufloader-ico.so", ICO_LOADER)
        add_bytes(tar, "runtime-files.json", b"[]\n", 0o644)
    temporary = output + ".part"
    with open(temporary, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0) as gz:
            gz.write(raw.getvalue())
    os.replace(temporary, output)


if __name__ == "__main__":
    main()
