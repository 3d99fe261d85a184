"""The distribution folder build/dist: the age tool for Linux and the runtime the launcher carries.

    CUSTODEX_BUILD_DIR=build python3 launcher/runtime/dist_test.py
"""

import hashlib
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests/screen"))
from display import VirtualDisplay  # noqa: E402  (the screen tests' private X server)
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests/launcher"))
from terminal import run_on_terminal  # noqa: E402

BUILD = Path(os.environ.get("CUSTODEX_BUILD_DIR", Path(__file__).resolve().parents[2] / "build")).resolve()
DIST = BUILD / "dist"
ARCHIVE = BUILD / "launcher/runtime.tar.gz"
WEBKIT_STANDIN = BUILD / "launcher/standin/libwebkit2gtk-4.1.so.0"
# The Debian source of WebKitGTK and JavaScriptCore: none of its packages may reach the runtime.
WEBKIT_SOURCE = "webkit2gtk"
PASSWORD = "tajné heslo pre age 7"
TIMEOUT = 300.0

# What the launcher and the program take from the runtime, by path inside it.
RUNTIME_PATHS = [
    "bin/custodex", "bin/python", "bin/zenity", "lib/ld-linux-x86-64.so.2", "lib/libc.so.6",
    "lib/libgtk-3.so.0", "lib/libX11.so.6", "lib/libwayland-client.so.0",
    "usr/bin/custodex", "usr/bin/python3.11", "usr/bin/zenity", "usr/bin/gdk-pixbuf-query-loaders",
    "usr/lib/pixbuf-loaders/libpixbufloader-ico.so", "usr/lib/pixbuf-loaders/libpixbufloader-svg.so",
    "usr/lib/python3.11/os.py", "usr/lib/python3.11/encodings/utf_8.py",
    "usr/lib/python3/dist-packages/gi/__init__.py", "usr/lib/python3/dist-packages/cairo/__init__.py",
    "usr/share/glib-2.0/schemas/gschemas.compiled",
    "usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "usr/share/icons/Adwaita/index.theme", "runtime-files.json", "runtime-packages.json",
] + [f"usr/lib/girepository-1.0/{namespace}.typelib" for namespace in (
    "GLib-2.0", "GObject-2.0", "Gio-2.0", "GModule-2.0", "Gdk-3.0", "GdkX11-3.0", "GdkPixbuf-2.0", "Gtk-3.0",
    "Atk-1.0", "Pango-1.0", "PangoCairo-1.0", "PangoFT2-1.0", "HarfBuzz-0.0", "cairo-1.0", "xlib-2.0")]

PT_DYNAMIC, PT_INTERP = 2, 3


def program_header_types(path):
    """The types of an x86-64 ELF executable's program headers."""
    with open(path, "rb") as f:
        header = f.read(64)
        if header[:5] != b"\x7fELF\x02":
            raise AssertionError(f"{path} is not a 64-bit ELF file")
        table, = struct.unpack_from("<Q", header, 32)
        entry_size, count = struct.unpack_from("<HH", header, 54)
        types = []
        for i in range(count):
            f.seek(table + i * entry_size)
            types.append(struct.unpack("<I", f.read(4))[0])
        return types


def sha256_of(data):
    return hashlib.sha256(data).hexdigest()


