"""A private X display for the screen tests, driven with real pointer and keyboard input.

Python tests use it as a module:

    with VirtualDisplay(export=True) as display:
        process = subprocess.Popen(..., env=display.env)
        press("Vytvoriť archív")

The C++ tests use it as a program, under /usr/bin/python3 (the one with the GTK and AT-SPI bindings):

    display.py serve                   starts a display, prints DISPLAY=..., DBUS_SESSION_BUS_ADDRESS=...
                                       and "ready", and keeps it until standard input ends or SIGTERM
    display.py press NAME [--timeout S]       clicks the centre of the control called NAME
                                       (press, wait, wait-gone, enabled: --role R narrows by role)
    display.py wait NAME [--timeout S]        waits until a control called NAME is showing
    display.py wait-gone NAME [--timeout S]   waits until no control called NAME is showing
    display.py enabled NAME [--timeout S]     prints "enabled" or "disabled"
    display.py type NAME TEXT [--timeout S]   clicks into the entry called NAME and types TEXT
    display.py text [NAME] [--role R] [--timeout S]
                                       prints the whole text of the one showing text view (or the
                                       control called NAME, of role R)
    display.py key KEYSYM [--window-name T] [--timeout S]
                                       presses a key in the named, else the focused, else the
                                       newest window
    display.py screenshot FILE [--window-name T] [--timeout S]
                                       saves the screen, or the named window, as an image

The commands other than serve run inside such a display: DISPLAY and DBUS_SESSION_BUS_ADDRESS come
from the environment. They end with status 0 on success and with status 1 and a one-line message on
standard error otherwise. Controls are found through the accessibility tree (AT-SPI) by the name a
person sees on them; every wait has a limit, so a screen that never comes fails instead of hanging.

Only one display can be queried through AT-SPI per process: the accessibility library binds itself
to the first bus it reaches. A test process that starts a display therefore passes export=True,
which puts the display into os.environ before anything is queried.
"""

import argparse
import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DEFAULT_TIMEOUT = 20.0
START_TIMEOUT = 20.0
COMMAND_TIMEOUT = 20.0
STOP_TIMEOUT = 5.0
POLL_INTERVAL = 0.05
# A press that lands while GTK is still laying the window out may miss the button; a control counts
# as settled once its place on the screen stayed the same for two looks in a row.
SETTLE_INTERVAL = 0.05
TYPE_DELAY_MS = 30
PR_SET_PDEATHSIG = 1


class DisplayError(Exception):
    """A display that cannot be started, or a control that does not come or does not go."""


# ------------------------------------------------------------------------------------ the display


def _read_line(stream_fd, timeout, what):
    """Reads one line from a raw descriptor within the time limit."""
    deadline = time.monotonic() + timeout
    data = b""
    while not data.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise DisplayError(f"{what} did not answer within {timeout:g} s")
        ready, _, _ = select.select([stream_fd], [], [], remaining)
        if not ready:
            continue
        chunk = os.read(stream_fd, 4096)
        if not chunk:
            raise DisplayError(f"{what} ended before it answered")
        data += chunk
    return data.decode().strip()


def _end_with_us():
    # Runs in the child just before it starts: the kernel ends the server and the bus when this
    # process dies, even when it is killed without a chance to clean up.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def _send(process, group, signum):
    """Signals a child, or the whole process group it leads; one already gone is no error."""
    try:
        if group:
            os.killpg(process.pid, signum)
        else:
            process.send_signal(signum)
    except ProcessLookupError:
        pass


def _stop(process, group):
    """Ends a child (and, when it leads one, its process group) and waits for it."""
    if process is None:
        return
    _send(process, group, signal.SIGTERM)
    try:
        process.wait(timeout=STOP_TIMEOUT)
    except subprocess.TimeoutExpired:
        _send(process, group, signal.SIGKILL)
        process.wait(timeout=STOP_TIMEOUT)
    if group:
        # Services the bus started for us (the accessibility bus and its registry) share its group
        # and end with it; any that outlive the first signal get the second.
        deadline = time.monotonic() + STOP_TIMEOUT
        while _live_members(process.pid):
            if time.monotonic() >= deadline:
                raise DisplayError(f"processes of group {process.pid} outlived {STOP_TIMEOUT:g} s")
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                break
            time.sleep(POLL_INTERVAL)


