"""The Windows build's native dialogs on a real X display, under wine, answered with the keyboard
as a person would: message boxes, the file, folder and save choosers, and the progress window, and
a context cancelled while a dialog is open.

  CUSTODEX_DIALOGS_DRIVER=build-windows/.../custodex_dialogs_driver.exe \\
      python3 -m unittest -v dialogs_window_test

The test starts its own Xvfb and runs tests/windows_drivers/dialogs_driver.cpp in a wine desktop of
its own (explorer /desktop=NAME,SIZE): every program of the prefix shares the default desktop, and
one started without a display makes that desktop useless for windows. WINEPREFIX comes from the
environment (default: the prefix in build-windows). Screenshots go into CUSTODEX_SCREENSHOTS when
it is set. Every wait is bounded: a dialog that does not come, or does not go, fails the test.
"""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
WINE = "/usr/lib/wine/wine64"
SCREEN = (1280, 900)

WAIT = 60        # seconds for a dialog to show, a result to come, a window to go
KEY_DELAY = 150  # milliseconds between keys: wine takes each in turn


def windows_path(path):
    """The path as a program under wine names it (the Unix root is drive Z:)."""
    return "Z:" + path.replace("/", "\\")


def wait_for(what, check, limit=WAIT):
    """The first true value of check(), polled until the limit; fails the test with `what` after it."""
    deadline = time.monotonic() + limit
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