class AgeToolTest(unittest.TestCase):
    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="custodex-dist-test-", dir=BUILD))

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def test_is_one_static_executable(self):
        types = program_header_types(DIST / "TOOLS/age-linux")
        self.assertNotIn(PT_INTERP, types, "age-linux asks for a dynamic loader")
        self.assertNotIn(PT_DYNAMIC, types, "age-linux links shared libraries")

    def test_decrypts_a_private_package_of_the_program(self):
        sources = self.scratch / "zdroje"
        (sources / "podpriečinok").mkdir(parents=True)
        contents = {"list.txt": "Obsah, ktorý musí prežiť desaťročia.\n".encode(),
                    "podpriečinok/dáta.bin": os.urandom(700_000), "prázdny": b""}
        for name, data in contents.items():
            (sources / name).write_bytes(data)
        # The creation wants both portable programs; the Windows one is not built on Linux.
        programs = self.scratch / "programs"
        shutil.copytree(DIST, programs)
        (programs / "PROGRAM/CUSTODEX-Windows.exe").write_bytes(b"MZ stand-in for the Windows program\n")
        out = self.scratch / "vystup"
        out.mkdir()
        created = subprocess.run(
            [str(BUILD / "custodex-batch"), "create", "--out", str(out), "--medium", "dvd", "--private",
             "--approve-names", str(sources)],
            env=dict(os.environ, CUSTODEX_PROGRAM_DIR=str(programs), LC_ALL="C.UTF-8"),
            input=PASSWORD + "\n", capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(created.returncode, 0, created.stderr)
        packages = sorted(out.glob("*/*/ARCHIV/*.tar.age"))
        self.assertEqual(len(packages), 1, created.stdout)
        # The disc's own copy of the tool, as someone restoring without the program would use it.
        disc_tool = packages[0].parents[1] / "TOOLS/age-linux"
        self.assertEqual(disc_tool.read_bytes(), (DIST / "TOOLS/age-linux").read_bytes())

        decrypted = self.scratch / "rozsifrovany.tar"
        status, output = run_on_terminal([str(disc_tool), "-d", "-o", str(decrypted), str(packages[0])], PASSWORD, TIMEOUT)
        self.assertEqual(status, 0, output)
        found = {}
        with tarfile.open(decrypted) as tar:
            for member in tar:
                if member.isfile() and not member.name.startswith(".custodex/"):
                    found[member.name] = tar.extractfile(member).read()
        self.assertEqual({name: sha256_of(data) for name, data in found.items()},
                         {f"zdroje/{name}": sha256_of(data) for name, data in contents.items()})

    def test_refuses_a_wrong_passphrase(self):
        # The same tool must not hand out anything for a wrong passphrase: a damaged build that
        # skipped authentication would still "decrypt" the good case above.
        sample = self.scratch / "vzorka.txt"
        sample.write_text("vzorka\n", encoding="utf-8")
        encrypted = self.scratch / "vzorka.age"
        status, output = run_on_terminal([str(DIST / "TOOLS/age-linux"), "-p", "-o", str(encrypted), str(sample)],
                                         PASSWORD, TIMEOUT)
        self.assertEqual(status, 0, output)
        status, output = run_on_terminal([str(DIST / "TOOLS/age-linux"), "-d", "-o", str(self.scratch / "x"),
                                          str(encrypted)], "iné heslo", TIMEOUT)
        self.assertNotEqual(status, 0, output)
        self.assertIn("incorrect passphrase", output)


class RuntimeArchiveTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.members, cls.contents = [], {}
        wanted = {"runtime-files.json", "runtime-packages.json"}
        cls.digests = {}
        with tarfile.open(ARCHIVE, "r|gz") as tar:  # reading to the end checks the gzip trailer
            for member in tar:
                cls.members.append(member)
                if member.isfile():
                    data = tar.extractfile(member).read()
                    cls.digests[member.name] = (len(data), sha256_of(data))
                    if member.name in wanted:
                        cls.contents[member.name] = data
        cls.names = [m.name for m in cls.members]

    def test_holds_every_path_the_launcher_relies_on(self):
        files = {m.name for m in self.members if m.isfile()}
        self.assertEqual([p for p in RUNTIME_PATHS if p not in files], [])

    def test_entries_are_plain_sorted_folders_and_files(self):
        self.assertEqual(self.names, sorted(self.names))
        self.assertEqual(len(self.names), len(set(self.names)))
        for member in self.members:
            with self.subTest(member.name):
                self.assertTrue(member.isfile() or member.isdir())
                self.assertFalse(member.name.startswith("/") or ".." in member.name.split("/"))
                self.assertEqual((member.uid, member.gid, member.uname, member.gname), (0, 0, "", ""))
                self.assertIn(member.mode, (0o755, 0o644))
        executables = {m.name for m in self.members if m.isfile() and m.mode == 0o755}
        self.assertTrue({"bin/python", "usr/bin/python3.11", "lib/libc.so.6"} <= executables)

    def test_indexes_describe_every_file_and_its_package(self):
        listing = json.loads(self.contents["runtime-files.json"])
        packages = json.loads(self.contents["runtime-packages.json"])
        described = {entry["path"]: (entry["size"], entry["sha256"]) for entry in listing}
        actual = {name: digest for name, digest in self.digests.items()
                  if name not in ("runtime-files.json", "runtime-packages.json")}
        self.assertEqual(described, actual)
        names = {p["name"] for p in packages}
        self.assertTrue(all(set(p) == {"name", "version", "source", "source_version"} for p in packages))
        self.assertEqual({e["package"] for e in listing} - names, {"custodex"})
        self.assertEqual({n for n in actual if n.startswith("LICENSES/")}, {f"LICENSES/{n}.txt" for n in names})
        self.assertEqual((DIST / "LICENSES/runtime-files.json").read_bytes(), self.contents["runtime-files.json"])

    def test_carries_our_webkit_stand_in_and_no_real_webkit(self):
        listing = json.loads(self.contents["runtime-files.json"])
        packages = json.loads(self.contents["runtime-packages.json"])
        self.assertEqual([p["name"] for p in packages if p["source"] == WEBKIT_SOURCE], [])
        webkit_like = {entry["path"]: entry["package"] for entry in listing
                       if re.match(r"lib(webkit|javascriptcore)", Path(entry["path"]).name, re.IGNORECASE)}
        self.assertEqual(webkit_like, {"lib/libwebkit2gtk-4.1.so.0": "custodex"})
        built = WEBKIT_STANDIN.read_bytes()
        self.assertEqual(self.digests["lib/libwebkit2gtk-4.1.so.0"], (len(built), sha256_of(built)))

    def test_entry_points_start_the_runtime_interpreter_with_its_bindings(self):
        with tempfile.TemporaryDirectory(prefix="custodex-runtime-test-", dir=BUILD) as scratch:
            runtime = Path(scratch) / "runtime"
            with tarfile.open(ARCHIVE, "r|gz") as tar:
                tar.extractall(runtime, filter="data")
            # A copy outside the runtime finds it only through CUSTODEX_RUNTIME.
            outside = Path(scratch) / "elsewhere/python"
            outside.parent.mkdir()
            shutil.copyfile(runtime / "bin/python", outside)
            outside.chmod(0o755)
            unknown = runtime / "bin/unknown"
            shutil.copyfile(runtime / "bin/python", unknown)
            unknown.chmod(0o755)

            probe = ("import os, sys; sys.path.insert(0, os.environ['CUSTODEX_PYTHON_SITE']); import gi, cairo; "
                     "gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, GdkPixbuf, Pango; "
                     "print(sys.prefix, Gtk.get_major_version(), GdkPixbuf.__name__, sep='|')")
            environment = {"CUSTODEX_PYTHON_SITE": f"{runtime}/usr/lib/python3/dist-packages",
                           "GI_TYPELIB_PATH": f"{runtime}/usr/lib/girepository-1.0", "LC_ALL": "C.UTF-8"}
            for program, settings in ((runtime / "bin/python", {}), (outside, {"CUSTODEX_RUNTIME": str(runtime)})):
                with self.subTest(program=str(program)):
                    result = subprocess.run([str(program), "-I", "-c", probe], env={**environment, **settings},
                                            capture_output=True, text=True, timeout=120)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout.strip(), f"{runtime}/usr|3|gi.repository.GdkPixbuf")
            result = subprocess.run([str(unknown)], capture_output=True, text=True, timeout=60)
            self.assertEqual(result.returncode, 127)
            self.assertIn("unknown name", result.stderr)