def _live_members(group):
    """The processes of the group that still run; ended ones wait for init to collect them."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] not in ("Z", "X"):
            members.append(int(entry))
    return members


class VirtualDisplay:
    """Xvfb with a private D-Bus session bus; .env is os.environ pointed at both."""

    def __init__(self, export=False, width=1280, height=1024):
        self.export = export
        self.size = f"{width}x{height}x24"
        self.server = None
        self.bus = None
        self.runtime_dir = None
        self.display = None
        self.bus_address = None
        self.env = None
        self._saved_environ = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self._teardown()
            raise
        return self

    def __exit__(self, *_exc):
        self._teardown()
        return False

    def _start(self):
        if shutil.which("Xvfb") is None:
            raise DisplayError("Xvfb is not installed (scripts/setup installs it)")
        # The display number is the server's own choice: parallel tests never ask for the same one.
        # Without -noreset the server would start afresh whenever its last client left, between two
        # screens, dropping what the accessibility bus announced on it.
        read_fd, write_fd = os.pipe()
        try:
            self.server = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.size, "-nolisten", "tcp",
                 "-noreset"],
                pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, start_new_session=True, preexec_fn=_end_with_us)
            os.close(write_fd)
            write_fd = None
            number = _read_line(read_fd, START_TIMEOUT, "Xvfb")
        finally:
            os.close(read_fd)
            if write_fd is not None:
                os.close(write_fd)
        if not number.isdigit():
            raise DisplayError(f"Xvfb announced the display {number!r}")
        self.display = f":{number}"

        # A runtime folder of our own keeps the accessibility bus of this display apart from others.
        self.runtime_dir = tempfile.mkdtemp(prefix="custodex-display-")
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("NO_AT_BRIDGE", None)
        env["GDK_BACKEND"] = "x11"
        # The bus leads a process group of its own, so that the services it starts end with it; its
        # socket lives in the runtime folder, which goes with the display.
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
             f"--address=unix:dir={self.runtime_dir}"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            start_new_session=True, preexec_fn=_end_with_us)
        self.bus_address = _read_line(self.bus.stdout.fileno(), START_TIMEOUT, "dbus-daemon")
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        self.env = env
        if self.export:
            self._saved_environ = dict(os.environ)
            os.environ.update({key: env[key] for key in
                               ("DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "GDK_BACKEND")})
            for key in ("AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY", "NO_AT_BRIDGE"):
                os.environ.pop(key, None)

    def _teardown(self):
        if self._saved_environ is not None:
            os.environ.clear()
            os.environ.update(self._saved_environ)
            self._saved_environ = None
        # Everything is ended even when one part will not go; the first failure is reported.
        failures = []
        for process in (self.bus, self.server):
            try:
                _stop(process, group=True)
            except (DisplayError, subprocess.TimeoutExpired, OSError) as err:
                failures.append(err)
        if self.bus is not None and self.bus.stdout is not None:
            self.bus.stdout.close()
        self.bus = None
        self.server = None
        if self.runtime_dir is not None:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
            self.runtime_dir = None
        if failures:
            raise DisplayError(f"the display did not end cleanly: {failures[0]}")


# ------------------------------------------------------------------------------- finding controls


def _atspi():
    import pyatspi  # pylint: disable=import-outside-toplevel

    return pyatspi


def _role_name(accessible):
    try:
        return accessible.getRoleName()
    except Exception:  # pylint: disable=broad-except
        return ""


def _walk(accessible, depth=0):
    """Every accessible below the given one; controls that vanish while we look are skipped."""
    if accessible is None or depth > 60:
        return
    yield accessible
    try:
        count = accessible.childCount
    except Exception:  # pylint: disable=broad-except
        return
    for index in range(count):
        try:
            child = accessible.getChildAtIndex(index)
        except Exception:  # pylint: disable=broad-except
            continue
        yield from _walk(child, depth + 1)


def _showing_matches(name, role):
    """The showing controls called name, with their extents (x, y, width, height) on the screen.

    A form's label carries the same text as the control beside it; without a role asked for, the
    control wins over the label."""
    pyatspi = _atspi()
    found = []
    desktop = pyatspi.Registry.getDesktop(0)
    for application in _walk_children(desktop):
        for accessible in _walk(application):
            try:
                if name is not None and accessible.name != name:
                    continue
                role_name = _role_name(accessible)
                if role is not None and role_name != role:
                    continue
                if not accessible.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            except Exception:  # pylint: disable=broad-except
                continue
            # A combo box shows its open list both as its own child and as the list's window.
            if any(accessible == seen for seen, _, _ in found):
                continue
            if extents.width > 0 and extents.height > 0:
                found.append((accessible, (extents.x, extents.y, extents.width, extents.height), role_name))
    if role is None and len(found) > 1:
        controls = [match for match in found if match[2] != "label"]
        if controls:
            found = controls
    return [(accessible, extents) for accessible, extents, _ in found]


def _walk_children(accessible):
    try:
        count = accessible.childCount
    except Exception:  # pylint: disable=broad-except
        return
    for index in range(count):
        try:
            yield accessible.getChildAtIndex(index)
        except Exception:  # pylint: disable=broad-except
            continue


def _describe(name, role):
    return ("any name" if name is None else f"{name!r}") + (f" ({role})" if role else "")


def find(name, role=None, timeout=DEFAULT_TIMEOUT):
    """The showing control called name (of the given role name, if any) and its extents, once it has
    kept its place for a moment. Fails when none comes in time or when several match."""
    deadline = time.monotonic() + timeout
    previous = None
    while True:
        found = _showing_matches(name, role)
        if len(found) > 1:
            raise DisplayError(f"{len(found)} controls are called {_describe(name, role)}")
        if found and found[0][1] == previous:
            return found[0]
        previous = found[0][1] if found else None
        if time.monotonic() >= deadline:
            state = "did not keep its place" if found else "showed"
            raise DisplayError(f"no control {_describe(name, role)} {state} within {timeout:g} s")
        time.sleep(SETTLE_INTERVAL if found else POLL_INTERVAL)


def wait_gone(name, role=None, timeout=DEFAULT_TIMEOUT):
    deadline = time.monotonic() + timeout
    while _showing_matches(name, role):
        if time.monotonic() >= deadline:
            raise DisplayError(f"the control {_describe(name, role)} still shows after {timeout:g} s")
        time.sleep(POLL_INTERVAL)


def has_state(name, state, role=None, timeout=DEFAULT_TIMEOUT):
    """Whether the control called name has the AT-SPI state (a pyatspi.STATE_... value, or its name
    without the prefix: "sensitive", "checked")."""
    if isinstance(state, str):
        state = getattr(_atspi(), "STATE_" + state.upper())
    accessible, _ = find(name, role=role, timeout=timeout)
    return accessible.getState().contains(state)


def is_enabled(name, role=None, timeout=DEFAULT_TIMEOUT):
    return has_state(name, "sensitive", role=role, timeout=timeout)


def is_checked(name, role=None, timeout=DEFAULT_TIMEOUT):
    return has_state(name, "checked", role=role, timeout=timeout)


def text_of(name=None, role="text", timeout=DEFAULT_TIMEOUT):
    """The whole text of a showing control with a text interface: by default the one text view or
    entry of the given name (any name when None)."""
    accessible, _ = find(name, role=role, timeout=timeout)
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


# ------------------------------------------------------------------------------------------ input


def _xdotool(*args, timeout=COMMAND_TIMEOUT):
    if shutil.which("xdotool") is None:
        raise DisplayError("xdotool is not installed (scripts/setup installs it)")
    try:
        result = subprocess.run(["xdotool", *args], stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=timeout, check=False)
    except subprocess.TimeoutExpired as err:
        raise DisplayError(f"xdotool {args[0]} did not finish within {timeout:g} s") from err
    if result.returncode != 0:
        message = result.stderr.decode(errors="replace").strip() or f"status {result.returncode}"
        raise DisplayError(f"xdotool {args[0]}: {message}")
    return result.stdout.decode(errors="replace")


def _centre(extents):
    """The middle of a control, which must lie on the screen: the pointer cannot go anywhere else."""
    x, y, width, height = extents
    centre = x + width // 2, y + height // 2
    screen_width, screen_height = (int(size) for size in _xdotool("getdisplaygeometry").split())
    if not (0 <= centre[0] < screen_width and 0 <= centre[1] < screen_height):
        raise DisplayError(f"the control at {x},{y} ({width}x{height}) lies off the "
                           f"{screen_width}x{screen_height} screen")
    return centre


def press(name, role=None, timeout=DEFAULT_TIMEOUT):
    """Clicks the centre of the control with the pointer, as a person would."""
    _, extents = find(name, role=role, timeout=timeout)
    x, y = _centre(extents)
    _xdotool("mousemove", "--sync", str(x), str(y))
    _xdotool("click", "1")


def _top_windows():
    """The showing top-level windows with their places, topmost first: (id, x, y, width, height)."""
    try:
        tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, stdin=subprocess.DEVNULL,
                              timeout=COMMAND_TIMEOUT, check=False).stdout.decode(errors="replace")
    except subprocess.TimeoutExpired as err:
        raise DisplayError(f"xwininfo did not finish within {COMMAND_TIMEOUT:g} s") from err
    try:
        visible = {int(window) for window in
                   _xdotool("search", "--onlyvisible", "--maxdepth", "1", "--name", "").split()}
    except DisplayError:
        visible = set()
    windows = []
    # xwininfo lists the children of the root from the top of the stacking order down.
    for match in re.finditer(r"^\s*(0x[0-9a-f]+) .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\S+$", tree, re.M):
        window = int(match.group(1), 16)
        if window in visible:
            width, height, x, y = (int(match.group(i)) for i in range(2, 6))
            windows.append((window, x, y, width, height))
    return windows


def _window_at(x, y):
    for window, left, top, width, height in _top_windows():
        if left <= x < left + width and top <= y < top + height:
            return str(window)
    raise DisplayError(f"no window shows at {x},{y}")


def type_text(name, text, timeout=DEFAULT_TIMEOUT):
    """Clicks into the entry called name and types the text with the keyboard; returns once the entry
    holds that many more characters, so that whatever the typing changed on the screen has happened.

    The entry's window gets the keyboard focus first (no window manager gives it one). Characters the
    keyboard map lacks (ž, ☃, ...) xdotool types by binding a spare key to them for a moment.
    Characters that take several keys (dead keys, compose) are not needed and not supported."""
    accessible, extents = find(name, timeout=timeout)
    before = _character_count(accessible)
    x, y = _centre(extents)
    _xdotool("windowfocus", "--sync", _window_at(x, y))
    _xdotool("mousemove", "--sync", str(x), str(y))
    _xdotool("click", "1")
    if not text:
        return
    _type_keys(text)
    expected = before + len(text)
    wait_for(lambda: _character_count(accessible) == expected, timeout,
             f"the entry {name!r} to hold {expected} characters")


def _type_keys(text):
    # xdotool types a capital letter that the keyboard map lacks (Ä, Á, ...) as its small letter: the
    # key it binds for the moment carries a single letter, which X reads as the small one without
    # Shift. Such capitals go as Shift with the letter; xdotool types everything else right.
    run = []
    for character in text + "\0":
        if character == "\0" or (character.isupper() and not character.isascii()):
            if run:
                _xdotool("type", "--delay", str(TYPE_DELAY_MS), "--", "".join(run))
                run.clear()
            if character != "\0":
                _xdotool("key", "--delay", str(TYPE_DELAY_MS), "shift+" + _keysym_name(character))
        else:
            run.append(character)


def _keysym_name(character):
    import gi  # pylint: disable=import-outside-toplevel

    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk  # pylint: disable=import-outside-toplevel

    # GDK names a keysym without a name of its own "U+1E9E"; X reads it as "U1E9E".
    return Gdk.keyval_name(Gdk.unicode_to_keyval(ord(character))).replace("U+", "U", 1)


def _character_count(accessible):
    return accessible.queryText().characterCount


def wait_for(condition, timeout, what):
    """Waits until condition() is true; fails after timeout seconds, naming what it waited for."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() >= deadline:
            raise DisplayError(f"waited {timeout:g} s for {what}")
        time.sleep(POLL_INTERVAL)


