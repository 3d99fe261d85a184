"""Our age tool for Windows (TOOLS/age.exe) in a real console under wine: the console window of
wineconsole on a private Xvfb, the passphrase typed there with xdotool (it is read from the console,
never from the standard streams), against the reference age tool on Linux in both directions.

Environment: CUSTODEX_AGE_EXE (age.exe of the Windows build), WINEPREFIX.
"""
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from screen_window_test import WINE, Display, wait_until, windows_path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "launcher"))
from terminal import run_on_terminal  # noqa: E402  (the reference age reads a terminal only)

PASSPHRASE = "heslo pre konzolu 7"
RUN_LIMIT = 120  # seconds for one run of age.exe, the passphrase's scrypt under wine included


class AgeConsoleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display((1024, 700))
        cls.display.start()
        cls.env = dict(os.environ, DISPLAY=cls.display.name, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="custodex-age-console-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.scratch)])
        self.sample = self.scratch / "údaje.tar"
        self.sample.write_bytes(os.urandom(300_000) + "koniec – ďakujem".encode())

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=10)

    def run_in_console(self, args, typed_lines):
        """age.exe ARGS in a wineconsole window; each typed line is typed at one passphrase prompt."""
        desktop = f"custodex-age-{os.getpid()}-{len(typed_lines)}-{args[0]}"
        process = subprocess.Popen(
            [WINE, "explorer", f"/desktop={desktop},1024x700", "wineconsole", windows_path(os.environ["CUSTODEX_AGE_EXE"]),
             *args], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            def console():
                found = self.xdotool("search", "--onlyvisible", "--name", r"age\.exe$").stdout.split()
                return found[0] if found else None

            window = wait_until("the console of age.exe", console, RUN_LIMIT)
            for line in typed_lines:
                self.xdotool("windowfocus", "--sync", window)
                self.xdotool("type", "--delay", "60", line)
                self.xdotool("key", "Return")
            wait_until("age.exe to end", lambda: console() is None, RUN_LIMIT)
        finally:
            # The wine desktop outlives the console; it ends with the run.
            process.kill()
            process.wait()

    def test_decrypts_what_the_reference_tool_encrypted(self):
        encrypted = self.scratch / "údaje.tar.age"
        status, output = run_on_terminal(["/usr/bin/age", "-p", "-o", str(encrypted), str(self.sample)],
                                         PASSPHRASE, RUN_LIMIT)
        self.assertEqual(status, 0, output)
        decrypted = self.scratch / "späť.tar"
        self.run_in_console(["-d", "-o", windows_path(decrypted), windows_path(encrypted)], [PASSPHRASE])
        self.assertTrue(decrypted.exists(), "age.exe wrote no output")
        self.assertEqual(decrypted.read_bytes(), self.sample.read_bytes())

    def test_encrypts_for_the_reference_tool(self):
        encrypted = self.scratch / "od-windows.tar.age"
        # The passphrase and its confirmation.
        self.run_in_console(["-p", "-o", windows_path(encrypted), windows_path(self.sample)], [PASSPHRASE, PASSPHRASE])
        self.assertTrue(encrypted.exists(), "age.exe wrote no output")
        self.assertTrue(encrypted.read_bytes().startswith(b"age-encryption.org/v1\n-> scrypt "))
        decrypted = self.scratch / "späť.tar"
        status, output = run_on_terminal(["/usr/bin/age", "-d", "-o", str(decrypted), str(encrypted)], PASSPHRASE,
                                         RUN_LIMIT)
        self.assertEqual(status, 0, output)
        self.assertEqual(decrypted.read_bytes(), self.sample.read_bytes())

    def test_wrong_passphrase_leaves_no_output(self):
        encrypted = self.scratch / "údaje.tar.age"
        status, output = run_on_terminal(["/usr/bin/age", "-p", "-o", str(encrypted), str(self.sample)],
                                         PASSPHRASE, RUN_LIMIT)
        self.assertEqual(status, 0, output)
        decrypted = self.scratch / "späť.tar"
        self.run_in_console(["-d", "-o", windows_path(decrypted), windows_path(encrypted)], ["nesprávne heslo"])
        self.assertFalse(decrypted.exists())


if __name__ == "__main__":
    unittest.main()