class RuntimeZenityTest(unittest.TestCase):
    """zenity as the runtime carries it, with the WebKit stand-in in place of the real library."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="custodex-zenity-test-", dir=BUILD))
        cls.runtime = cls.scratch / "runtime"
        with tarfile.open(ARCHIVE, "r|gz") as tar:
            tar.extractall(cls.runtime, filter="data")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def dynamic_symbols(self, path, which):
        listed = subprocess.run(["nm", "-D", which, str(path)], capture_output=True, text=True, timeout=60,
                                check=True)
        return {line.split()[-1] for line in listed.stdout.splitlines() if line.strip()}

    def test_starts_with_every_symbol_bound(self):
        # LD_BIND_NOW binds every function of every library at start: a symbol the stand-in lacks
        # ends the start with a lookup error instead of waiting for the dialog that uses it.
        packages = json.loads((self.runtime / "runtime-packages.json").read_text(encoding="utf-8"))
        version = next(p["version"] for p in packages if p["name"] == "zenity")
        with VirtualDisplay() as display:
            env = {"DISPLAY": display.display, "HOME": str(self.scratch), "LC_ALL": "C.UTF-8", "LD_BIND_NOW": "1"}
            result = subprocess.run([str(self.runtime / "bin/zenity"), "--version"], env=env,
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), version.split("-")[0])

    def test_stand_in_aborts_in_every_function_zenity_takes_from_it(self):
        standin = self.runtime / "lib/libwebkit2gtk-4.1.so.0"
        wanted = sorted(n for n in self.dynamic_symbols(self.runtime / "usr/bin/zenity", "--undefined-only")
                        if n.startswith("webkit_"))
        self.assertTrue(wanted, "zenity takes nothing from WebKit: the stand-in is no longer needed")
        self.assertEqual(set(wanted) - self.dynamic_symbols(standin, "--defined-only"), set())
        for name in wanted:
            with self.subTest(name):
                call = f"import ctypes, sys; ctypes.CDLL(sys.argv[1]).{name}()"
                result = subprocess.run([sys.executable, "-c", call, str(standin)], capture_output=True, text=True,
                                        timeout=60)
                self.assertEqual(result.returncode, -signal.SIGABRT, result.stderr)
                self.assertIn(f"carries no HTML view ({name} called)", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
