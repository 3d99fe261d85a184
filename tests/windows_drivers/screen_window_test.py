"""The Windows screen window as a person meets it: the screen driver (screen_driver.cpp) shows one
request under wine on a private X display (Xvfb), the test looks at what is drawn and answers with
real pointer and keyboard input (xdotool), and reads how the screen ended.

Each run gets a wine desktop of its own (explorer /desktop=...), which opens on our display even when
the prefix's wine server was started without one (scripts/test-windows runs it headless) or for
another display. The window is found inside that desktop by its colours: the client area begins
with the window background in its top-left corner and ends with the footer.

Environment: CUSTODEX_SCREEN_DRIVER (the driver's .exe, required), WINEPREFIX (default
build-windows/wine of this tree; it must exist), CUSTODEX_SCREENSHOTS (a folder that receives a PNG
of every rendered screen). Every wait is bounded: a screen that does not come, or does not end, fails.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
# The program's own requests (tests/flows/screen_requests_test.cpp makes them from the flows'
# builders) and the forms only tests send (a text field, which no program screen has yet).
REQUESTS = os.path.join(ROOT, "tests", "screen", "requests")
SYNTHETIC = os.path.join(ROOT, "tests", "screen", "synthetic")
ICON = os.path.join(ROOT, "src", "app", "windows", "custodex.ico")
WINE = "/usr/lib/wine/wine64"

START_TIMEOUT = 120.0  # a cold wine server, beside other tests on two cores, takes its time
END_TIMEOUT = 30.0
POLL = 0.1

# Palette of the window.
BACKGROUND = (0x10, 0x1C, 0x27)
LINE = (0x38, 0x53, 0x63)
FOOTER = (0x16, 0x27, 0x35)
ACCENT = (0xB4, 0xDD, 0xCC)
CONTROL = (0x1B, 0x2D, 0x3B)
NOTICE = (0x23, 0x3E, 0x49)
WARNING_FILL = (0x38, 0x25, 0x2B)
DISABLED_FILL = (0x17, 0x27, 0x33)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wait_until(what, condition, timeout):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {timeout:g} s")
        time.sleep(POLL)


def request(name, **changes):
    """A request of tests/screen/requests with the Windows icon, and any keys replaced."""
    path = os.path.join(REQUESTS, name + ".json")
    if not os.path.exists(path):
        path = os.path.join(SYNTHETIC, name + ".json")
    with open(path, encoding="utf-8") as source:
        data = json.load(source)
    data["icon"] = windows_path(ICON)
    data.update(changes)
    return data


class Display:
    """An Xvfb of our own, on a display number derived from the process id that nobody holds."""

    def __init__(self, size):
        self.size = size
        self.process = None
        self.name = None

    def start(self):
        for offset in range(40):
            number = 100 + (os.getpid() + offset) % 400
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            self.process = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", f"{self.size[0]}x{self.size[1]}x24", "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            socket = f"/tmp/.X11-unix/X{number}"
            try:
                wait_until("Xvfb socket", lambda: os.path.exists(socket) or self.process.poll() is not None, 20)
            except AssertionError:
                self.stop()
                raise
            if self.process.poll() is None:
                self.name = f":{number}"
                return
        raise AssertionError("no free X display number for Xvfb")

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None


class Screen:
    """One run of the driver: the window it shows and the way it ended."""

    count = 0

    def __init__(self, case, data, name):
        self.case = case
        self.name = name
        self.folder = tempfile.mkdtemp(prefix="custodex-screen-window-")
        self.request_file = os.path.join(self.folder, "request.json")
        self.answer_file = os.path.join(self.folder, "answer.txt")
        with open(self.request_file, "w", encoding="utf-8") as out:
            json.dump(data, out, ensure_ascii=False)
        Screen.count += 1
        self.desktop = f"custodex-screen-{os.getpid()}-{Screen.count}"
        self.process = subprocess.Popen(
            [WINE, "explorer", f"/desktop={self.desktop},{case.desktop_size[0]}x{case.desktop_size[1]}", case.driver,
             windows_path(self.request_file), windows_path(self.answer_file)],
            env=case.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.window = wait_until(f"desktop of {name}", self._find_desktop, START_TIMEOUT)
            # The window is mapped before it is painted: the client area is found once it is drawn.
            self.origin, self.client = wait_until(f"{name} painted", self._find_client, START_TIMEOUT)
        except BaseException:
            self.close()
            raise

    def _find_desktop(self):
        if self.process.poll() is not None:
            raise AssertionError(f"{self.name}: wine ended before showing a window: {self._read_answer()}")
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{self.desktop} "],
                               env=self.case.env, capture_output=True, text=True, timeout=10)
        ids = found.stdout.split()
        return ids[0] if ids else None

    def _find_client(self):
        if self.process.poll() is not None and os.path.exists(self.answer_file):
            raise AssertionError(f"{self.name}: the screen ended before it was drawn: {self._read_answer()}")
        width, height, pixels = self._desktop_image()

        def colour(x, y):
            offset = (y * width + x) * 3
            return tuple(pixels[offset:offset + 3])

        # The top-left corner: the first row with a long run of the window background.
        run = bytes(BACKGROUND) * 300
        for y in range(height):
            row = pixels[y * width * 3:(y + 1) * width * 3]
            start = row.find(run)
            while start >= 0 and start % 3:
                start = row.find(run, start + 1)
            if start >= 0:
                break
        else:
            return None
        x0, y0 = start // 3, y
        # Down the left edge through the body, the line and the footer; the footer's last row spans
        # the whole width.
        y = y0
        while y < height and colour(x0, y) in (BACKGROUND, LINE, FOOTER):
            y += 1
        if colour(x0, y - 1) != FOOTER:
            return None
        x = x0
        while x < width and colour(x, y - 1) == FOOTER:
            x += 1
        return (x0, y0), (x - x0, y - y0)

    def _desktop_image(self):
        """The desktop's pixels: width, height and RGB bytes (from a binary PPM)."""
        data = subprocess.run(["import", "-window", self.window, "-depth", "8", "ppm:-"], env=self.case.env,
                              capture_output=True, check=True, timeout=20).stdout
        fields = []
        position = 0
        while len(fields) < 4:  # magic, width, height, maximum
            while data[position:position + 1].isspace():
                position += 1
            end = position
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[position:end])
            position = end
        return int(fields[1]), int(fields[2]), data[position + 1:]

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.case.env, check=True, timeout=10,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def size(self):
        return self.client

    def click(self, x, y):
        self.xdotool("mousemove", "--window", self.window, str(self.origin[0] + x), str(self.origin[1] + y),
                     "click", "1")

    def key(self, *keys):
        # The pointer rests on the window's empty top, so that the keys go to this window.
        self.xdotool("mousemove", "--window", self.window, str(self.origin[0] + 500), str(self.origin[1] + 10),
                     "key", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "40", text)

    def region(self, x, y, width, height, image=None):
        """The RGB bytes of a rectangle of the client area, row by row; from `image` (one picture
        of the desktop) when given, else from a new one."""
        full_width, _height, pixels = image or self._desktop_image()
        x += self.origin[0]
        y += self.origin[1]
        return b"".join(pixels[((y + row) * full_width + x) * 3:((y + row) * full_width + x + width) * 3]
                        for row in range(height))

    def pixel(self, x, y):
        return tuple(self.region(x, y, 1, 1))

    def screenshot(self):
        folder = os.environ.get("CUSTODEX_SCREENSHOTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            # The client area, as a person sees the window's inside.
            (x, y), (width, height) = self.origin, self.client
            subprocess.run(["import", "-window", self.window, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                            os.path.join(folder, f"windows-{self.name}.png")],
                           env=self.case.env, check=True, timeout=20)

    def _read_answer(self):
        try:
            with open(self.answer_file, encoding="utf-8") as source:
                return source.read()
        except FileNotFoundError:
            return "(no answer file)"

    def outcome(self):
        """Waits for the driver to end and returns what it wrote."""
        try:
            self.process.wait(timeout=END_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"{self.name}: the screen did not end within {END_TIMEOUT:g} s")
        self.case.assertEqual(self.process.returncode, 0, self.name)
        return self._read_answer()

    def close(self):
        # A screen left open by a failed test: its driver runs as a process of its own beside the
        # desktop; it is the one whose arguments name this run's request file.
        marker = windows_path(self.request_file).encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as source:
                    arguments = source.read().split(b"\0")
            except OSError:
                continue
            if marker in arguments:
                try:
                    os.kill(int(entry), signal.SIGKILL)
                except ProcessLookupError:
                    pass
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class WindowTestCase(unittest.TestCase):
    """One display per test class; every test runs the driver once or a few times on it."""

    @classmethod
    def setUpClass(cls):
        cls.driver = os.environ.get("CUSTODEX_SCREEN_DRIVER", "")
        if not cls.driver or not os.path.isfile(cls.driver):
            raise AssertionError(f"CUSTODEX_SCREEN_DRIVER does not name the driver: {cls.driver!r}")
        prefix = os.environ.get("WINEPREFIX") or os.path.join(ROOT, "build-windows", "wine")
        if not os.path.isdir(prefix):
            raise AssertionError(f"the wine prefix {prefix} is missing")
        for tool in ("Xvfb", "xdotool", "import", WINE):
            if shutil.which(tool) is None:
                raise AssertionError(f"{tool} is not installed")
        cls.prefix = cls.prepare_prefix(prefix)
        cls.display = Display(cls.desktop_size)
        cls.display.start()
        cls.env = dict(os.environ, DISPLAY=cls.display.name, WINEPREFIX=cls.prefix, WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")

    desktop_size = (1280, 1024)

    @classmethod
    def prepare_prefix(cls, prefix):
        return prefix

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()
        cls.release_prefix()

    @classmethod
    def release_prefix(cls):
        pass

    def show(self, data, name):
        screen = Screen(self, data, name)
        self.addCleanup(screen.close)
        return screen


class RenderTest(WindowTestCase):
    """Each kind is drawn at its size, in its colours, with the form rules applied; Escape ends it."""

    CASES = [
        # request, window size, (x, y, colour) points to look at
        ("home", (1000, 650), [(5, 5, BACKGROUND), (300, 378, ACCENT), (700, 378, CONTROL), (100, 518, CONTROL)]),
        ("rename", (1000, 650), [(900, 136, NOTICE), (840, 530, ACCENT)]),
        # The password form as first shown: consent not given, so its primary action is disabled.
        ("form-password", (1000, 780), [(940, 200, WARNING_FILL), (500, 652, DISABLED_FILL)]),
        # Nothing selected: "Odobrať posledný" and "Pokračovať →" are disabled, adding is not.
        ("sources-empty", (1000, 720), [(60, 596, CONTROL), (520, 596, DISABLED_FILL), (750, 596, DISABLED_FILL)]),
        ("sources-filled", (1000, 720), [(520, 596, CONTROL), (750, 596, ACCENT)]),
        # One primary action across the whole row.
        ("summary", (1000, 720), [(60, 596, ACCENT), (900, 596, ACCENT)]),
    ]

    def test_kinds(self):
        for name, size, points in self.CASES:
            with self.subTest(name):
                screen = self.show(request(name), name)
                try:
                    self.assertEqual(screen.size(), size)
                    for x, y, colour in points:
                        self.assertEqual(screen.pixel(x, y), colour, f"{name} at {x}, {y}")
                    screen.screenshot()
                    screen.key("Escape")
                    self.assertEqual(screen.outcome(), "canceled")
                finally:
                    # Its wine desktop goes now, not at the end of the test, so that no earlier
                    # desktop stays on the display beside the next one, failed or not.
                    screen.close()

    # A form with a warning keeps every line of its text: the box moves below the text and is as
    # tall as its own text. The case is the form that names the folder of an unfinished creation.
    def test_every_line_above_the_warning_shows(self):
        folder = "Z:\\Archívy\\Zákazka 2026 – účtovníctvo, zmluvy a faktúry, dodatky a prílohy\\.CUSTODEX-rozpracovane-1"
        data = request("form-unfinished")
        data["text"] = data["text"].split("\n")[0] + "\nPracovný priečinok: " + folder + "\nPríprava bola zrušená."
        screen = self.show(data, "form-unfinished")
        self.assertEqual(screen.size(), (1000, 780))
        image = screen._desktop_image()
        # The box: the warning fill down its right edge, where no text reaches.
        box = [y for y in range(84, 640) if tuple(screen.region(950, y, 1, 1, image)) == WARNING_FILL]
        self.assertTrue(box, "no warning box")
        top, bottom = box[0], box[-1]
        self.assertLess(bottom - top, 60, "the box is as tall as its one line")
        # Lines of text between the title and the box: runs of rows with light ink on the background.
        lines, inked = 0, False
        for y in range(84, top):
            row = screen.region(42, y, 916, 1, image)
            ink = any(row[i] > 110 for i in range(0, len(row), 3))
            lines += ink and not inked
            inked = ink
        screen.screenshot()
        # The first sentence and the folder wrap: at least four lines, the cause among them.
        self.assertGreaterEqual(lines, 4, f"lines of text above the box at {top}")
        screen.key("Escape")
        self.assertEqual(screen.outcome(), "canceled")


class RequestPictures(WindowTestCase):
    """Pictures for people, not a check: every request saved in CUSTODEX_REQUESTS (the screens the
    program showed in the flows test, scripts/screenshots) drawn in the window and saved as
    windows-<name>.png in CUSTODEX_SCREENSHOTS. Skipped unless both are given."""

    @classmethod
    def setUpClass(cls):
        if not (os.environ.get("CUSTODEX_REQUESTS") and os.environ.get("CUSTODEX_SCREENSHOTS")):
            raise unittest.SkipTest("CUSTODEX_REQUESTS and CUSTODEX_SCREENSHOTS name no pictures to make")
        super().setUpClass()

    def test_pictures(self):
        folder = os.environ["CUSTODEX_REQUESTS"]
        for file in sorted(name for name in os.listdir(folder) if name.endswith(".json")):
            name = file[:-len(".json")]
            with self.subTest(name):
                with open(os.path.join(folder, file), encoding="utf-8") as source:
                    data = json.load(source)
                data["icon"] = windows_path(ICON)
                screen = self.show(data, name)
                screen.screenshot()
                screen.key("Escape")
                self.assertEqual(screen.outcome(), "canceled")
                screen.close()


class AnswerTest(WindowTestCase):
    """Home and rename answer with the pressed button; closing and the back button cancel."""

    def test_create_card(self):
        screen = self.show(request("home"), "home-create")
        screen.click(285, 433)
        # The value the request gave the card, not its label.
        self.assertEqual(screen.outcome(), "answer:create")

    def test_closing_the_window(self):
        screen = self.show(request("home"), "home-close")
        screen.key("alt+F4")
        self.assertEqual(screen.outcome(), "canceled")

    def test_enter_in_rename_goes_back(self):
        # The focus starts on "←  Späť k výberu": Enter never approves the changes.
        screen = self.show(request("rename"), "rename-enter")
        screen.key("Return")
        self.assertEqual(screen.outcome(), "canceled")


class FailureTest(WindowTestCase):
    """A screen that cannot be shown says why and shows nothing."""

    def test_missing_icon(self):
        folder = tempfile.mkdtemp(prefix="custodex-screen-window-")
        self.addCleanup(shutil.rmtree, folder, True)
        request_file = os.path.join(folder, "request.json")
        answer_file = os.path.join(folder, "answer.txt")
        with open(request_file, "w", encoding="utf-8") as out:
            json.dump(request("home", icon=windows_path(os.path.join(folder, "chyba.ico"))), out, ensure_ascii=False)
        run = subprocess.run([WINE, "explorer", f"/desktop=custodex-screen-{os.getpid()}-icon,800x600", self.driver,
                              windows_path(request_file), windows_path(answer_file)],
                             env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=START_TIMEOUT)
        self.assertEqual(run.returncode, 0)
        with open(answer_file, encoding="utf-8") as source:
            self.assertRegex(source.read(), r"^error:Načítanie ikony: .+chyba\.ico")


class FormTest(WindowTestCase):
    """A form answers with its values once it is ready, and not before."""

    @staticmethod
    def password_rows(screen):
        """Where the password form's rows are: they follow the warning box, which is as tall as its
        measured text. The y of the consent box, the two passwords and "Dočasne zobraziť heslo"."""
        image = screen._desktop_image()
        fill = [y for y in range(84, 640) if tuple(screen.region(950, y, 1, 1, image)) == WARNING_FILL]
        start = fill[-1] + 2 + 19  # the box's border row, then the gap before the first field
        return start + 27, start + 65 + 18, start + 111 + 18, start + 157 + 16

    def test_password_form(self):
        screen = self.show(request("form-password"), "form-password-answer")
        consent, first, second, show = self.password_rows(screen)
        # Before consent the password fields take nothing and the primary action does nothing.
        screen.click(600, first)
        screen.type("skorej")
        screen.click(500, 672)
        screen.click(60, consent)  # "Rozumiem, …"
        screen.click(600, first)
        screen.type("Tajne heslo 7")
        screen.click(600, second)
        screen.type("Tajne heslo 7")
        # "Dočasne zobraziť heslo" shows both passwords in clear text and masks them again; the
        # values stay as typed. Only the first characters are compared: the caret blinks at the end.
        def passwords():
            return screen.region(250, first - 14, 50, 28), screen.region(250, second - 14, 50, 28)

        masked = passwords()
        screen.click(60, show)
        wait_until("both passwords shown in clear",
                   lambda: all(now != before for now, before in zip(passwords(), masked)), 10)
        screen.click(60, show)
        wait_until("both passwords masked again", lambda: passwords() == masked, 10)
        screen.click(500, 672)
        answer = screen.outcome()
        self.assertTrue(answer.startswith("answer:"), answer)
        self.assertEqual(json.loads(answer[len("answer:"):]),
                         {"action": "continue",
                          "values": {"ack": "true", "password": "Tajne heslo 7", "repeat": "Tajne heslo 7"}})

    def test_passwords_that_differ_keep_the_form_unready(self):
        screen = self.show(request("form-password"), "form-password-differ")
        consent, first, second, _show = self.password_rows(screen)
        screen.click(60, consent)
        screen.click(600, first)
        screen.type("jedno")
        screen.click(600, second)
        screen.type("druhe")
        self.assertEqual(screen.pixel(500, 652), DISABLED_FILL)
        screen.click(500, 672)  # disabled: no answer
        screen.key("Escape")
        self.assertEqual(screen.outcome(), "canceled")

    def test_text_field(self):
        # Enter in a text field does nothing; the primary action comes alive once the required text
        # is there. A choice whose value names no option starts with none chosen and is left out of
        # the values.
        data = request("form-label")
        data["fields"][1]["value"] = ""
        screen = self.show(data, "form-label")
        screen.click(600, 172)
        screen.xdotool("key", "Return")
        screen.type("Disk 1")
        screen.click(800, 612)
        answer = screen.outcome()
        self.assertTrue(answer.startswith("answer:"), answer)
        self.assertEqual(json.loads(answer[len("answer:"):]), {"action": "continue", "values": {"label": "Disk 1"}})

    def test_disabled_create_then_escape(self):
        screen = self.show(request("sources-empty"), "sources-empty-click")
        screen.click(900, 612)  # "Pokračovať →", disabled while nothing is selected
        screen.key("Escape")
        self.assertEqual(screen.outcome(), "canceled")


class DpiTest(WindowTestCase):
    """At 144 DPI everything the window draws is 1.5 times as large, and it still answers.

    The DPI is a setting of the wine prefix, so this class works in a copy of its own: hard links to
    the shared prefix's files, with the registry files copied and changed (wine replaces those
    files, never the linked ones, when it saves)."""

    desktop_size = (1700, 1300)
    DPI = 144

    @classmethod
    def prepare_prefix(cls, prefix):
        cls.copy = tempfile.mkdtemp(prefix="custodex-screen-dpi-")
        copy = os.path.join(cls.copy, "wine")
        subprocess.run(["cp", "-al", prefix, copy], check=True, timeout=120)
        for name in ("system.reg", "user.reg", "userdef.reg", ".update-timestamp"):
            target = os.path.join(copy, name)
            if os.path.exists(target):
                os.unlink(target)
                shutil.copy2(os.path.join(prefix, name), target)
        for name in ("system.reg", "user.reg"):
            path = os.path.join(copy, name)
            with open(path, encoding="utf-8", errors="surrogateescape") as source:
                text = source.read()
            if '"LogPixels"=dword:' not in text:
                raise AssertionError(f"{path} does not set LogPixels")
            text = re.sub(r'"LogPixels"=dword:[0-9a-f]{8}', f'"LogPixels"=dword:{cls.DPI:08x}', text)
            with open(path, "w", encoding="utf-8", errors="surrogateescape") as out:
                out.write(text)
        return copy

    @classmethod
    def release_prefix(cls):
        subprocess.run([os.path.join(os.path.dirname(WINE), "wineserver"), "-k"],
                       env=dict(os.environ, WINEPREFIX=cls.prefix), timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(cls.copy, ignore_errors=True)

    def s(self, logical):
        return logical * self.DPI // 96

    def test_plain_form(self):
        screen = self.show(request("form-label"), "form-label-144")
        self.assertEqual(screen.size(), (1500, 1080))
        self.assertEqual(screen.pixel(self.s(60), self.s(596)), CONTROL)
        self.assertEqual(screen.pixel(self.s(750), self.s(596)), DISABLED_FILL)
        # The heading is drawn 43 pixels high (29 at 96 DPI): the ink of "Označenie disku", from the
        # top of "d" and "k" to the base line, is about three quarters of that.
        image = screen._desktop_image()
        title = [y for y in range(self.s(28), self.s(73))
                 if any(value > 200 for value in screen.region(self.s(42), y, self.s(400), 1, image))]
        self.assertTrue(29 <= title[-1] - title[0] + 1 <= 35, f"ink rows {title[0]} to {title[-1]}")
        screen.screenshot()
        screen.click(self.s(600), self.s(172))
        screen.type("Disk 2")
        screen.click(self.s(800), self.s(612))
        answer = screen.outcome()
        self.assertEqual(json.loads(answer[len("answer:"):]),
                         {"action": "continue", "values": {"label": "Disk 2", "protection": "public"}})


if __name__ == "__main__":
    unittest.main()
