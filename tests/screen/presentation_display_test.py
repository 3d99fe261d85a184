"""The presentation script on a real X display, driven with real pointer and keyboard input.

The script is started exactly as the program starts it (/usr/bin/python3 -I -c SCRIPT, the request on
standard input). Each test class runs in a process of its own under ctest, with a display of its own.
"""

import copy
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import display  # noqa: E402  pylint: disable=wrong-import-position
from display import DisplayError, find, is_checked, is_enabled, key, press, text_of, type_text  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
# The program's own requests (made by tests/flows/screen_requests_test.cpp from the flows' builders)
# and, apart from them, forms that only the tests send: a text field, which no screen of the program
# has yet.
REQUESTS = Path(__file__).resolve().parent / "requests"
SYNTHETIC = Path(__file__).resolve().parent / "synthetic"
PYTHON = os.environ.get("CUSTODEX_PYTHON") or "/usr/bin/python3"
SCRIPT = (ROOT / "src/screen/linux/presentation.py").read_text(encoding="utf-8")
# A screen that does not end this long after its last input is a hang.
SCREEN_TIMEOUT = 30

BACK = "←  Späť"
BACK_HOME = "←  Späť na úvod"
CLOSE = "Close"
ACK = "Rozumiem, že pri strate hesla nebude možné obnoviť prístup k údajom v tomto šifrovanom archíve."
CONFIRM = "Potvrdiť heslo →"
CREATE = "Pokračovať →"
REMOVE = "Odobrať posledný"
APPROVE = "Schváliť úpravy  →"
CONTINUE = "Pokračovať →"
EDIT = "Upraviť výber"
PRIVATE = "PRIVATE – šifrovaný, s heslom"
# Every screen shows it last, in its footer.
FOOTER = "Verzia 0.9.0 TEST"

_display = None


def setUpModule():  # pylint: disable=invalid-name
    # No skipping: scripts/setup installs Xvfb, so a missing one is a broken machine.
    global _display  # pylint: disable=global-statement
    _display = display.VirtualDisplay(export=True)
    _display.__enter__()


def tearDownModule():  # pylint: disable=invalid-name
    if _display is not None:
        _display.__exit__(None, None, None)


def request(name, **changes):
    """A stored request, its icon made absolute, with top-level members replaced."""
    path = REQUESTS / f"{name}.json"
    if not path.exists():
        path = SYNTHETIC / f"{name}.json"
    loaded = json.loads(path.read_text(encoding="utf-8"))
    loaded["icon"] = str(ROOT / loaded["icon"])
    loaded.update(copy.deepcopy(changes))
    return loaded


