"""Archives cross between the two builds: the Windows custodex-batch (under wine) creates, the Linux
one restores, and the other way round; GNU tar, and the reference age before it, read the packages
of archives made on Windows; and every
disc that either build prepares carries both programs and both age tools of the distribution folder.

The distributable Windows program, run under wine, exports the recovery programs of the bundle in
its image: exactly the distribution folder's files, byte for byte.

Environment (set by tests/interop/CMakeLists.txt): CUSTODEX_WINDOWS_BATCH (custodex-batch.exe),
CUSTODEX_LINUX_BATCH (custodex-batch), CUSTODEX_DIST (the complete distribution folder),
CUSTODEX_WINDOWS_PROGRAM (the distributable CUSTODEX-Windows.exe), WINEPREFIX.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "launcher"))
from terminal import run_on_terminal  # noqa: E402  (age reads the passphrase from a terminal only)

WINE = "/usr/lib/wine/wine64"
PASSPHRASE = "správne heslo 42"
RUN_LIMIT = 600  # seconds for one create or restore; a hang fails the test
SELECTED = "Výber súborov"
DISTRIBUTION = ("PROGRAM/CUSTODEX-Windows.exe", "PROGRAM/CUSTODEX-Linux.run", "TOOLS/age.exe", "TOOLS/age-linux")


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def linux_path(text):
    text = text.strip()
    if len(text) > 2 and text[1] == ":":
        return Path(text[2:].replace("\\", "/"))
    return Path(text)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def tree(root):
    """Every file and folder below root: relative path -> digest (None for a folder)."""
    found = {}
    for folder, folders, names in os.walk(root):
        for name in folders:
            found[(Path(folder) / name).relative_to(root).as_posix()] = None
        for name in names:
            path = Path(folder) / name
            found[path.relative_to(root).as_posix()] = digest(path)
    return found


def make_sources(root):
    """A selection that crosses packages: Slovak names, nested and empty folders, an empty file, and
    a file larger than the package limit used below, so that it is split."""
    selected = root / SELECTED
    (selected / "Dokumenty" / "Zmluvy 2026").mkdir(parents=True)
    (selected / "Prázdny priečinok").mkdir()
    (selected / "Dokumenty" / "čítaj ma.txt").write_text("Žltučký kôň úpel ďábelské ódy.\n", encoding="utf-8")
    (selected / "Dokumenty" / "Zmluvy 2026" / "prázdny.txt").write_bytes(b"")
    (selected / "video.bin").write_bytes(os.urandom(3 * 1024 * 1024 + 17))
    for i in range(20):
        (selected / "Dokumenty" / f"poznámka {i:02}.txt").write_bytes(os.urandom(1000 + i))
    return selected


class Runner:
    def __init__(self, test):
        self.test = test
        self.windows_batch = os.environ["CUSTODEX_WINDOWS_BATCH"]
        self.linux_batch = os.environ["CUSTODEX_LINUX_BATCH"]
        self.dist = Path(os.environ["CUSTODEX_DIST"])

    def run(self, windows, args, private):
        env = dict(os.environ, LC_ALL="C.UTF-8", CUSTODEX_PROGRAM_DIR=windows_path(self.dist) if windows else str(self.dist))
        if windows:
            env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY="")
            command = [WINE, self.windows_batch] + [windows_path(a) if isinstance(a, Path) else a for a in args]
        else:
            command = [self.linux_batch] + [str(a) for a in args]
        done = subprocess.run(command, input=(PASSPHRASE + "\n").encode() if private else b"", capture_output=True,
                              env=env, timeout=RUN_LIMIT)
        out = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        err = done.stderr.decode("utf-8", "replace")
        self.test.assertEqual(done.returncode, 0, f"{command[:3]}...\nstdout:\n{out}\nstderr:\n{err[-3000:]}")
        return [line for line in out.split("\n") if line.strip()]

    def create(self, windows, sources, out, private):
        args = ["create", "--out", out, "--medium", "dvd", "--package-limit", str(1024 * 1024), "--approve-names"]
        if private:
            args.append("--private")
        lines = self.run(windows, args + [sources], private)
        return linux_path(lines[0]) / "disk01"

    def restore(self, windows, disc, target, private):
        lines = self.run(windows, ["restore", disc, target], private)
        return linux_path(lines[-1])


class CrossRestoreTest(unittest.TestCase):
    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="custodex-interop-"))
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.sources = make_sources(self.scratch / "zdroje")
        self.runner = Runner(self)

    def assert_distribution_on(self, disc):
        for name in DISTRIBUTION:
            with self.subTest(disc=str(disc), file=name):
                self.assertTrue((disc / name).is_file(), f"{name} missing on {disc}")
                self.assertEqual(digest(disc / name), digest(self.runner.dist / name))

    def cross(self, creator_windows, private):
        out = self.scratch / f"vystup-{creator_windows}-{private}"
        out.mkdir()
        disc = self.runner.create(creator_windows, self.sources, out, private)
        self.assertGreater(len(list((disc / "ARCHIV").iterdir())), 2, "the selection should span several packages")
        self.assert_distribution_on(disc)
        target = self.scratch / f"obnova-{creator_windows}-{private}"
        target.mkdir()
        restored = self.runner.restore(not creator_windows, disc, target, private)
        self.assertEqual(tree(restored / SELECTED), tree(self.sources))
        return disc

    def assert_standard_tools_read(self, disc, private):
        """Every file that was not split over packages comes back from the packages alone: age -d
        (the reference tool, on a terminal) for a PRIVATE archive, then GNU tar."""
        extracted = self.scratch / f"nastroje-{private}"
        extracted.mkdir()
        for package in sorted((disc / "ARCHIV").glob("*.tar.age" if private else "*.tar")):
            tar = package
            if private:
                tar = self.scratch / (package.name[:-len(".age")])
                status, output = run_on_terminal(["/usr/bin/age", "-d", "-o", str(tar), str(package)], PASSPHRASE,
                                                 RUN_LIMIT)
                self.assertEqual(status, 0, output)
            subprocess.run(["tar", "-xf", str(tar), "-C", str(extracted)], check=True, timeout=RUN_LIMIT)
        whole = {k: v for k, v in tree(self.sources).items() if k != "video.bin"}
        found = tree(extracted / SELECTED)
        for name, value in whole.items():
            with self.subTest(name=name):
                self.assertEqual(found.get(name, "missing"), value)

    def test_windows_creates_private_linux_restores_and_age_reads(self):
        disc = self.cross(creator_windows=True, private=True)
        self.assert_standard_tools_read(disc, private=True)

    def test_linux_creates_private_windows_restores(self):
        self.cross(creator_windows=False, private=True)

    def test_windows_creates_standard_linux_restores_and_gnu_tar_reads(self):
        disc = self.cross(creator_windows=True, private=False)
        self.assert_standard_tools_read(disc, private=False)


class ExactNamesTest(unittest.TestCase):
    """Names made only of characters U+0080 to U+00FF that, taken as bytes, spell UTF-8 ("Ã©" is "é"
    read as Latin-1), beside the names they would spell: an archive made on Windows holds them as
    they are, and both builds restore them byte for byte. (Wine shows the UTF-8 names that Linux
    keeps here as the same characters through the wide Windows API.)"""

    FILES = {
        "Ã©.txt": b"latin-1 characters\n",
        "é.txt": b"the name they spell\n",
        "Ã¡rchÃ¬v/Â°Ã³.bin": os.urandom(5000),
        "Ã¡rchÃ¬v/é/Ã©": b"",
    }

    def test_windows_creates_and_both_builds_restore_the_names_exactly(self):
        scratch = Path(tempfile.mkdtemp(prefix="custodex-names-"))
        self.addCleanup(shutil.rmtree, scratch, True)
        selected = scratch / "zdroje" / "Ã©"
        for name, data in self.FILES.items():
            (selected / name).parent.mkdir(parents=True, exist_ok=True)
            (selected / name).write_bytes(data)
        runner = Runner(self)
        out = scratch / "vystup"
        out.mkdir()
        disc = runner.create(True, selected, out, private=False)
        archived = set()
        for package in (disc / "ARCHIV").glob("*.tar"):
            with tarfile.open(package) as tar:
                archived |= {member.name for member in tar.getmembers() if member.isfile()}
        for name in self.FILES:
            self.assertIn("Ã©/" + name, archived)
        for windows in (True, False):
            with self.subTest(restored_on="Windows" if windows else "Linux"):
                target = scratch / f"obnova-{windows}"
                target.mkdir()
                restored = runner.restore(windows, disc, target, private=False)
                self.assertEqual(sorted(os.listdir(restored)), ["Ã©"])
                self.assertEqual(tree(restored / "Ã©"), tree(selected))


class DistributableProgramTest(unittest.TestCase):
    def test_exports_the_distribution_folder_from_its_image(self):
        scratch = Path(tempfile.mkdtemp(prefix="custodex-export-"))
        self.addCleanup(shutil.rmtree, scratch, True)
        exported = scratch / "programy"
        # No distribution folder to be found beside it: the programs can only come from its image.
        program = scratch / "CUSTODEX-Windows.exe"
        shutil.copyfile(os.environ["CUSTODEX_WINDOWS_PROGRAM"], program)
        env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY="")
        env.pop("CUSTODEX_PROGRAM_DIR", None)
        done = subprocess.run([WINE, str(program), "--export-recovery-programs", windows_path(exported)],
                              capture_output=True, env=env, timeout=RUN_LIMIT)
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace")[-3000:])
        dist = Path(os.environ["CUSTODEX_DIST"])
        self.assertEqual(tree(exported), tree(dist))
        for name in DISTRIBUTION:
            self.assertIn(name, tree(exported))


if __name__ == "__main__":
    unittest.main()
