#!/usr/bin/env bash
# Makes the seed files of fuzz/corpus/ that come from our own writers: a tiny archive created by
# custodex-batch and checked by custodex, whose package, records and checksum list become seeds.
# Run once by hand (the files are committed): fuzz/make_corpus.sh BUILD_DIR
# Hand-made seeds sit beside them and are kept.
set -euo pipefail
build=$(realpath "$1")
corpus=$(realpath "$(dirname "$0")")/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p src/docs/empty out dist/PROGRAM dist/TOOLS dist/LICENSES
printf 'hello\n' >src/docs/a.txt
printf 'second file\n' >'src/docs/b c.txt'
printf 'x' >dist/PROGRAM/CUSTODEX-Windows.exe
printf '#!/bin/sh\n' >dist/PROGRAM/CUSTODEX-Linux.run
printf 'licence\n' >dist/LICENSES/a.txt
CUSTODEX_PROGRAM_DIR=$work/dist "$build/custodex-batch" create --out out --medium dvd src/docs </dev/null >/dev/null 2>&1
archive=$(ls -d out/CUSTODEX_*)
"$build/custodex" --check-archive "$work/protocol.json" "$archive/predzapisova-referencia.json" "$archive/disk01" \
  >/dev/null 2>&1 || true
tar xf "$archive/disk01/ARCHIV/archive-000000001.tar" .custodex/package.json

mkdir -p "$corpus"/{tar_reader,tar_lenient,json_records,checksums,package_reader,legacy_checksum}
cp "$archive/disk01/ARCHIV/archive-000000001.tar" "$corpus/tar_reader/package.tar"
cp "$archive/disk01/ARCHIV/archive-000000001.tar" "$corpus/tar_lenient/package.tar"
cp "$archive/disk01/ARCHIV/archive-000000001.tar" "$corpus/package_reader/package.tar"
# json_records: the first byte chooses the record (its value modulo 6).
seed() {
  { printf "\\x$(printf %02x "$1")"; cat "$2"; } >"$corpus/json_records/$3"
}
seed 0 .custodex/package.json package.json
seed 1 "$archive/manifest.json" job.json
seed 2 "$archive/disk01/medium.json" medium.json
seed 3 "$archive/predzapisova-referencia.json" reference.json
seed 5 protocol.json protocol.json
# checksums: even first byte for SHA256SUMS.txt, odd for a mount table.
{ printf '\x00'; cat "$archive/disk01/SHA256SUMS.txt"; } >"$corpus/checksums/sums.txt"
# legacy_checksum: the side file as sha256sum writes it for the archive that fuzz/legacy_checksum.cpp
# places beside it.
printf 'archive bytes\n' >'zaloha 2024.tar.age'
sha256sum 'zaloha 2024.tar.age' >"$corpus/legacy_checksum/sha256sum.txt"
# zip_reader: a bundle made by tools/recovery_bundle.py, and Python zipfile archives written to a
# seekable file and to a stream (data descriptors), stored and deflated.
mkdir -p "$corpus/zip_reader" bundle/PROGRAM bundle/LICENSES
printf 'MZ windows' >bundle/PROGRAM/w.exe
printf '#!/bin/sh\necho launcher\n' >bundle/PROGRAM/l.run
printf 'licence text licence text licence text\n' >bundle/LICENSES/a.txt
python3 "$(dirname "$corpus")/../tools/recovery_bundle.py" "$corpus/zip_reader/bundle.zip" \
  PROGRAM/CUSTODEX-Windows.exe=bundle/PROGRAM/w.exe PROGRAM/CUSTODEX-Linux.run=bundle/PROGRAM/l.run \
  LICENSES=bundle/LICENSES
python3 - "$corpus/zip_reader" <<'PY'
import io, sys, zipfile
class Stream(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def write(self, b): self.data += b; return len(b)
for seekable in (True, False):
    for method, label in ((zipfile.ZIP_STORED, "stored"), (zipfile.ZIP_DEFLATED, "deflated")):
        out = io.BytesIO() if seekable else Stream()
        with zipfile.ZipFile(out, "w", compression=method) as z:
            z.writestr("TOOLS/", b"")
            for name, data in (("TOOLS/age.exe", b"MZ age" * 20), ("LICENSES/empty", b"")):
                with z.open(name, "w") as f:
                    f.write(data)
        data = out.getvalue() if seekable else bytes(out.data)
        open(f"{sys.argv[1]}/{label}-{'file' if seekable else 'stream'}.zip", "wb").write(data)
PY
