"""The Windows program's resources: the icon file, the application manifest, and both read back
from real Windows executables that carry them.

  python3 -m unittest -v windows_resources_test.IconFileTest windows_resources_test.ManifestTest
  python3 -m unittest -v windows_resources_test.ExecutableTest

ExecutableTest builds tests/app/windows/resource_probe with the mingw toolchain in a temporary
folder (one executable per flavour), unless CUSTODEX_RESOURCE_PROBES names two executables already
built, "PRODUCTION.exe:TEST.exe" (the Windows build passes its own). It reads them with pefile.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
RESOURCES = os.path.join(ROOT, "src", "app", "windows")
ICO = os.path.join(RESOURCES, "custodex.ico")
MANIFEST_TEMPLATE = os.path.join(RESOURCES, "custodex.manifest.in")
with open(os.path.join(ROOT, "VERSION")) as version_file:
    VERSION = version_file.readline().strip()
MARK = os.path.join(ROOT, "src", "app", "mark.png")
SIZES = [16, 24, 32, 48, 64, 128, 256]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def manifest():
    """The manifest as the build makes it from its template: the version as four numbers."""
    return read(MANIFEST_TEMPLATE).replace(b"@CUSTODEX_MANIFEST_VERSION@", (VERSION + ".0").encode())


def ico_images(data):
    """[(directory entry fields, image bytes)] of an ICO file, checking the directory's bounds."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if (reserved, kind) != (0, 1):
        raise ValueError("not an icon file")
    images = []
    for i in range(count):
        width, height, colours, zero, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        if offset < 6 + 16 * count or offset + size > len(data):
            raise ValueError("image %d lies outside the file" % i)
        entry = dict(width=width or 256, height=height or 256, colours=colours, zero=zero, planes=planes, bits=bits)
        images.append((entry, data[offset:offset + size]))
    return images