def _window_named(title, timeout=DEFAULT_TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        try:
            output = _xdotool("search", "--onlyvisible", "--name", f"^{_regex_escape(title)}$")
        except DisplayError:
            output = ""
        windows = output.split()
        if windows:
            return windows[-1]
        if time.monotonic() >= deadline:
            raise DisplayError(f"no window called {title!r} showed within {timeout:g} s")
        time.sleep(POLL_INTERVAL)


def _regex_escape(text):
    return "".join("\\" + c if c in ".^$*+?()[]{}|\\" else c for c in text)


def _target_window(window_name, timeout=DEFAULT_TIMEOUT):
    if window_name:
        return _window_named(window_name, timeout=timeout)
    windows = []
    wait_for(lambda: windows.extend(window for window, *_ in _top_windows()) or windows, timeout,
             "a window to show")
    try:
        focused = int(_xdotool("getwindowfocus", "-f").split()[0])
    except (DisplayError, ValueError, IndexError):
        focused = None
    return str(focused if focused in windows else windows[0])


def key(window_name, keysym, timeout=DEFAULT_TIMEOUT):
    """Presses a key (an X keysym such as Escape or Return) in the named window, or in the focused
    window, or else in the newest one; the window gets the keyboard focus first."""
    window = _target_window(window_name, timeout=timeout)
    _xdotool("windowfocus", "--sync", window)
    _xdotool("key", "--clearmodifiers", keysym)


def screenshot(path, window_title=None, timeout=DEFAULT_TIMEOUT):
    """Saves the whole screen, or one window, as an image (PNG by the file's extension)."""
    if shutil.which("import") is None:
        raise DisplayError("ImageMagick's import is not installed (scripts/setup installs it)")
    target = _window_named(window_title, timeout=timeout) if window_title else "root"
    try:
        result = subprocess.run(["import", "-window", target, path], capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=COMMAND_TIMEOUT, check=False)
    except subprocess.TimeoutExpired as err:
        raise DisplayError(f"import did not finish within {COMMAND_TIMEOUT:g} s") from err
    if result.returncode != 0:
        raise DisplayError(f"import: {result.stderr.decode(errors='replace').strip()}")


# ---------------------------------------------------------------------------------------- program


def serve():
    stop = []

    def on_signal(_signum, _frame):
        stop.append(True)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    with VirtualDisplay() as display:
        sys.stdout.write(f"DISPLAY={display.display}\n")
        sys.stdout.write(f"DBUS_SESSION_BUS_ADDRESS={display.bus_address}\n")
        sys.stdout.write("ready\n")
        sys.stdout.flush()
        stdin = sys.stdin.fileno()
        while not stop:
            try:
                ready, _, _ = select.select([stdin], [], [], 0.5)
            except InterruptedError:
                continue
            if ready and not os.read(stdin, 4096):
                break
            if display.server.poll() is not None:
                raise DisplayError("Xvfb ended by itself")


def main(argv):
    parser = argparse.ArgumentParser(prog="display.py", description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("serve")
    for name in ("press", "wait", "wait-gone", "enabled"):
        command = commands.add_parser(name)
        command.add_argument("name")
        command.add_argument("--role")
        command.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT)
    command = commands.add_parser("type")
    command.add_argument("name")
    command.add_argument("text")
    command.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT)
    command = commands.add_parser("text")
    command.add_argument("name", nargs="?")
    command.add_argument("--role", default="text")
    command.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT)
    command = commands.add_parser("key")
    command.add_argument("keysym")
    command.add_argument("--window-name")
    command.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT)
    command = commands.add_parser("screenshot")
    command.add_argument("file")
    command.add_argument("--window-name")
    command.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT)
    args = parser.parse_args(argv)

    try:
        if args.command == "serve":
            serve()
            return 0
        for variable in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            if not os.environ.get(variable):
                raise DisplayError(f"{variable} is not set; run this inside 'display.py serve'")
        # The accessibility library aborts the process when it cannot reach the display; a clean
        # message is more use to the test that called us.
        _xdotool("getdisplaygeometry")
        if args.command == "press":
            press(args.name, role=args.role, timeout=args.timeout)
        elif args.command == "wait":
            find(args.name, role=args.role, timeout=args.timeout)
        elif args.command == "wait-gone":
            wait_gone(args.name, role=args.role, timeout=args.timeout)
        elif args.command == "enabled":
            enabled = is_enabled(args.name, role=args.role, timeout=args.timeout)
            print("enabled" if enabled else "disabled")
        elif args.command == "type":
            type_text(args.name, args.text, timeout=args.timeout)
        elif args.command == "text":
            sys.stdout.write(text_of(args.name, role=args.role, timeout=args.timeout) + "\n")
        elif args.command == "key":
            key(args.window_name, args.keysym, timeout=args.timeout)
        elif args.command == "screenshot":
            screenshot(args.file, window_title=args.window_name, timeout=args.timeout)
    except (DisplayError, subprocess.TimeoutExpired, OSError) as err:
        message = str(err).splitlines()[0] if str(err) else repr(err)
        sys.stderr.write(f"display.py {args.command}: {message}\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
