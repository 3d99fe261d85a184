"""The portable Linux program on a machine that has nothing installed.

A disc is prepared with the distribution folder of this build (build/dist, with a stand-in for the
Windows program until that one is built here). Its own PROGRAM/CUSTODEX-Linux.run and TOOLS/age-linux
are then run inside an empty root: a mount namespace whose root holds only the prepared files, /proc,
/dev, an empty /tmp and the socket of a private X server. No interpreter, no GTK, no zenity and no
library of this machine can be reached from there, so whatever works, works from the disc alone.

Needs root (for the mount namespace and chroot); without it the test reports itself skipped (77).

    CUSTODEX_BUILD_DIR=build /usr/bin/python3 tests/launcher/self_contained_test.py
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "screen"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from display import VirtualDisplay  # noqa: E402  (the screen tests' private X server)
from terminal import run_on_terminal  # noqa: E402

BUILD = Path(os.environ.get("CUSTODEX_BUILD_DIR", Path(__file__).resolve().parents[2] / "build")).resolve()
DIST = BUILD / "dist"
BATCH = BUILD / "custodex-batch"
PASSWORD = "dlhé heslo na skúšku 42"
RUN_TIMEOUT = 120.0
DRIVE_TIMEOUT = 60
WORK_TIMEOUT = 120
DISPLAY_TOOL = Path(__file__).resolve().parent.parent / "screen" / "display.py"
WINDOW_TIMEOUT = 90.0
SKIPPED = 77


class RootError(Exception):
    """The empty root could not be prepared or left behind something it should not."""


def _tool(name):
    """The full path of one of this machine's system tools."""
    found = shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin:/usr/bin:/bin")
    if found is None:
        raise RootError(f"{name} is not installed")
    return found