def png_chunks(data):
    """[(kind, body)] of a PNG, checking the signature and every CRC."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    chunks, at = [], 8
    while at < len(data):
        length, = struct.unpack_from(">I", data, at)
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        crc, = struct.unpack_from(">I", data, at + 8 + length)
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in %r" % kind)
        chunks.append((kind, body))
        at += 12 + length
    return chunks


def rgba_pixels(data):
    """Rows of (r, g, b, a) of an 8-bit RGBA PNG without interlacing."""
    chunks = png_chunks(data)
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    assert (depth, colour, interlace) == (8, 6, 0)
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride, rows, previous = width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up, corner = previous[x], previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(line[i:i + 4]) for i in range(0, stride, 4)])
        previous = line
    return rows


class IconFileTest(unittest.TestCase):
    def test_seven_rgba_png_images_of_the_listed_sizes(self):
        images = ico_images(read(ICO))
        self.assertEqual([entry["width"] for entry, _ in images], SIZES)
        for entry, image in images:
            with self.subTest(size=entry["width"]):
                self.assertEqual((entry["height"], entry["colours"], entry["zero"], entry["planes"], entry["bits"]),
                                 (entry["width"], 0, 0, 1, 32))
                chunks = png_chunks(image)
                self.assertEqual(chunks[0][0], b"IHDR")
                self.assertEqual(chunks[-1], (b"IEND", b""))
                width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
                self.assertEqual((width, height, depth, colour), (entry["width"], entry["width"], 8, 6))

    def test_each_size_shows_the_mark_on_a_transparent_ground(self):
        # Drawn, not empty: transparent corners; along the middle row, from the left, the closed
        # side of the pale ring, dark ground inside it, the pale hub; and the ring open on the right.
        dark, green = (0x10, 0x1C, 0x27, 255), (0xB4, 0xDD, 0xCC, 255)
        for entry, image in ico_images(read(ICO)):
            size = entry["width"]
            with self.subTest(size=size):
                rows = rgba_pixels(image)
                c, hub, ring = size // 2, round(size * 0.08), round(size * 0.355)
                self.assertEqual((rows[0][0][3], rows[size - 1][size - 1][3]), (0, 0))
                self.assertEqual(rows[c][c - hub], green)
                self.assertEqual(rows[c][c - ring], green)
                self.assertIn(dark, rows[c][c - ring + 1:c - hub])
                self.assertEqual(rows[c][c + ring - 1], dark)

    def test_the_large_image_is_the_linux_mark(self):
        self.assertEqual(ico_images(read(ICO))[-1][1], read(MARK))

    def test_the_committed_icon_is_what_the_drawing_tool_draws(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "custodex.ico")
            subprocess.run([sys.executable, os.path.join(ROOT, "tools", "draw_icon.py"), out], check=True)
            self.assertEqual(read(out), read(ICO))


NS = {
    "asm": "urn:schemas-microsoft-com:asm.v1",
    "asm3": "urn:schemas-microsoft-com:asm.v3",
    "compat": "urn:schemas-microsoft-com:compatibility.v1",
    "ws2005": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
    "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
    "ws2019": "http://schemas.microsoft.com/SMI/2019/WindowsSettings",
}


class ManifestTest(unittest.TestCase):
    def setUp(self):
        self.root = ET.fromstring(manifest())

    def text(self, path):
        found = self.root.findall(path, NS)
        self.assertEqual(len(found), 1, path)
        return found[0].text

    def test_settings(self):
        self.assertEqual(self.root.tag, "{urn:schemas-microsoft-com:asm.v1}assembly")
        self.assertEqual(self.root.get("manifestVersion"), "1.0")
        settings = "asm3:application/asm3:windowsSettings/"
        for path, value in [
            (settings + "ws2005:dpiAware", "true/pm"),
            (settings + "ws2016:dpiAwareness", "PerMonitorV2, PerMonitor"),
            (settings + "ws2016:longPathAware", "true"),
            (settings + "ws2019:activeCodePage", "UTF-8"),
        ]:
            with self.subTest(path=path):
                self.assertEqual(self.text(path), value)

    def test_common_controls_six_windows_ten_and_no_elevation(self):
        identity = self.root.findall("asm:dependency/asm:dependentAssembly/asm:assemblyIdentity", NS)
        self.assertEqual([(i.get("name"), i.get("version"), i.get("publicKeyToken"), i.get("type")) for i in identity],
                         [("Microsoft.Windows.Common-Controls", "6.0.0.0", "6595b64144ccf1df", "win32")])
        self.assertEqual([os_.get("Id") for os_ in self.root.findall("compat:compatibility/compat:application/compat:supportedOS", NS)],
                         ["{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"])
        level = self.root.findall("asm3:trustInfo/asm3:security/asm3:requestedPrivileges/asm3:requestedExecutionLevel", NS)
        self.assertEqual([(e.get("level"), e.get("uiAccess")) for e in level], [("asInvoker", "false")])
        own = self.root.findall("asm:assemblyIdentity", NS)
        self.assertEqual([(e.get("version"), e.get("processorArchitecture")) for e in own], [(VERSION + ".0", "amd64")])


RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class ExecutableTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = None
        given = os.environ.get("CUSTODEX_RESOURCE_PROBES")
        if given:
            cls.production, cls.test = given.split(":")
            return
        cls.folder = tempfile.mkdtemp(prefix="custodex-resource-probe-")
        build = os.path.join(cls.folder, "build")
        subprocess.run(["cmake", "-S", os.path.join(HERE, "resource_probe"), "-B", build, "-G", "Ninja",
                        "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ROOT, "cmake", "toolchain-mingw64.cmake")],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["ninja", "-C", build], check=True, stdout=subprocess.DEVNULL)
        cls.production = os.path.join(build, "probe-production.exe")
        cls.test = os.path.join(build, "probe-test.exe")

    @classmethod
    def tearDownClass(cls):
        if cls.folder:
            shutil.rmtree(cls.folder)

    @staticmethod
    def resources(path):
        import pefile  # Debian's python3-pefile (scripts/setup)
        pe = pefile.PE(path)
        found = {}
        for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for name in kind.directory.entries:
                for language in name.directory.entries:
                    entry = language.data.struct
                    found.setdefault(kind.id, {})[name.id] = pe.get_data(entry.OffsetToData, entry.Size)
        return pe, found

    def test_icon_manifest_and_version_in_both_flavours(self):
        icons = ico_images(read(ICO))
        for path, version_text in [(self.production, VERSION.encode()), (self.test, (VERSION + " TEST").encode())]:
            with self.subTest(exe=os.path.basename(path)):
                pe, found = self.resources(path)
                self.assertEqual(pe.OPTIONAL_HEADER.Subsystem, 2)  # the probe is a GUI program
                self.assertEqual(found[RT_MANIFEST], {1: manifest()})
                # The icon group: a GRPICONDIR whose entries name the RT_ICON images, which are the
                # PNGs of the icon file in its order.
                self.assertEqual(list(found[RT_GROUP_ICON]), [1])
                group = found[RT_GROUP_ICON][1]
                reserved, kind, count = struct.unpack_from("<HHH", group, 0)
                self.assertEqual((reserved, kind, count), (0, 1, len(SIZES)))
                for i, (entry, image) in enumerate(icons):
                    width, height, _, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
                    self.assertEqual((width or 256, height or 256, planes, bits, size),
                                     (entry["width"], entry["height"], 1, 32, len(image)))
                    self.assertEqual(found[RT_ICON][icon_id], image)
                self.assertEqual(len(found[RT_ICON]), len(SIZES))
                fixed = pe.VS_FIXEDFILEINFO[0]
                self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS, fixed.ProductVersionLS),
                                 (0x00000009, 0, 0x00000009, 0))
                self.assertEqual(bool(fixed.FileFlags & 0x2), version_text.endswith(b"TEST"))  # VS_FF_PRERELEASE
                strings = {}
                for info in pe.FileInfo[0]:
                    if info.Key == b"StringFileInfo":
                        for table in info.StringTable:
                            strings[table.LangID] = table.entries
                self.assertEqual(strings, {b"041B04B0": {
                    b"CompanyName": b"NORVEX, s.r.o.",
                    b"FileDescription": b"CUSTODEX",
                    b"FileVersion": version_text,
                    b"InternalName": b"CUSTODEX",
                    b"LegalCopyright": b"NORVEX, s.r.o.",
                    b"OriginalFilename": b"CUSTODEX-Windows.exe",
                    b"ProductName": b"CUSTODEX",
                    b"ProductVersion": version_text,
                }})


if __name__ == "__main__":
    unittest.main()