class display:
    """A private Xvfb on a display number derived from the process id."""

    def __init__(self):
        number = 200 + os.getpid() % 500
        while os.path.exists("/tmp/.X%d-lock" % number):
            number += 1
        self.name = ":%d" % number
        self.process = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for("Xvfb", lambda: self.run(["xdotool", "getdisplaygeometry"], check=False).returncode == 0, 20)
        except AssertionError:
            self.close()
            raise

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        return env

    def run(self, args, check=True):
        return subprocess.run(args, env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=WAIT, check=check)

    def windows(self, title):
        """The visible windows whose name is exactly `title`."""
        found = self.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)], check=False)
        return found.stdout.split()

    def wait_window(self, title):
        return wait_for("window " + repr(title), lambda: (self.windows(title) or [None])[0])

    def wait_gone(self, title):
        wait_for("window %r to go" % title, lambda: not self.windows(title))

    def keys(self, *keys):
        self.run(["xdotool", "key", "--delay", str(KEY_DELAY)] + list(keys))

    def type(self, text):
        self.run(["xdotool", "type", "--delay", "40", text])

    def screenshot(self, path, window="root"):
        self.run(["import", "-window", window, path])

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def blue_share_of_bar(png):
    """How much of the progress bar in a window image is filled: along the row with the longest run
    of the bar's blue that the bar's white follows, the blue part of the bar's inside. The top
    quarter, where the caption has the same blue, is left out."""
    size = subprocess.run(["convert", png, "-format", "%w %h", "info:"], stdout=subprocess.PIPE, text=True,
                          check=True, timeout=WAIT).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True,
                         timeout=WAIT).stdout
    best = (0, 0)
    for y in range(height // 4, height):
        row = raw[y * width * 3:(y + 1) * width * 3]
        pixels = [tuple(row[i:i + 3]) for i in range(0, len(row), 3)]
        x = 0
        while x < width:
            if pixels[x][2] > 200 and pixels[x][0] < 120:
                start = x
                while x < width and pixels[x][2] > 200 and pixels[x][0] < 120:
                    x += 1
                blue = x - start
                while x < width and min(pixels[x]) > 240:
                    x += 1
                if x > start + blue and blue > best[0]:
                    best = (blue, x - start)
            x += 1
    return best[0] / best[1] if best[1] else 0.0


class dialogsWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver = os.environ.get("CUSTODEX_DIALOGS_DRIVER")
        if not cls.driver or not os.path.isfile(cls.driver):
            raise AssertionError("CUSTODEX_DIALOGS_DRIVER does not name the built dialogs driver")
        cls.display = display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="custodex-dialogs-")
        self.out = os.path.join(self.folder, "out.txt")
        self.program = None
        self.shots = os.environ.get("CUSTODEX_SCREENSHOTS")

    def tearDown(self):
        if self.program is not None and self.program.poll() is None:
            # A test that failed half way leaves the driver waiting in a dialog: it is the process
            # whose arguments name this test's result file (the wine desktop started it, so it is
            # not a child of ours), and the desktop ends after it.
            for pid in self.driver_processes():
                try:
                    os.kill(pid, 9)
                except ProcessLookupError:
                    pass
            try:
                self.program.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.program.kill()
                self.program.wait()
        shutil.rmtree(self.folder)

    def driver_processes(self):
        marker = windows_path(self.out).encode()
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    arguments = f.read().split(b"\0")
            except OSError:
                continue
            if marker in arguments and int(entry) != self.program.pid:
                pids.append(int(entry))
        return pids

    # ------------------------------------------------------------------------------------ helpers

    def start(self, *commands):
        """Starts the driver with the commands (each a list) in a wine desktop of its own."""
        args = [windows_path(self.out)]
        for i, command in enumerate(commands):
            args += (["+"] if i else []) + command
        env = self.display.env()
        env.setdefault("WINEPREFIX", os.path.join(ROOT, "build-windows", "wine"))
        env["WINEDEBUG"] = "-all"
        env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
        desktop = "custodex-dialogs-%d,%dx%d" % (os.getpid(), SCREEN[0], SCREEN[1])
        self.program = subprocess.Popen([WINE, "explorer", "/desktop=" + desktop, windows_path(self.driver)] + args,
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def results(self):
        if not os.path.exists(self.out):
            return []
        with open(self.out, encoding="utf-8") as f:
            return f.read().splitlines()

    def result(self, n):
        """The n-th result line (from 1), once it is written. Without it, the screen is kept."""
        try:
            return wait_for("result %d" % n, lambda: self.results()[n - 1] if len(self.results()) >= n else None)
        except AssertionError:
            self.screenshot("%s-missing-result-%d" % (self._testMethodName, n))
            raise

    def gate(self, name):
        return os.path.join(self.folder, name)

    def open_gate(self, name):
        with open(self.gate(name), "w"):
            pass

    def answer(self, title, *keys):
        """Waits for the dialog, puts the keyboard on it and presses the keys."""
        window = self.display.wait_window(title)
        self.display.run(["xdotool", "windowfocus", "--sync", window])
        time.sleep(0.3)  # the focus reaches wine through the X server; no reply tells when
        if keys:
            self.display.keys(*keys)

    def screenshot(self, name, window="root"):
        """A screenshot into CUSTODEX_SCREENSHOTS (or the test's folder); its path."""
        folder = self.shots or self.folder
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "dialogs-" + name + ".png")
        self.display.screenshot(path, window)
        return path

    def finished(self):
        wait_for("the driver to end", lambda: self.program.poll() is not None)
        self.assertEqual(self.program.returncode, 0)

    # -------------------------------------------------------------------------------------- boxes

    def test_message_boxes(self):
        title = "CUSTODEX skúška otázky"
        question = ["question", title, "Disk sa nepodarilo overiť.\nSkúsiť znova?", "Skúsiť znova", "Nie, späť",
                    "Zobraziť záznam"]
        error = ["error", "CUSTODEX chyba", "Súbor sa nepodarilo prečítať.", "Rozumiem", "Zobraziť záznam"]
        cancelled = ["cancel-on", windows_path(self.gate("box")), "question", "CUSTODEX zrušená otázka",
                     "Vložte ďalší disk.", "Pokračovať", "Zrušiť", ""]
        # The buttons stand in the order accept, extra, refuse; the accepting one has the focus.
        answers = [
            (["Return"], "question: ok"),
            (["Tab", "space"], "question: extra"),
            (["Tab", "Tab", "space"], "question: canceled"),
            (["Escape"], "question: canceled"),
        ]
        self.start(*([question] * len(answers) + [error, cancelled]))
        for n, (keys, expected) in enumerate(answers, 1):
            with self.subTest(keys=keys):
                if n == 1:
                    self.display.wait_window(title)
                    self.screenshot("question")
                self.answer(title, *keys)
                self.assertEqual(self.result(n), expected)
        # Closing an error box is taking note of it, even when it has an extra button.
        self.answer("CUSTODEX chyba", "alt+F4")
        self.assertEqual(self.result(len(answers) + 1), "error: ok")
        # A cancelled context takes the box away.
        self.display.wait_window("CUSTODEX zrušená otázka")
        self.open_gate("box")
        self.assertEqual(self.result(len(answers) + 2), "question: context canceled")
        self.display.wait_gone("CUSTODEX zrušená otázka")
        self.finished()

    # ----------------------------------------------------------------------------------- choosers

    def test_choosers(self):
        start = os.path.join(self.folder, "štart")
        os.makedirs(os.path.join(start, "vnutri"))
        for name in ("prvy.txt", "druhy.txt", "treti.txt", "manifest.json", "archive-000000001.tar.age"):
            with open(os.path.join(start, name), "w") as f:
                f.write("obsah\n")
        start_text = windows_path(start) + "\\"
        self.start(["folder", "Vyberte priečinok skúška", start_text],
                   ["files", "Vyberte súbory skúška", start_text, "Textové súbory", "*.txt"],
                   ["save", "Uložiť výsledok skúška", start_text, "návrh.json"],
                   ["file", "Vyberte archív skúška", start_text, "Archív CUSTODEX", "manifest.json", "*.tar.age",
                    "*.tar"],
                   ["cancel-on", windows_path(self.gate("chooser")), "files", "Vyberte zrušené súbory", start_text])

        # A folder's path typed into the name field (relative to the folder shown: xdotool types
        # letters beyond ASCII by rebinding a key for a moment, which a busy display can miss) and
        # Enter: that folder.
        self.answer("Vyberte priečinok skúška")
        self.screenshot("folder")
        self.display.type("vnutri")
        self.display.keys("Return")
        self.assertEqual(self.result(1), "folder: " + windows_path(os.path.join(start, "vnutri")))

        # Two names typed in quotes: both files, in the typed order.
        self.answer("Vyberte súbory skúška")
        self.display.type('"druhy.txt" "prvy.txt"')
        self.display.keys("Return")
        self.assertEqual(self.result(2), "files: %s|%s" % (windows_path(os.path.join(start, "druhy.txt")),
                                                          windows_path(os.path.join(start, "prvy.txt"))))

        # The name of an existing file: given back without a question about replacing it.
        self.answer("Uložiť výsledok skúška")
        self.screenshot("save")
        self.display.keys("ctrl+a")
        self.display.type("treti.txt")
        self.display.keys("Return")
        self.assertEqual(self.result(3), "save: " + windows_path(os.path.join(start, "treti.txt")))

        # One file under a named filter: the list shows only the files it lets through.
        self.answer("Vyberte archív skúška")
        time.sleep(0.5)  # the list fills in the background: let it show
        self.screenshot("file-filter")
        self.display.type("manifest.json")
        self.display.keys("Return")
        self.assertEqual(self.result(4), "file: " + windows_path(os.path.join(start, "manifest.json")))

        # A cancelled context closes the open chooser.
        self.display.wait_window("Vyberte zrušené súbory")
        self.open_gate("chooser")
        self.assertEqual(self.result(5), "files: context canceled")
        self.display.wait_gone("Vyberte zrušené súbory")
        self.finished()

    # ----------------------------------------------------------------------------------- progress

    def test_progress_window(self):
        icon = windows_path(os.path.join(ROOT, "src", "app", "windows", "custodex.ico"))
        text = "Overujem balík — 1.5 / 3.0 MiB\nC:\\zálohy\\archive-000000001.tar"
        titles = ["CUSTODEX priebeh zrušiť", "CUSTODEX priebeh zavrieť", "CUSTODEX priebeh program"]
        self.start(*[["progress", t, icon, text, "49", windows_path(self.gate("progress%d" % i))]
                     for i, t in enumerate(titles)])

        # The text and the value show; "Zrušiť" (the focused button) dismisses it.
        self.assertEqual(self.result(1), "progress: shown")
        window = self.display.wait_window(titles[0])
        time.sleep(0.5)  # the text and the value are posted to the window: let it draw them
        self.screenshot("progress")
        share = blue_share_of_bar(self.screenshot("progress-window", window))
        self.assertAlmostEqual(share, 0.49, delta=0.03)
        self.answer(titles[0], "space")
        self.assertEqual(self.result(2), "progress: dismissed")
        self.assertEqual(self.result(3), "progress: closed")
        self.display.wait_gone(titles[0])

        # Closing the window dismisses it too.
        self.assertEqual(self.result(4), "progress: shown")
        self.answer(titles[1], "alt+F4")
        self.assertEqual(self.result(5), "progress: dismissed")
        self.assertEqual(self.result(6), "progress: closed")
        self.display.wait_gone(titles[1])

        # Closed by the program: gone, and no dismissal reported.
        self.assertEqual(self.result(7), "progress: shown")
        self.display.wait_window(titles[2])
        self.open_gate("progress2")
        self.assertEqual(self.result(8), "progress: not dismissed")
        self.assertEqual(self.result(9), "progress: closed")
        self.display.wait_gone(titles[2])
        self.finished()


if __name__ == "__main__":
    unittest.main()