class Screen:
    """One presentation process showing one request; leaving the block never leaves it running."""

    def __init__(self, req, env=None):
        self.input = tempfile.TemporaryFile()
        self.input.write(req if isinstance(req, bytes) else json.dumps(req, ensure_ascii=False).encode("utf-8"))
        self.input.seek(0)
        self.process = subprocess.Popen([PYTHON, "-I", "-c", SCRIPT], stdin=self.input, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=_display.env if env is None else env)

    def __enter__(self):
        return self

    def __exit__(self, *_exc):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate(timeout=SCREEN_TIMEOUT)
        self.input.close()
        return False

    def result(self):
        """(status, standard output, standard error) once the process ended by itself."""
        try:
            out, err = self.process.communicate(timeout=SCREEN_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate(timeout=SCREEN_TIMEOUT)
            raise AssertionError(f"the screen did not end within {SCREEN_TIMEOUT} s") from None
        return self.process.returncode, out, err


def drive(steps):
    for step, *args in steps:
        {"press": press, "type": type_text, "key": lambda keysym: key(None, keysym),
         "choose": choose}[step](*args)


def choose(choice, option):
    """Opens a choice with the pointer and picks one of its options."""
    press(choice)
    press(option, role="menu item")


class ScreenTestCase(unittest.TestCase):
    def run_screen(self, req, steps):
        with Screen(req) as screen:
            find(FOOTER)
            drive(steps)
            return screen.result()

    def assert_answer(self, result, expected):
        """expected: None for backing out, a text, or the dict a form answers with."""
        status, out, err = result
        self.assertEqual(status, 0, err.decode(errors="replace"))
        if expected is None:
            self.assertEqual(out, b"")
            return
        self.assertTrue(out.endswith(b"\n") and out.count(b"\n") == 1, out)
        if isinstance(expected, dict):
            self.assertEqual(json.loads(out.decode("utf-8")), expected)
            # Text comes back as UTF-8, not as \u escapes.
            for value in expected["values"].values():
                self.assertIn(json.dumps(value, ensure_ascii=False).encode("utf-8"), out)
        else:
            self.assertEqual(out.decode("utf-8"), expected + "\n")


class AnswerTest(ScreenTestCase):
    def test_every_button_answers(self):
        cases = [
            # The answers are the values the request gave each button, not their labels.
            ("home", [("press", "Vytvoriť archív")], "create"),
            ("home", [("press", "Obnoviť archív")], "restore"),
            ("home", [("press", "Skontrolovať archív")], "check"),
            ("home", [("press", "Viac informácií")], "website"),
            ("rename", [("press", APPROVE)], "approve"),
            ("sources-filled", [("press", CREATE)], {"action": "create", "values": {"mode": "standard"}}),
            ("sources-filled", [("choose", "Ochrana údajov", PRIVATE), ("press", REMOVE)],
             {"action": "remove", "values": {"mode": "private"}}),
            ("sources-empty", [("press", "Pridať priečinok")], {"action": "folder", "values": {"mode": "private"}}),
            ("summary", [("press", "Vytvoriť archív")], {"action": "start", "values": {}}),
        ]
        for name, steps, expected in cases:
            with self.subTest(request=name, steps=steps):
                self.assert_answer(self.run_screen(request(name), steps), expected)

    def test_backing_out_answers_nothing(self):
        ways = {
            "Escape": [("key", "Escape")],
            "Close": [("press", CLOSE)],
        }
        back_buttons = {"rename": BACK, "form-password": BACK, "sources-empty": BACK_HOME, "summary": BACK}
        cases = [(name, way, steps) for name in ("home", "rename", "form-password", "sources-empty")
                 for way, steps in ways.items()]
        cases += [(name, "back button", [("press", button)]) for name, button in back_buttons.items()]
        for name, way, steps in cases:
            with self.subTest(request=name, way=way):
                self.assert_answer(self.run_screen(request(name), steps), None)

    def test_home_has_no_back_button(self):
        with Screen(request("home")) as screen:
            find("Vytvoriť archív")
            for button in (BACK, BACK_HOME):
                with self.assertRaises(DisplayError):
                    find(button, timeout=0)
            key(None, "Escape")
            self.assert_answer(screen.result(), None)


class FormRulesTest(ScreenTestCase):
    def assert_enabled(self, expected):
        """expected: {control name: enabled?}"""
        self.assertEqual({name: is_enabled(name) for name in expected}, expected)

    def check_ack(self):
        press(ACK)
        display.wait_for(lambda: is_checked(ACK), display.DEFAULT_TIMEOUT, "the check box to be checked")

    def test_consent_and_matching_passwords_make_the_password_form_ready(self):
        password = "Kôň☃ žltý \"x\" \\ 1"
        with Screen(request("form-password")) as screen:
            self.assert_enabled({"Heslo": False, "Heslo ešte raz": False, CONFIRM: False, ACK: True})
            self.check_ack()
            self.assert_enabled({"Heslo": True, "Heslo ešte raz": True, CONFIRM: False})
            type_text("Heslo", password)
            self.assert_enabled({CONFIRM: False})
            type_text("Heslo ešte raz", password + "x")
            self.assert_enabled({CONFIRM: False})
            key(None, "BackSpace")
            display.wait_for(lambda: len(text_of("Heslo ešte raz", role="password text")) == len(password),
                             display.DEFAULT_TIMEOUT, "the last character to be deleted")
            self.assert_enabled({CONFIRM: True})
            # Taking back the consent disables the passwords and the confirmation again.
            press(ACK)
            display.wait_for(lambda: not is_checked(ACK), display.DEFAULT_TIMEOUT, "the check box to clear")
            self.assert_enabled({"Heslo": False, "Heslo ešte raz": False, CONFIRM: False})
            self.check_ack()
            press(CONFIRM)
            self.assert_answer(screen.result(), {"action": "continue", "values": {
                "ack": "true", "password": password, "repeat": password}})

    def test_empty_passwords_are_not_ready(self):
        with Screen(request("form-password")) as screen:
            self.check_ack()
            self.assert_enabled({"Heslo": True, CONFIRM: False})
            key(None, "Escape")
            self.assert_answer(screen.result(), None)

    def test_source_actions_need_sources(self):
        for name, has_sources in (("sources-empty", False), ("sources-filled", True)):
            with self.subTest(request=name), Screen(request(name)) as screen:
                self.assert_enabled({CREATE: has_sources, REMOVE: has_sources,
                                     "Pridať súbory": True, "Pridať priečinok": True})
                key(None, "Escape")
                self.assert_answer(screen.result(), None)

    def test_pressing_a_disabled_button_answers_nothing(self):
        for name, button in (("form-password", CONFIRM), ("sources-empty", CREATE), ("form-label", CONTINUE)):
            with self.subTest(request=name, button=button), Screen(request(name)) as screen:
                self.assertFalse(is_enabled(button))
                press(button)
                key(None, "Escape")
                self.assert_answer(screen.result(), None)

    def test_secondary_action_works_while_required_fields_are_empty(self):
        with Screen(request("form-label")) as screen:
            self.assert_enabled({EDIT: True, CONTINUE: False})
            press(EDIT)
            self.assert_answer(screen.result(), {"action": "edit", "values": {"label": "", "protection": "public"}})

    def test_typed_text_comes_back_exactly(self):
        label = "žluťoučký kôň ☃ – „Ä“ 'q' \\ €"
        with Screen(request("form-label")) as screen:
            type_text("Označenie", label)
            self.assert_enabled({CONTINUE: True})
            press(CONTINUE)
            self.assert_answer(screen.result(), {"action": "continue",
                                                 "values": {"label": label, "protection": "public"}})


class RequestTest(ScreenTestCase):
    def test_control_characters_in_a_source_are_shown_escaped(self):
        with Screen(request("rename")) as screen:
            shown = text_of(None, role="text")
            key(None, "Escape")
            self.assert_answer(screen.result(), None)
        self.assertIn("1.  /home/jana/Dokumenty/Zmluva: nájom?.pdf\n     →  Dokumenty/Zmluva_ nájom_.pdf", shown)
        self.assertIn("2.  '/home/jana/Fotky/leto\\n2024.jpg'\n     →  Fotky/leto_2024.jpg", shown)
        self.assertNotIn("leto\n2024", shown)

    def test_text_above_a_warning_keeps_every_line(self):
        # The form that names the folder of an unfinished creation: the text wraps to four lines and
        # more, and all of it lies above the warning box.
        req = request("form-unfinished")
        with Screen(req) as screen:
            _, text = find(req["text"], role="label")
            _, warning = find(req["warning"], role="label")
            key(None, "Escape")
            self.assert_answer(screen.result(), None)
        line = 18  # the body font's 16 px with its leading
        self.assertGreaterEqual(text[3], 4 * line, f"text {text}")
        self.assertLessEqual(text[1] + text[3], warning[1], f"text {text}, warning {warning}")

    def test_unusable_requests_fail_with_a_message(self):
        cases = [
            ("not JSON", b"{kind: home", "Expecting"),
            ("not an object", b"[\"home\"]", "not a JSON object"),
            ("unknown kind", json.dumps(request("home", kind="wizard")).encode(), "unknown screen kind 'wizard'"),
            ("home without its answers", json.dumps(request("home", actions=[])).encode(),
             "a home screen needs 4 actions"),
            ("not UTF-8", b"{\"kind\": \"home\", \"version\": \"\xff\"}", "utf-8"),
            ("unknown field kind", json.dumps(request("form-label", fields=[
                {"key": "k", "label": "L", "kind": "slider", "value": "", "required": False}])).encode(),
             "unknown field kind 'slider'"),
        ]
        for case, raw, message in cases:
            with self.subTest(case=case), Screen(raw) as screen:
                status, out, err = screen.result()
                self.assertNotEqual(status, 0)
                self.assertEqual(out, b"")
                self.assertIn(message, err.decode(errors="replace"))
                self.assertTrue(err.startswith(b"custodex presentation: "), err)

    def test_without_a_display_it_fails_with_a_message(self):
        env = {key: value for key, value in _display.env.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        with Screen(request("home"), env=env) as screen:
            status, out, err = screen.result()
        self.assertNotEqual(status, 0)
        self.assertEqual(out, b"")
        self.assertIn(b"cannot open the display", err)


if __name__ == "__main__":
    unittest.main()
