#!/usr/bin/env python3
"""Builds the runtime that the portable Linux launcher carries, from this machine's Debian 12 packages.

Two steps, so that a changed program does not repeat the slow part:

  tree  collects the system part (interpreter, GTK bindings, zenity, every shared library they load,
        type libraries, image loaders, fonts, icons, schemas, Slovak translations, licences) into a
        folder, checks that every ELF in it finds all its libraries inside it and that every
        program's symbols bind, and writes an index of the files and the packages they came from.
        Reruns only when this script or the WebKit stand-in changes.
  pack  adds the program and the entry points to that folder's content and writes the gzip TAR
        the launcher embeds, plus the licence texts and indexes of the distribution folder.

zenity's WebKitGTK is not collected: zenity needs it for its HTML view alone, which the program never
opens, and with what only it pulls in (JavaScriptCore, GStreamer, ...) it would be more than half
of the runtime. Our own stand-in of the same soname takes its place; it aborts if ever called.

The archive is plain USTAR holding only folders and regular files: the launcher unpacks nothing
else. A library reached through a link is stored as a file under the name it is loaded by.
"""

import argparse
import fnmatch
import functools
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zlib
from pathlib import Path

MULTIARCH = "/usr/lib/x86_64-linux-gnu"
LOADER_NAME = "ld-linux-x86-64.so.2"
FIXED_MTIME = 946684800  # 2000-01-01: the archive's bytes depend on its content only
BLOCK = 1 << 20
# Tools run with a fixed locale and search path, whatever the build's environment holds.
TOOL_ENV = {"LC_ALL": "C", "PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}

# Python packages of the runtime: the interpreter and its standard library, the GObject bindings with
# their cairo support. Parts of the standard library that a GTK program never imports stay out.
STDLIB_PACKAGES = ["python3.11-minimal", "libpython3.11-minimal", "libpython3.11-stdlib"]
STDLIB_LEFT_OUT = ["test", "tests", "idle_test", "idlelib", "tkinter", "turtledemo", "ensurepip", "lib2to3",
                   "pydoc_data", "distutils", "venv", "__phello__", "turtle.py", "config-3.11-x86_64-linux-gnu",
                   "_test*.so", "xxlimited*.so", "_xxtestfuzz*.so"]
BINDING_PACKAGES = ["python3-gi", "python3-gi-cairo", "python3-cairo"]

# Namespaces the presentation script and the launcher's probe use; their dependencies follow.
ROOT_NAMESPACES = ["Gtk-3.0", "Gdk-3.0", "GdkX11-3.0", "GdkPixbuf-2.0", "Atk-1.0", "Pango-1.0",
                   "PangoCairo-1.0", "PangoFT2-1.0", "HarfBuzz-0.0", "cairo-1.0", "xlib-2.0",
                   "GLib-2.0", "GObject-2.0", "Gio-2.0", "GModule-2.0"]

PIXBUF_LOADERS = ["libpixbufloader-ico.so", "libpixbufloader-svg.so"]

FONTS = ["LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSerif-Regular.ttf"]

# The compiled MIME database files that GIO reads (the per-type XML sources are not needed).
MIME_FILES = ["mime.cache", "globs", "globs2", "magic", "aliases", "subclasses", "types", "icons",
              "generic-icons", "treemagic", "XMLnamespaces", "version"]

SCHEMA_PACKAGES = ["libgtk-3-common", "gsettings-desktop-schemas"]

# Libraries loaded by name at run time rather than through DT_NEEDED: the C library's unwinder for
# thread cancellation, besides the type libraries' own (read from the typelibs).
DLOPENED = ["libgcc_s.so.1"]

# Paths the launcher relies on; the assembly fails without any of them.
REQUIRED_PATHS = [
    "bin/custodex", "bin/python", "bin/zenity", "lib/" + LOADER_NAME,
    "usr/bin/custodex", "usr/bin/python3.11", "usr/bin/zenity", "usr/bin/gdk-pixbuf-query-loaders",
    "usr/lib/pixbuf-loaders/libpixbufloader-ico.so", "usr/lib/pixbuf-loaders/libpixbufloader-svg.so",
    "usr/lib/python3.11/os.py", "usr/lib/python3/dist-packages/gi/__init__.py",
    "usr/lib/python3/dist-packages/cairo/__init__.py",
    "usr/share/glib-2.0/schemas/gschemas.compiled",
    "usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "usr/share/icons/Adwaita/index.theme", "usr/share/icons/hicolor/index.theme",
    "runtime-files.json", "runtime-packages.json",
] + [f"usr/lib/girepository-1.0/{ns}.typelib" for ns in ROOT_NAMESPACES]

OUR_PACKAGE = "custodex"

# zenity's WebKit, replaced by our own file of that soname; the real one and what only it needs stay out.
WEBKIT_SONAME = "libwebkit2gtk-4.1.so.0"


class AssemblyError(Exception):
    pass


def run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssemblyError(f"{' '.join(map(str, argv))}: {result.stderr.strip() or result.returncode}")
    return result.stdout


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while block := f.read(BLOCK):
            digest.update(block)
    return digest.hexdigest()


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


# ---- Debian's package database --------------------------------------------------------------------

def path_variants(path):
    """The names dpkg may know a file by: with a merged /usr, /lib and /usr/lib are one folder."""
    names = [path, os.path.realpath(path)]
    for name in list(names):
        for short in ("/lib/", "/lib64/", "/bin/", "/sbin/"):
            if name.startswith(short):
                names.append("/usr" + name)
            if name.startswith("/usr" + short):
                names.append(name[len("/usr"):])
    return names


class PackageDatabase:
    """Which installed package owns which file, and the packages' versions and sources."""

    def __init__(self):
        self.owner = {}
        self.files = {}
        for listing in Path("/var/lib/dpkg/info").glob("*.list"):
            package = listing.stem.split(":")[0]
            names = listing.read_text(encoding="utf-8", errors="surrogateescape").splitlines()
            self.files[package] = names
            for name in names:
                self.owner.setdefault(name, package)
        self.versions = {}
        query = run(["dpkg-query", "-W", "-f", "${binary:Package}\t${Version}\t${source:Package}\t"
                     "${source:Version}\t${db:Status-Abbrev}\n"])
        for line in query.splitlines():
            name, version, source, source_version, status = line.split("\t")
            if status.strip() == "ii":
                self.versions[name.split(":")[0]] = {"name": name.split(":")[0], "version": version,
                                                     "source": source, "source_version": source_version}

    def package_of(self, path):
        for name in path_variants(str(path)):
            if name in self.owner:
                return self.owner[name]
        raise AssemblyError(f"no installed package owns {path}")

    def regular_files(self, package, under):
        """The package's regular files below the folder under (links followed, folders left out)."""
        if package not in self.files:
            raise AssemblyError(f"package {package} is not installed")
        prefix = under.rstrip("/") + "/"
        return sorted(name for name in self.files[package]
                      if name.startswith(prefix) and os.path.isfile(name))


# ---- ELF libraries --------------------------------------------------------------------------------

@functools.cache
def needed_libraries(elf):
    """(name, path) of every library elf loads, directly or not, as this machine's loader finds them."""
    result = subprocess.run(["ldd", str(elf)], capture_output=True, text=True, env=TOOL_ENV)
    output = result.stdout + result.stderr
    if "not a dynamic executable" in output or "statically linked" in output:
        return []
    if result.returncode != 0:
        raise AssemblyError(f"ldd {elf}: {output.strip()}")
    found = []
    for line in output.splitlines():
        words = line.split()
        if not words or words[0].startswith("linux-vdso"):
            continue
        if "=>" in words:
            if words[2] == "not" or "not found" in line:
                raise AssemblyError(f"{elf} needs {words[0]}, which this machine lacks")
            found.append((words[0], words[2]))
        elif words[0].startswith("/") and os.path.basename(words[0]) == LOADER_NAME:
            found.append((LOADER_NAME, words[0]))
    return found


@functools.cache
def direct_needs(elf):
    """The library names elf's own dynamic section asks for (DT_NEEDED), in order."""
    names = []
    for line in run(["readelf", "--dynamic", "--wide", str(elf)], env=TOOL_ENV).splitlines():
        if "(NEEDED)" in line and "[" in line:
            names.append(line[line.index("[") + 1:line.rindex("]")])
    return names


@functools.cache
def loader_cache():
    return run(["ldconfig", "-p"], env=TOOL_ENV).splitlines()


def library_by_name(name):
    """The path this machine's loader cache gives for a library name (dlopen's view)."""
    for line in loader_cache():
        words = line.split()
        if words and words[0] == name and "x86-64" in line and "=>" in words:
            return words[-1]
    raise AssemblyError(f"library {name} is not installed")


def is_program(path):
    """An ELF executable that asks for a loader (PT_INTERP), as opposed to a library or module."""
    with open(path, "rb") as f:
        header = f.read(64)
        if header[:5] != b"\x7fELF\x02":
            return False
        table, = struct.unpack_from("<Q", header, 32)
        entry_size, count = struct.unpack_from("<HH", header, 54)
        for i in range(count):
            f.seek(table + i * entry_size)
            if struct.unpack("<I", f.read(4))[0] == 3:  # PT_INTERP
                return True
    return False


def check_self_contained(root, elves, extra_library_dirs=()):
    """Every ELF must find every library it needs in the runtime's own lib/ (or the given folders).

    A program's symbols must also bind there, all of them at once as LD_BIND_NOW does, since a
    replaced library that lacks one would otherwise show only when the program is started. Modules
    (Python extensions, image loaders) are left out of that: they take symbols from their host."""
    root = Path(root)
    loader = root / "lib" / LOADER_NAME
    folders = [str(root / "lib")] + [str(d) for d in extra_library_dirs]
    problems = []
    for elf in elves:
        if Path(elf).name == LOADER_NAME:
            continue
        if is_program(elf):
            # ldd -r's way: --list stops before relocation, the tracing variable goes through it.
            argv = [str(loader), "--library-path", ":".join(folders), str(elf)]
            environment = {**TOOL_ENV, "LD_TRACE_LOADED_OBJECTS": "1", "LD_WARN": "yes", "LD_BIND_NOW": "yes"}
        else:
            argv = [str(loader), "--library-path", ":".join(folders), "--list", str(elf)]
            environment = TOOL_ENV
        result = subprocess.run(argv, capture_output=True, text=True, env=environment)
        unbound = [line.strip() for line in result.stderr.splitlines() if "undefined symbol" in line]
        if unbound:
            problems += [f"{elf}: {line}" for line in unbound]
            continue
        if result.returncode != 0:
            problems.append(f"{elf}: {(result.stdout + result.stderr).strip()}")
            continue
        if result.stdout.strip() == "statically linked":  # a shared object that needs no library
            continue
        for line in result.stdout.splitlines():
            words = line.split()
            if not words or words[0].startswith("linux-vdso"):
                continue
            path = words[2] if "=>" in words else words[0]
            if not any(os.path.realpath(path).startswith(os.path.realpath(f) + "/") for f in folders):
                problems.append(f"{elf}: {line.strip()}")
    if problems:
        raise AssemblyError("the runtime is not self-contained:\n  " + "\n  ".join(problems))


# ---- type libraries -------------------------------------------------------------------------------

def typelib_strings(path):
    """(dependencies, shared libraries) named in a typelib's header."""
    data = Path(path).read_bytes()
    if not data.startswith(b"GOBJ\nMETADATA\r\n\x1a"):
        raise AssemblyError(f"{path} is not a type library")
    dependencies, = struct.unpack_from("<I", data, 36)
    shared_library, = struct.unpack_from("<I", data, 52)

    def text(offset):
        return data[offset:data.index(b"\0", offset)].decode() if offset else ""

    return ([d for d in text(dependencies).split("|") if d],
            [s for s in text(shared_library).split(",") if s])


def typelib_closure(roots):
    folder = Path(MULTIARCH) / "girepository-1.0"
    namespaces, libraries, pending = [], [], list(roots)
    while pending:
        namespace = pending.pop()
        if namespace in namespaces:
            continue
        path = folder / f"{namespace}.typelib"
        if not path.is_file():
            raise AssemblyError(f"type library {path} is not installed")
        namespaces.append(namespace)
        dependencies, shared = typelib_strings(path)
        pending += dependencies
        libraries += [s for s in shared if s not in libraries]
    return sorted(namespaces), libraries


# ---- the system part ------------------------------------------------------------------------------

class Tree:
    """The runtime's files by their path in the runtime: where each comes from and its package."""

    def __init__(self, database, replaced=None):
        self.database = database
        self.files = {}  # runtime path -> (source path, package)
        self.contributors = set()  # packages whose data went into a generated file
        self.replaced = dict(replaced or {})  # library name -> our own file that stands in for it

    def add(self, runtime_path, source, package=None):
        source = str(source)
        if not os.path.isfile(source):
            raise AssemblyError(f"{source} is missing")
        package = package or self.database.package_of(source)
        earlier = self.files.get(runtime_path)
        if earlier and os.path.realpath(earlier[0]) != os.path.realpath(source):
            raise AssemblyError(f"{runtime_path} would come from both {earlier[0]} and {source}")
        self.files[runtime_path] = (source, package)

    def add_package_folder(self, package, system_folder, runtime_folder, left_out=()):
        for source in self.database.regular_files(package, system_folder):
            relative = source[len(system_folder.rstrip("/")) + 1:]
            parts = relative.split("/")
            if "__pycache__" in parts or any(fnmatch.fnmatch(part, p) for part in parts for p in left_out):
                continue
            self.add(f"{runtime_folder}/{relative}", source, package)

    def add_library(self, name, source):
        self.add(f"lib/{name}", source)

    def add_closure(self, elf):
        found = needed_libraries(elf)
        if not any(name in self.replaced for name, _ in found):
            for name, source in found:
                self.add_library(name, source)
            return
        # A replaced library somewhere below: follow the direct needs one by one, so that what only
        # the real library pulls in stays out, while whatever else needs it keeps it.
        paths = dict(found)
        if LOADER_NAME in paths:
            self.add_library(LOADER_NAME, paths[LOADER_NAME])
        for name in direct_needs(elf):
            if name in self.replaced:
                self.add(f"lib/{name}", self.replaced[name], OUR_PACKAGE)
                self.add_closure(self.replaced[name])
            else:
                self.add_library(name, paths[name])
                self.add_closure(paths[name])

    def packages(self):
        owners = {package for _, package in self.files.values() if package != OUR_PACKAGE}
        return sorted(owners | self.contributors)


def collect_system_part(database, schemas_folder, replaced):
    tree = Tree(database, replaced)
    tree.add("usr/bin/python3.11", "/usr/bin/python3.11")
    for package in STDLIB_PACKAGES:
        if package != "python3.11-minimal":
            tree.add_package_folder(package, "/usr/lib/python3.11", "usr/lib/python3.11", STDLIB_LEFT_OUT)
    for package in BINDING_PACKAGES:
        tree.add_package_folder(package, "/usr/lib/python3/dist-packages", "usr/lib/python3/dist-packages",
                                ["*.egg-info", "*.dist-info"])

    namespaces, typelib_libraries = typelib_closure(ROOT_NAMESPACES)
    for namespace in namespaces:
        tree.add(f"usr/lib/girepository-1.0/{namespace}.typelib",
                 f"{MULTIARCH}/girepository-1.0/{namespace}.typelib")

    tree.add("usr/bin/gdk-pixbuf-query-loaders", f"{MULTIARCH}/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders")
    for loader in PIXBUF_LOADERS:
        tree.add(f"usr/lib/pixbuf-loaders/{loader}", f"{MULTIARCH}/gdk-pixbuf-2.0/2.10.0/loaders/{loader}")

    tree.add("usr/bin/zenity", "/usr/bin/zenity")
    tree.add_package_folder("zenity-common", "/usr/share/zenity", "usr/share/zenity")

    for font in FONTS:
        tree.add(f"usr/share/fonts/truetype/liberation2/{font}", f"/usr/share/fonts/truetype/liberation2/{font}")
    # X cursors are looked up in the machine's icon folders, never in ours: the theme's cursors stay out.
    tree.add_package_folder("adwaita-icon-theme", "/usr/share/icons/Adwaita", "usr/share/icons/Adwaita",
                            ["cursors", "cursor.theme"])
    tree.add("usr/share/icons/Adwaita/icon-theme.cache", "/usr/share/icons/Adwaita/icon-theme.cache",
             "adwaita-icon-theme")
    tree.add("usr/share/icons/hicolor/index.theme", "/usr/share/icons/hicolor/index.theme")
    for name in MIME_FILES:
        if os.path.isfile(f"/usr/share/mime/{name}"):  # generated on installation, owned by no list
            tree.add(f"usr/share/mime/{name}", f"/usr/share/mime/{name}", "shared-mime-info")

    tree.contributors.update(compile_schemas(database, schemas_folder))
    tree.add("usr/share/glib-2.0/schemas/gschemas.compiled", schemas_folder / "gschemas.compiled",
             "libgtk-3-common")

    # Libraries: what every ELF needs, and what the type libraries name for loading by name.
    for library in DLOPENED + typelib_libraries:
        source = library_by_name(library)
        tree.add_library(library, source)
        tree.add_closure(source)
    for runtime_path, (source, _) in list(tree.files.items()):
        if not runtime_path.startswith("lib/") and is_elf(source):
            tree.add_closure(source)

    add_slovak_translations(tree)
    add_utf8_locale(tree)
    return tree


def compile_schemas(database, target):
    """Compiles the schemas of the installed SCHEMA_PACKAGES into target; returns those packages."""
    used = []
    with tempfile.TemporaryDirectory() as sources:
        for package in SCHEMA_PACKAGES:
            if package not in database.files:
                continue
            used.append(package)
            for schema in database.regular_files(package, "/usr/share/glib-2.0/schemas"):
                if schema.endswith(".xml") or schema.endswith(".override"):
                    shutil.copyfile(schema, Path(sources) / Path(schema).name)
        target.mkdir(parents=True, exist_ok=True)
        run(["glib-compile-schemas", "--strict", "--targetdir", str(target), sources])
    return used


def add_slovak_translations(tree):
    """Slovak messages of every source package the runtime already draws on; no other language."""
    database = tree.database
    sources = {database.versions[p]["source"] for p in tree.packages() if p in database.versions}
    folder = "/usr/share/locale/sk/LC_MESSAGES"
    for package, info in sorted(database.versions.items()):
        if info["source"] in sources and package in database.files:
            for source in database.regular_files(package, folder):
                if source.endswith(".mo"):
                    tree.add(f"usr/share/locale/sk/LC_MESSAGES/{Path(source).name}", source, package)


def add_utf8_locale(tree):
    """The C library's C.UTF-8 locale: the entry points fall back to it where the machine offers no
    UTF-8 locale of its own, since GLib refuses non-ASCII command-line text in any other."""
    for source in tree.database.regular_files("libc-bin", "/usr/lib/locale/C.utf8"):
        tree.add(source.lstrip("/"), source, "libc-bin")


def licence_text(package):
    path = Path("/usr/share/doc") / package / "copyright"
    if not path.is_file():
        raise AssemblyError(f"{path} is missing: the package's licence cannot be shipped")
    return path


def add_licences(tree):
    for package in tree.packages():
        tree.add(f"LICENSES/{package}.txt", licence_text(package), package)


def write_tree(tree, folder, index_path):
    staging = folder.with_name(folder.name + ".new")
    if staging.exists():
        shutil.rmtree(staging)
    entries = {}
    for runtime_path, (source, package) in sorted(tree.files.items()):
        target = staging / runtime_path
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(source, target)
        executable = is_elf(target) or os.access(source, os.X_OK)
        target.chmod(0o755 if executable else 0o644)
        entries[runtime_path] = {"size": target.stat().st_size, "sha256": sha256_of(target), "package": package}
    check_self_contained(staging, [staging / p for p in entries if is_elf(staging / p)])
    packages = [tree.database.versions[p] for p in tree.packages()]
    if folder.exists():
        shutil.rmtree(folder)
    staging.rename(folder)
    write_json(index_path, {"files": entries, "packages": packages})


def write_json(path, value):
    temporary = Path(str(path) + ".tmp")
    temporary.write_text(json.dumps(value, indent=2, ensure_ascii=False, sort_keys=True) + "\n", encoding="utf-8")
    temporary.replace(path)


def assemble_tree(args):
    database = PackageDatabase()
    with tempfile.TemporaryDirectory() as scratch:
        tree = collect_system_part(database, Path(scratch) / "schemas",
                                   {WEBKIT_SONAME: Path(args.webkit_standin).resolve()})
        add_licences(tree)
        write_tree(tree, Path(args.tree), Path(args.index))
    Path(args.stamp).write_text("", encoding="utf-8")
    size = sum(e["size"] for e in json.loads(Path(args.index).read_text(encoding="utf-8"))["files"].values())
    print(f"runtime system part: {len(tree.files)} files, {size / 1e6:.1f} MB, {len(tree.packages())} packages")


# ---- packing ------------------------------------------------------------------------------------

def program_part(args, index, stage):
    """Files of the program's own: the stripped program, the entry points, and any library the
    program needs that the system part lacks. Returns runtime path -> (file, package)."""
    stage.mkdir(parents=True, exist_ok=True)
    program = stage / "custodex"
    run(["objcopy", "--strip-debug", args.program, str(program)])
    program.chmod(0o755)
    files = {"usr/bin/custodex": (program, OUR_PACKAGE)}
    for entry in ("custodex", "python", "zenity"):
        files[f"bin/{entry}"] = (Path(args.entry_point), OUR_PACKAGE)

    missing = [(n, s) for n, s in needed_libraries(program) if f"lib/{n}" not in index["files"]]
    if missing:
        database = PackageDatabase()
        extra_libs = stage / "lib"
        shutil.rmtree(extra_libs, ignore_errors=True)
        extra_libs.mkdir()
        for name, source in missing:
            shutil.copyfile(source, extra_libs / name)
            package = database.package_of(source)
            files[f"lib/{name}"] = (extra_libs / name, package)
            licence = f"LICENSES/{package}.txt"
            if licence not in index["files"]:
                files[licence] = (licence_text(package), package)
        check_self_contained(args.tree, [program], [extra_libs])
        return files, [database.versions[p] for p in sorted({p for _, p in files.values() if p != OUR_PACKAGE})]
    check_self_contained(args.tree, [program])
    return files, []


def tar_entry(name, size, mode, directory=False):
    info = tarfile.TarInfo(name)
    info.type = tarfile.DIRTYPE if directory else tarfile.REGTYPE
    info.size = 0 if directory else size
    info.mode = mode
    info.mtime = FIXED_MTIME
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    return info


def all_folders(paths):
    folders = set()
    for path in paths:
        parts = path.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            folders.add("/".join(parts[:i]))
    return folders


# The archive is one gzip member whose deflate stream is a chain of independently compressed
# segments, each ending on a byte boundary (a sync flush). The runtime's system part lies between the
# program's own files and changes only with the tree, so its segments are compressed once and kept:
# a pack after a change of the program compresses a few megabytes instead of hundreds.

GZIP_HEADER = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"  # deflate, no name, time 0, Unix
COMPRESS_LEVEL = 6


def _gf2_times(matrix, vector):
    total, row = 0, 0
    while vector:
        if vector & 1:
            total ^= matrix[row]
        vector >>= 1
        row += 1
    return total


def _gf2_square(matrix):
    return [_gf2_times(matrix, matrix[n]) for n in range(32)]


def crc32_combine(crc1, crc2, length2):
    """The CRC-32 of A+B from those of A and B and the length of B (zlib's crc32_combine)."""
    if length2 == 0:
        return crc1
    odd = [0xEDB88320] + [1 << n for n in range(31)]  # the operator for one zero bit
    even = _gf2_square(odd)
    odd = _gf2_square(even)
    while True:
        even = _gf2_square(odd)
        if length2 & 1:
            crc1 = _gf2_times(even, crc1)
        length2 >>= 1
        if not length2:
            break
        odd = _gf2_square(even)
        if length2 & 1:
            crc1 = _gf2_times(odd, crc1)
        length2 >>= 1
        if not length2:
            break
    return crc1 ^ crc2


class Segment:
    """A run of TAR bytes compressed on its own into out; keeps the CRC-32 and length of the input."""

    def __init__(self, out):
        self.compressor = zlib.compressobj(COMPRESS_LEVEL, zlib.DEFLATED, -15)
        self.out = out
        self.crc = 0
        self.length = 0

    def write(self, data):
        self.crc = zlib.crc32(data, self.crc)
        self.length += len(data)
        self.out.write(self.compressor.compress(data))

    def write_file(self, path, size):
        with open(path, "rb") as f:
            while block := f.read(BLOCK):
                self.write(block)
        if size % tarfile.BLOCKSIZE:
            self.write(b"\0" * (tarfile.BLOCKSIZE - size % tarfile.BLOCKSIZE))

    def finish(self, final=False):
        self.out.write(self.compressor.flush(zlib.Z_FINISH if final else zlib.Z_SYNC_FLUSH))
        return self.crc, self.length


def tar_header(name, source):
    """The USTAR header of one entry; source is None for a folder."""
    try:
        if source is None:
            return tar_entry(name, 0, 0o755, directory=True).tobuf(tarfile.USTAR_FORMAT, "utf-8", "strict")
        executable = is_elf(source) or os.access(source, os.X_OK)
        info = tar_entry(name, os.stat(source).st_size, 0o755 if executable else 0o644)
        return info.tobuf(tarfile.USTAR_FORMAT, "utf-8", "strict")
    except ValueError as err:  # a name that USTAR's name and prefix fields cannot hold
        raise AssemblyError(f"{name}: {err}") from err


def compress_run(names, entries, out):
    segment = Segment(out)
    for name in names:
        source = entries[name]
        segment.write(tar_header(name, source))
        if source is not None:
            segment.write_file(source, os.stat(source).st_size)
    return segment.finish()


def cached_run(names, entries, digests, cache, used):
    """A run of the system part, compressed once and found again by a digest of its headers and contents."""
    key = hashlib.sha256()
    for name in names:
        key.update(tar_header(name, entries[name]))
        key.update(digests.get(name, "").encode())
    key = key.hexdigest()
    used.add(key)
    data_path, meta_path = cache / f"{key}.deflate", cache / f"{key}.json"
    if data_path.is_file() and meta_path.is_file():
        meta = json.loads(meta_path.read_text(encoding="utf-8"))
        return data_path, meta["crc"], meta["length"]
    with open(data_path, "wb") as out:
        crc, length = compress_run(names, entries, out)
    write_json(meta_path, {"crc": crc, "length": length})  # written last: it marks the run complete
    return data_path, crc, length


def runs(names, is_static):
    """Consecutive names grouped by whether they belong to the system part."""
    group, kind = [], None
    for name in names:
        if group and is_static(name) != kind:
            yield kind, group
            group = []
        kind = is_static(name)
        group.append(name)
    if group:
        yield kind, group


def write_archive(archive, entries, digests, static, cache):
    """entries: runtime path -> file on disk (None for a folder); static: the names of the system part,
    whose sha256 digests are given. Streams a gzip USTAR file into archive."""
    cache.mkdir(parents=True, exist_ok=True)
    used = set()
    temporary = Path(str(archive) + ".tmp")
    crc, length = 0, 0
    with open(temporary, "wb") as out:
        out.write(GZIP_HEADER)
        for kind, names in runs(sorted(entries), lambda name: name in static):
            if kind:
                data_path, run_crc, run_length = cached_run(names, entries, digests, cache, used)
                with open(data_path, "rb") as data:
                    shutil.copyfileobj(data, out, BLOCK)
            else:
                run_crc, run_length = compress_run(names, entries, out)
            crc, length = crc32_combine(crc, run_crc, run_length), length + run_length
        # The end of the archive: two zero blocks, padded to a whole record as tar itself does.
        end = Segment(out)
        trailer = 2 * tarfile.BLOCKSIZE
        trailer += (-(length + trailer)) % tarfile.RECORDSIZE
        end.write(b"\0" * trailer)
        end_crc, end_length = end.finish(final=True)
        crc, length = crc32_combine(crc, end_crc, end_length), length + end_length
        out.write(struct.pack("<II", crc, length & 0xFFFFFFFF))
    temporary.replace(archive)
    for stale in cache.iterdir():
        if stale.name.split(".")[0] not in used:
            stale.unlink()


def pack(args):
    tree = Path(args.tree)
    index = json.loads(Path(args.index).read_text(encoding="utf-8"))
    stage = Path(args.stage)
    own, extra_packages = program_part(args, index, stage)

    files = {path: dict(info) for path, info in index["files"].items()}
    for path, (source, package) in own.items():
        files[path] = {"size": Path(source).stat().st_size, "sha256": sha256_of(source), "package": package}
    packages = {p["name"]: p for p in index["packages"] + extra_packages}
    listing = [{"path": p, **files[p]} for p in sorted(files)]
    package_list = [packages[name] for name in sorted(packages)]
    write_json(stage / "runtime-files.json", listing)
    write_json(stage / "runtime-packages.json", package_list)

    entries = {path: tree / path for path in index["files"]}
    entries.update({path: Path(source) for path, (source, _) in own.items()})
    entries["runtime-files.json"] = stage / "runtime-files.json"
    entries["runtime-packages.json"] = stage / "runtime-packages.json"
    missing = [p for p in REQUIRED_PATHS if p not in entries]
    if missing:
        raise AssemblyError("the runtime lacks " + ", ".join(missing))
    # Folders that hold a file of the system part belong to it; bin/ holds the entry points alone.
    static = set(index["files"]) | all_folders(index["files"])
    for folder in all_folders(entries):
        entries[folder] = None
    digests = {path: info["sha256"] for path, info in index["files"].items()}
    write_archive(Path(args.archive), entries, digests, static, stage / "segments")
    export_licences(Path(args.licenses), {p: s for p, s in entries.items() if p.startswith("LICENSES/")}, stage)


def export_licences(folder, licences, stage):
    """The distribution folder's copy: runtime/<package>.txt and the two indexes beside it."""
    runtime = folder / "runtime"
    if runtime.exists():
        shutil.rmtree(runtime)
    runtime.mkdir(parents=True)
    for path, source in licences.items():
        if source is not None:
            shutil.copyfile(source, runtime / path[len("LICENSES/"):])
    for name in ("runtime-files.json", "runtime-packages.json"):
        shutil.copyfile(stage / name, folder / name)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    steps = parser.add_subparsers(dest="step", required=True)
    tree = steps.add_parser("tree")
    tree.add_argument("--tree", required=True)
    tree.add_argument("--index", required=True)
    tree.add_argument("--stamp", required=True)
    tree.add_argument("--webkit-standin", required=True, help="our own " + WEBKIT_SONAME)
    packing = steps.add_parser("pack")
    packing.add_argument("--tree", required=True)
    packing.add_argument("--index", required=True)
    packing.add_argument("--program", required=True)
    packing.add_argument("--entry-point", required=True)
    packing.add_argument("--stage", required=True)
    packing.add_argument("--archive", required=True)
    packing.add_argument("--licenses", required=True)
    args = parser.parse_args()
    try:
        assemble_tree(args) if args.step == "tree" else pack(args)
    except AssemblyError as err:
        print(f"assemble_runtime: {err}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
