"""Start-up of the portable Linux program: unpacking its runtime, and the time to its first screen.

    /usr/bin/python3 bench/launcher_startup.py [build/dist/PROGRAM/CUSTODEX-Linux.run] [--runs N]

Prints, for each measure, the median and the range over the runs, and the peak resident memory of
the largest single process of a run (the launcher, which maps its packed runtime, or a process it
started: the program, the presentation interpreter). The first screen is timed on a private X server
(Xvfb) from the launcher's start until its window is mapped; the window is then closed with Escape.
A benchmark, not a test: it asserts nothing about the figures.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "screen"))
from display import VirtualDisplay  # noqa: E402

WINDOW_TIMEOUT = 120.0


def run_waited(argv, env):
    """Runs argv to its end; returns (seconds, peak KiB of its largest process)."""
    start = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(argv)} failed: {process.stderr.read().decode(errors='replace')}")
    return seconds, usage.ru_maxrss


def extract(launcher, scratch):
    target = Path(tempfile.mkdtemp(dir=scratch)) / "runtime"
    seconds, peak = run_waited([launcher, "--extract-runtime", str(target)], dict(os.environ))
    size = sum(f.stat().st_size for f in target.rglob("*") if f.is_file())
    shutil.rmtree(target.parent)
    return seconds, peak, size


def first_screen(launcher, display, scratch):
    env = dict(display.env, TMPDIR=str(scratch))
    start = time.monotonic()
    process = subprocess.Popen([launcher], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    window = None
    while window is None:
        if time.monotonic() - start > WINDOW_TIMEOUT:
            process.kill()
            raise SystemExit("no window within the limit")
        if process.poll() is not None:
            raise SystemExit(f"the program ended: {process.stderr.read().decode(errors='replace')}")
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "CUSTODEX"], env=env,
                               capture_output=True, text=True, timeout=30)
        if found.returncode == 0 and found.stdout.split():
            window = found.stdout.split()[0]
        else:
            time.sleep(0.02)
    seconds = time.monotonic() - start
    subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, timeout=30, check=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], env=env, timeout=30, check=True)
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"the program ended with {status}")
    # The kernel reports the largest of the launcher and the descendants it waited for.
    return seconds, usage.ru_maxrss


def summary(values, unit, scale=1.0):
    scaled = [v * scale for v in values]
    return f"median {statistics.median(scaled):.2f} {unit} (range {min(scaled):.2f}–{max(scaled):.2f})"


def main():
    parser = argparse.ArgumentParser()
    default = Path(__file__).resolve().parent.parent / "build/dist/PROGRAM/CUSTODEX-Linux.run"
    parser.add_argument("launcher", nargs="?", default=str(default))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    launcher = str(Path(args.launcher).resolve())
    print(f"{launcher}: {Path(launcher).stat().st_size / 1e6:.1f} MB")
    scratch = Path(tempfile.mkdtemp(prefix="custodex-bench-launcher-"))
    try:
        extracts = [extract(launcher, scratch) for _ in range(args.runs)]
        print(f"unpacked runtime: {extracts[0][2] / 1e6:.1f} MB")
        print("--extract-runtime: " + summary([e[0] for e in extracts], "s") + ", peak memory "
              + summary([e[1] for e in extracts], "MiB", 1 / 1024))
        with VirtualDisplay() as display:
            screens = [first_screen(launcher, display, scratch) for _ in range(args.runs)]
        print("first screen: " + summary([s[0] for s in screens], "s") + ", largest process "
              + summary([s[1] for s in screens], "MiB", 1 / 1024))
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