class EmptyRoot:
    """A folder that becomes / for the programs started through run()."""

    def __init__(self, parent):
        self.path = Path(tempfile.mkdtemp(prefix="custodex-empty-root-", dir=parent))
        for name in ("proc", "dev", "tmp", "data", "home"):
            (self.path / name).mkdir()
        os.chmod(self.path / "tmp", 0o1777)

    def command(self, argv, display=None, runtime_dir=None):
        """The command that runs argv (paths inside the root) with / moved to the root.

        Everything mounted lives in a private mount namespace that ends with the command, so
        nothing of it reaches this machine's own mount table.
        """
        root = str(self.path)
        mount, chroot = _tool("mount"), _tool("chroot")
        mounts = [f"{mount} -t proc proc '{root}/proc'", f"{mount} --rbind /dev '{root}/dev'"]
        if display is not None:
            (self.path / "tmp/.X11-unix").mkdir(exist_ok=True)
            mounts.append(f"{mount} --bind /tmp/.X11-unix '{root}/tmp/.X11-unix'")
        if runtime_dir is not None:
            # The session bus and the accessibility bus of the display have their sockets there;
            # the same path inside lets the screens be driven by their accessible names.
            inside = self.path / Path(runtime_dir).relative_to("/")
            inside.mkdir(parents=True, exist_ok=True)
            mounts.append(f"{mount} --bind '{runtime_dir}' '{inside}'")
        # The environment given to the command is the one the launcher gets; the shell that
        # prepares the root therefore names its tools by their full paths.
        script = " && ".join(mounts) + f' && exec {chroot} "{root}" "$@"'
        return [_tool("unshare"), "--mount", "--propagation", "private", "--fork", "--",
                "/bin/sh", "-c", script, "empty-root"] + list(argv)

    @staticmethod
    def environment(display=None, bus=None):
        env = {"HOME": "/home", "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
        if display is not None:
            env["DISPLAY"] = display
        if bus is not None:
            env.update({key: bus[key] for key in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        return env

    def run(self, argv, display=None, timeout=RUN_TIMEOUT):
        return subprocess.run(self.command(argv, display), env=self.environment(display),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)

    def leftovers(self):
        """What the programs left in the root's /tmp (the X socket folder aside)."""
        return sorted(p.name for p in (self.path / "tmp").iterdir() if not self._mount_point(p))

    @staticmethod
    def _mount_point(path):
        # Where the X socket folder and a display's bus folder were bound in.
        return path.name == ".X11-unix" or path.name.startswith("custodex-display-")

    def remove(self):
        # /dev was bound into the root only inside the command's own namespace; should it ever show
        # up here, removing the tree would remove the machine's device nodes.
        bound = [self.path / "dev", self.path / "proc"]
        bound += [p for p in (self.path / "tmp").iterdir() if self._mount_point(p)]
        for folder in bound:
            if os.path.ismount(folder) or any(folder.iterdir()):
                raise RootError(f"{folder} is still mounted; left in place")
        shutil.rmtree(self.path)


def prepare_disc(parent, private):
    """Prepares a one-disc archive of a small selection with build/dist; returns (disc, reference)."""
    programs = parent / "programs"
    shutil.copytree(DIST, programs, copy_function=os.link)
    windows = programs / "PROGRAM/CUSTODEX-Windows.exe"
    if not windows.exists():
        windows.write_bytes(b"MZ stand-in until the Windows program is built here\n")
    sources = parent / "zdroje"
    (sources / "podpriečinok").mkdir(parents=True)
    (sources / "list.txt").write_text("Obsah, ktorý musí prežiť desaťročia.\n", encoding="utf-8")
    (sources / "podpriečinok/dáta.bin").write_bytes(os.urandom(300_000))
    out = parent / "vystup"
    out.mkdir()
    args = [str(BATCH), "create", "--out", str(out), "--medium", "dvd", "--approve-names"]
    if private:
        args.append("--private")
    env = dict(os.environ, CUSTODEX_PROGRAM_DIR=str(programs), LC_ALL="C.UTF-8")
    result = subprocess.run(args + [str(sources)], env=env, input=PASSWORD + "\n" if private else "",
                            capture_output=True, text=True, timeout=RUN_TIMEOUT)
    if result.returncode != 0:
        raise RootError(f"custodex-batch create failed: {result.stderr.strip()}")
    published = Path(result.stdout.strip().splitlines()[-1])
    discs = sorted(p for p in published.iterdir() if p.is_dir() and p.name.startswith("disk"))
    if len(discs) != 1:
        raise RootError(f"expected one disc folder in {published}, found {discs}")
    return discs[0], published / "predzapisova-referencia.json", sources


def stop(program):
    """Ends a program started in the empty root with everything it started, and waits for it."""
    try:
        os.killpg(program.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    program.wait()


def tree_of(folder):
    """Every file below folder by its "/"-separated path, with its bytes."""
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def processes_in(root):
    """The processes whose root folder is root: everything started inside the empty root, by pid,
    with its arguments."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/root") != str(root):
                continue
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X"):
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                found[int(entry)] = [a.decode(errors="replace") for a in cmdline.read().split(b"\0") if a]
        except OSError:
            continue
    return found


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() >= deadline:
            raise AssertionError(f"{what} within {timeout:g} s")
        time.sleep(0.2)


def visible_windows(display):
    """The windows shown on the display (the root window among them)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ""],
                           env=display.env, capture_output=True, text=True, timeout=30)
    return set(found.stdout.split())


class Session:
    """The disc's program started inside the empty root on a display, driven by the names a person
    sees on its controls."""

    def __init__(self, test, display, launcher):
        self.test, self.display = test, display
        command = test.root.command([launcher], display=display.display, runtime_dir=display.runtime_dir)
        self.program = subprocess.Popen(command, env=test.root.environment(display.display, display.env),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, start_new_session=True)

    def drive(self, *args, timeout=DRIVE_TIMEOUT):
        result = subprocess.run(["/usr/bin/python3", str(DISPLAY_TOOL), *args, "--timeout", str(timeout)],
                                env=self.display.env, capture_output=True, text=True, timeout=timeout + 30)
        if result.returncode != 0:
            shot = BUILD / "launcher-failed.png"
            subprocess.run(["import", "-display", self.display.display, "-window", "root", str(shot)], timeout=30)
            stop(self.program)
            _, said = self.program.communicate(timeout=RUN_TIMEOUT)
            self.test.fail(f"{args}: {result.stderr.strip()} (the screen is in {shot}); the program said: {said}")

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.display.env, check=True, timeout=60)

    def choose_in_chooser(self, title, path):
        """Types a path into the focused GTK chooser and accepts it."""
        self.drive("wait", title, "--role", "file chooser")
        self.drive("key", "ctrl+l")
        self.xdotool("type", "--delay", "30", "--", path)
        self.drive("key", "Return")

    def pid_of(self, ends_with):
        """The one process in the root with an argument ending in ends_with."""
        matches = [pid for pid, args in processes_in(self.test.root.path).items()
                   if any(a.endswith(ends_with) for a in args)]
        self.test.assertEqual(len(matches), 1, f"{ends_with}: {processes_in(self.test.root.path)}")
        return matches[0]

    def finish(self):
        try:
            out, err = self.program.communicate(timeout=RUN_TIMEOUT)
        finally:
            stop(self.program)
        return self.program.returncode, out, err


class SelfContainedTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("PROGRAM/CUSTODEX-Linux.run", "TOOLS/age-linux"):
            if not (DIST / tool).is_file():
                raise RootError(f"{DIST / tool} is missing: build the default target first")
        cls.scratch = Path(tempfile.mkdtemp(prefix="custodex-self-contained-", dir=BUILD))
        try:
            cls.root = EmptyRoot(cls.scratch)
            data = cls.root.path / "data"
            cls.disc, cls.reference, cls.sources = prepare_disc(data / "standard", private=False)
            cls.private_disc, _, cls.private_sources = prepare_disc(data / "private", private=True)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "root", None) is not None:
            cls.root.remove()
        shutil.rmtree(cls.scratch)

    def inside(self, path):
        return "/" + str(Path(path).relative_to(self.root.path))

    def launcher(self, disc=None):
        return self.inside((disc or self.disc) / "PROGRAM/CUSTODEX-Linux.run")

    def assertNothingLeft(self):
        self.assertEqual(self.root.leftovers(), [], "the launcher left its runtime behind")

    def test_diagnose_finds_everything_in_its_own_runtime(self):
        with VirtualDisplay() as display:
            result = self.root.run([self.launcher(), "--diagnose"], display=display.display)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout,
                         "CUSTODEX: runtime, Python, GTK, Zenity a grafické prostredie sú v poriadku.\n")
        self.assertNothingLeft()

    def test_checks_its_disc_without_a_display(self):
        protocol = self.root.path / "data/protokol.json"
        result = self.root.run([self.launcher(), "--check-archive", self.inside(protocol),
                                self.inside(self.reference), self.inside(self.disc)])
        # A disc folder is no burned disc: every file matching gives the diagnostic pass, status 2.
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertIn("Výsledok kontroly: diagnostic_pass.", result.stdout + result.stderr)
        self.assertIn('"diagnostic_pass"', protocol.read_text(encoding="utf-8"))
        self.assertNothingLeft()

    def test_home_screen_appears(self):
        with VirtualDisplay() as display:
            command = self.root.command([self.launcher()], display=display.display)
            program = subprocess.Popen(command, env=self.root.environment(display.display),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True, start_new_session=True)
            try:
                window = self.wait_for_window(display, "CUSTODEX", program)
                time.sleep(1.0)  # let GTK finish drawing before the picture is taken
                picture = BUILD / "launcher-home.png"
                subprocess.run(["import", "-display", display.display, "-window", window, str(picture)],
                               check=True, timeout=30)
                self.assertGreater(picture.stat().st_size, 10_000)
                # Backing out of the home screen ends the program, and the launcher with it.
                xdotool = dict(os.environ, DISPLAY=display.display)
                subprocess.run(["xdotool", "windowfocus", "--sync", window], env=xdotool, check=True, timeout=30)
                subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], env=xdotool, check=True, timeout=30)
                _, errors = program.communicate(timeout=RUN_TIMEOUT)
            finally:
                stop(program)
        self.assertEqual(program.returncode, 0, errors)
        self.assertNothingLeft()

    def test_restores_its_disc_through_the_screens(self):
        target = self.root.path / "data/obnova"
        target.mkdir(mode=0o700)
        with VirtualDisplay() as display:
            def drive(*args, timeout=DRIVE_TIMEOUT):
                result = subprocess.run(["/usr/bin/python3", str(DISPLAY_TOOL), *args, "--timeout", str(timeout)],
                                        env=display.env, capture_output=True, text=True, timeout=timeout + 30)
                if result.returncode != 0:
                    shot = BUILD / "launcher-restore-failed.png"
                    subprocess.run(["import", "-display", display.display, "-window", "root", str(shot)],
                                   timeout=30)
                    stop(program)
                    _, said = program.communicate(timeout=RUN_TIMEOUT)
                    self.fail(f"{args}: {result.stderr.strip()} (the screen is in {shot}); the program said: {said}")

            def xdotool(*args):
                subprocess.run(["xdotool", *args], env=display.env, check=True, timeout=60)

            command = self.root.command([self.launcher()], display=display.display,
                                        runtime_dir=display.runtime_dir)
            program = subprocess.Popen(command, env=self.root.environment(display.display, display.env),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True, start_new_session=True)
            try:
                drive("press", "Obnoviť archív")
                # The archive of the disc the program was started from is offered first.
                drive("press", "Pokračovať", "--role", "push button")
                chooser = "Kam chcete údaje obnoviť?"
                drive("wait", chooser, "--role", "file chooser")
                # The chooser is the focused window. (Its X title cannot be searched for here: without
                # the X locale data of a system, the old-style title of a non-Latin-1 text is empty.)
                drive("key", "ctrl+l")
                xdotool("type", "--delay", "30", "--", self.inside(target) + "/")
                drive("key", "Return")
                drive("wait-gone", chooser, "--role", "file chooser")
                drive("press", "Obnoviť všetky údaje")
                drive("wait", "Obnova je dokončená", timeout=WORK_TIMEOUT)
                drive("press", "Hotovo")
                drive("wait", "Obnoviť archív")
                drive("key", "Escape")
                _, errors = program.communicate(timeout=RUN_TIMEOUT)
            finally:
                stop(program)
        self.assertEqual(program.returncode, 0, errors)
        restored = [p for p in target.iterdir()]
        self.assertEqual(len(restored), 1, restored)
        self.assertTrue(restored[0].name.startswith("Custodex-obnova-"), restored[0].name)
        expected = {f"{self.sources.name}/{path}": data for path, data in tree_of(self.sources).items()}
        self.assertEqual(tree_of(restored[0]), expected)
        self.assertNothingLeft()

    def wait_for_window(self, display, name, program):
        deadline = time.monotonic() + WINDOW_TIMEOUT
        while time.monotonic() < deadline:
            if program.poll() is not None:
                self.fail(f"the program ended with {program.returncode}: {program.stderr.read()}")
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                                   env=dict(os.environ, DISPLAY=display.display),
                                   capture_output=True, text=True, timeout=30)
            if found.returncode == 0 and found.stdout.split():
                return found.stdout.split()[0]
            time.sleep(0.5)
        self.fail(f"no window called {name} within {WINDOW_TIMEOUT:g} s")

    def test_protocol_is_saved_where_the_person_keeps_it(self):
        home = self.root.path / "home"
        with VirtualDisplay() as display:
            session = Session(self, display, self.launcher())
            session.drive("press", "Skontrolovať archív")
            session.drive("press", "Vybrať umiestnenie…")
            session.choose_in_chooser("Vyberte disk alebo priečinok", self.inside(self.disc) + "/")
            session.drive("press", "Spustiť kontrolu")
            session.drive("press", "Uložiť výsledok kontroly", "--role", "push button")
            chooser = "Uložiť výsledok kontroly"
            session.drive("wait", chooser, "--role", "file chooser")
            # The chooser stands in the person's home, and the runtime is no place in its sidebar.
            zenity = session.pid_of("/usr/bin/zenity")
            self.assertEqual(os.readlink(f"/proc/{zenity}/cwd"), str(home))
            session.drive("wait-gone", "zenity", timeout=2)
            shot = BUILD / "launcher-save-chooser.png"
            subprocess.run(["import", "-display", display.display, "-window", "root", str(shot)], timeout=30)
            # A name inside the runtime is refused, in words, and the chooser comes again.
            runtimes = [p for p in (self.root.path / "tmp").iterdir() if p.name.startswith("custodex-runtime-")]
            self.assertEqual(len(runtimes), 1, runtimes)
            into_runtime = runtimes[0] / "usr/share/zenity/protokol.json"
            session.drive("key", "ctrl+a")
            session.xdotool("type", "--delay", "30", "--", self.inside(into_runtime))
            session.drive("key", "Return")
            session.drive("wait-gone", chooser, "--role", "file chooser")
            session.drive("wait", f"Do priečinka {self.inside(into_runtime.parent)} sa výsledok nedá uložiť: je to "
                          "dočasný priečinok programu, ktorý sa po skončení programu vymaže aj so všetkým, čo "
                          "obsahuje.\n\nVyberte priečinok, ktorý zostane, napríklad domovský priečinok alebo USB kľúč.",
                          "--role", "label")
            refused = BUILD / "launcher-save-refused.png"
            subprocess.run(["import", "-display", display.display, "-window", "root", str(refused)], timeout=30)
            self.assertFalse(into_runtime.exists())
            session.drive("press", "OK", "--role", "push button")
            # The proposed name, accepted as it is, lands in the home folder.
            session.drive("wait", chooser, "--role", "file chooser")
            session.drive("key", "Return")
            session.drive("wait-gone", chooser, "--role", "file chooser")
            session.drive("press", "OK", "--role", "push button")
            session.drive("press", "Hotovo")
            session.drive("wait", "Obnoviť archív")
            session.drive("key", "Escape")
            status, _, errors = session.finish()
        self.assertEqual(status, 0, errors)
        saved = sorted(p.name for p in home.glob("*.json"))
        self.assertEqual(len(saved), 1, saved)
        # Named like the archive's folder, which holds the disc folders.
        self.assertEqual(saved, [self.disc.parent.name + "-overenie.json"])
        self.assertIn('"diagnostic_pass"', (home / saved[0]).read_text(encoding="utf-8"))
        (home / saved[0]).unlink()
        self.assertNothingLeft()

    def test_nothing_of_a_run_outlives_it(self):
        # A copy of the disc without its package: the restore asks for the disc in a question box
        # over its progress dialog, and waits there for the person.
        copy = self.root.path / "data/bez-balika"
        shutil.copytree(self.disc, copy / self.disc.name, copy_function=os.link)
        for package in (copy / self.disc.name / "ARCHIV").glob("archive-*"):
            package.unlink()
        target = self.root.path / "data/ciel"
        target.mkdir(mode=0o700)
        launcher = self.launcher(copy / self.disc.name)

        def waiting_for_a_disc(display):
            session = Session(self, display, launcher)
            session.drive("press", "Obnoviť archív")
            session.drive("press", "Pokračovať", "--role", "push button")
            session.choose_in_chooser("Kam chcete údaje obnoviť?", self.inside(target) + "/")
            session.drive("press", "Obnoviť všetky údaje")
            session.drive("wait", "Vybrať disk", "--role", "push button")
            self.assertTrue(any("--progress" in args for args in processes_in(self.root.path).values()))
            return session

        def ended_without_trace(display, session):
            status, _, errors = session.finish()
            wait_until(lambda: not processes_in(self.root.path), 30, "processes of the run are left")
            wait_until(lambda: visible_windows(display) == before, 30, "windows of the run are left")
            return status, errors

        with VirtualDisplay() as display:
            before = visible_windows(display)
            # Ended by SIGTERM to the launcher, as kill or a logout ends it.
            session = waiting_for_a_disc(display)
            os.kill(session.pid_of("PROGRAM/CUSTODEX-Linux.run"), signal.SIGTERM)
            _, errors = ended_without_trace(display, session)
            self.assertIn("CUSTODEX: signal: terminated", errors)
            self.assertNotIn("SHA-256", errors)
            self.assertNothingLeft()

            # The terminal it was started from closed: SIGHUP to all of its processes.
            session = waiting_for_a_disc(display)
            os.killpg(session.program.pid, signal.SIGHUP)
            ended_without_trace(display, session)
            self.assertNothingLeft()

            # Killed, launcher and program: the dialogs go with the program, the folders stay...
            session = waiting_for_a_disc(display)
            program = session.pid_of("/usr/bin/custodex")
            os.kill(session.pid_of("PROGRAM/CUSTODEX-Linux.run"), signal.SIGKILL)
            os.kill(program, signal.SIGKILL)
            ended_without_trace(display, session)
            killed = self.root.leftovers()
            self.assertEqual(sorted(name.rsplit("-", 1)[0] for name in killed),
                             ["custodex-ikona", "custodex-runtime"], killed)

            # ...until the next start, which keeps its own while it runs, also when another
            # start comes meanwhile.
            session = Session(self, display, launcher)
            session.drive("wait", "Obnoviť archív")
            live = self.root.leftovers()
            self.assertEqual(len(live), 2, live)
            self.assertFalse(set(live) & set(killed), live)
            protocol = self.root.path / "data/pocas-behu.json"
            beside = self.root.run([launcher, "--check-archive", self.inside(protocol), "-",
                                    self.inside(copy / self.disc.name)])
            self.assertIn(beside.returncode, (1, 2), beside.stderr)
            self.assertEqual(self.root.leftovers(), live)
            session.drive("key", "Escape")
            status, errors = ended_without_trace(display, session)
        self.assertEqual(status, 0, errors)
        self.assertNothingLeft()

    def test_age_tool_of_the_disc_decrypts_a_private_package(self):
        packages = sorted((self.private_disc / "ARCHIV").glob("*.tar.age"))
        self.assertTrue(packages)
        decrypted = self.root.path / "data/rozsifrovany.tar"
        age = self.inside(self.private_disc / "TOOLS/age-linux")
        status, output = run_on_terminal(
            self.root.command([age, "-d", "-o", self.inside(decrypted), self.inside(packages[0])]),
            PASSWORD, RUN_TIMEOUT, env=self.root.environment())
        self.assertEqual(status, 0, output)
        listing = subprocess.run(["tar", "-xOf", str(decrypted), "zdroje/list.txt"],
                                 capture_output=True, timeout=60)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        self.assertEqual(listing.stdout, (self.private_sources / "list.txt").read_bytes())


if __name__ == "__main__":
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        print("skipped: the empty root needs root and unshare", file=sys.stderr)
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)
