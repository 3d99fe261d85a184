"""Every speed and memory target of custodex-batch beside its peer, in one table.

    /usr/bin/python3 bench/speed_targets.py [--runs 3] [--scale 1.0] [--folder DIR] [--build DIR]
                                            [--only ROW...]

Rows (ours and the peer timed on the same input, warm page cache, `sync` before every timed run):
  1  create STANDARD, 1 GiB of 8 files, against sha256sum of the sources, tar -cf, sha256sum of the
     tar file, tar -tf and sha256sum -c of the sources (ratio = peer time / our time, target >= 4)
  2  create PRIVATE, 1 GiB, against `tar -cf - | age -p` alone (>= 1)
  3  create STANDARD, 20,000 files of 1-8 KiB, against the shell pipeline of row 1 (>= 1)
  4  restore STANDARD, the 20,000 files, against tar -xf + sha256sum -c (>= 0.7)
  5  restore 1 GiB, STANDARD against tar -xf + sha256sum -c, PRIVATE against age -d | tar -x +
     sha256sum -c (>= 2 each)
  6  create 4 GiB time / create 1 GiB time, STANDARD and PRIVATE (<= 4.5)
  7  peak resident memory of every custodex-batch run of this invocation (<= 256 + 64 MiB)
  8  bytes per file at 100,000 tiny files: the difference of peak memory at 100,000 and at 1,000
     files over the difference of files, for create and for restore (<= 600)

Each figure is the median of --runs runs; --scale multiplies every size and file count (a quick
look: --scale 0.05 --runs 1). The archives that the restore rows read are made by custodex-batch
beforehand (not timed); the peers restore a tar or age file of the same sources. Every restored tree,
ours and the peers', is compared with the sources' digests outside the timing, so that a broken run
cannot pass for a fast one. All data lives in one temporary folder below --folder (default TMPDIR),
removed at the end, on an error and on Ctrl-C. A benchmark, not a test: a MISS does not fail it.
"""

import argparse
import hashlib
import os
import pty
import random
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

GIB = 1 << 30
MIB = 1 << 20
BLOCK = 1 << 20
PASSPHRASE = "benchmark passphrase"
# Packages of at most about 1 GB, so that the large file of the 1 GiB selection is cut into parts
# that the restore has to join.
RESTORE_PACKAGE_LIMIT = 1_000_000_000
MEMORY_LIMIT_MIB = 256 + 64
BYTES_PER_FILE_LIMIT = 600
SELECTED = "Vyber"
ROWS = ("1", "2", "3", "4", "5", "6", "7", "8")
PROMPT = re.compile(rb"passphrase[^:]*:", re.IGNORECASE)


class BenchError(Exception):
    pass


# ---- child processes ----


@dataclass
class Run:
    seconds: float
    peak_kib: int  # largest resident set of the child or any descendant it waited for
    status: int
    out: str
    err: str


def child_budget(data_bytes, files):
    """Seconds a child may take before it counts as hung: generous, so that only a hang trips it."""
    return 120 + 600 * data_bytes / GIB + 0.05 * files


class _Watchdog:
    """Kills the child's whole process group once its time is up."""

    def __init__(self, pid, seconds):
        self.pid = pid
        self.fired = False
        self._timer = threading.Timer(seconds, self._fire)
        self._timer.daemon = True
        self._timer.start()

    def _fire(self):
        self.fired = True
        _kill_group(self.pid)

    def cancel(self):
        self._timer.cancel()


def _kill_group(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def _reap(pid, watchdog, start):
    """Waits for the child; the timer stops when it has ended, before it is reaped, so that the
    watchdog can never hit a reused process id."""
    try:
        os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    except BaseException:
        _kill_group(pid)
        os.wait4(pid, 0)
        raise
    finally:
        watchdog.cancel()
    seconds = time.monotonic() - start
    _, status, usage = os.wait4(pid, 0)
    return seconds, os.waitstatus_to_exitcode(status), usage.ru_maxrss


# Linux hands a process's peak memory on through fork and exec: a child of this interpreter would
# report at least the interpreter's own peak. So our program is started by a tiny interpreter (about
# 5 MiB) that times it, takes its peak from wait4 and writes both to a file.
MEASURER = """
import os, sys, time
report, argv = sys.argv[1], sys.argv[2:]
start = time.monotonic()
pid = os.fork()
if pid == 0:
    try:
        os.execvp(argv[0], argv)
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
seconds = time.monotonic() - start
with open(report, "w") as out:
    out.write(f"{seconds} {usage.ru_maxrss}\\n")
code = os.waitstatus_to_exitcode(status)
sys.exit(code if code >= 0 else 128 - code)
"""


def run_child(argv, budget, env=None, stdin_text="", measured=False):
    """Runs argv in a new session with its output in files; stdin_text, if any, is its only input.
    measured: the time and peak memory are the program's own, taken by the measurer."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile("r") as report:
        name = argv[0]
        if measured:
            argv = [sys.executable, "-I", "-S", "-c", MEASURER, report.name, *argv]
        start = time.monotonic()
        process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=out, stderr=err,
                                   start_new_session=True)
        watchdog = _Watchdog(process.pid, budget)
        try:
            # One passphrase line is far below a pipe's capacity: the write never blocks.
            process.stdin.write(stdin_text.encode())
            process.stdin.close()
        except BrokenPipeError:
            pass
        except BaseException:
            _kill_group(process.pid)
            _reap(process.pid, watchdog, start)
            raise
        seconds, status, peak = _reap(process.pid, watchdog, start)
        process.returncode = status
        if watchdog.fired:
            raise BenchError(f"{name} took longer than {budget:.0f} s and was stopped")
        if measured:
            figures = report.read().split()
            if len(figures) != 2:
                raise BenchError(f"no time and memory for {name} (status {status})")
            seconds, peak = float(figures[0]), int(figures[1])
        out.seek(0)
        err.seek(0)
        return Run(seconds, peak, status, out.read().decode(errors="replace"), err.read().decode(errors="replace"))


def run_on_terminal(argv, budget, env):
    """Runs argv on a new pseudo-terminal, answering every passphrase prompt (age reads it from its
    terminal, never from a pipe)."""
    start = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.execvpe(argv[0], argv, env)
        finally:
            os._exit(127)
    watchdog = _Watchdog(pid, budget)
    seen = bytearray()
    answered = 0
    timed_out = False
    try:
        while True:
            left = start + budget - time.monotonic()
            ready, _, _ = select.select([master], [], [], max(left, 0.1))
            if not ready:
                if time.monotonic() - start > budget:
                    timed_out = True
                    _kill_group(pid)
                    break
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: every holder of the terminal has closed it
                break
            if not chunk:
                break
            seen += chunk
            prompts = len(PROMPT.findall(seen))
            for _ in range(prompts - answered):
                os.write(master, (PASSPHRASE + "\n").encode())
            answered = prompts
    except BaseException:
        _kill_group(pid)
        raise
    finally:
        os.close(master)
        seconds, status, peak = _reap(pid, watchdog, start)
    if timed_out or watchdog.fired:
        raise BenchError(f"{argv[0]} took longer than {budget:.0f} s and was stopped")
    return Run(seconds, peak, status, seen.decode(errors="replace"), "")


def must_succeed(what, run):
    if run.status != 0:
        raise BenchError(f"{what} failed with status {run.status}\n{run.out}{run.err}")
    return run


def bash(script, *args):
    # pipefail: a failing tar must not hide behind a succeeding age.
    return ["bash", "-c", "set -eo pipefail\n" + script, "bash", *map(str, args)]


# ---- data ----


def write_random(path, size):
    with open(path, "wb") as out:
        left = size
        while left > 0:
            n = min(left, BLOCK)
            out.write(os.urandom(n))
            left -= n


@dataclass
class Selection:
    """One selected folder (named SELECTED) and what is known of it."""
    name: str
    root: Path  # the selected folder itself
    size: int
    files: int
    _digests: dict = field(default=None, repr=False)

    def describe(self):
        size = f"{self.size / GIB:.2f} GiB" if self.size >= GIB else f"{self.size / MIB:.1f} MiB"
        return f"{self.files:,} files, {size}"

    @property
    def budget(self):
        return child_budget(self.size, self.files)

    def digests(self):
        if self._digests is None:
            self._digests = tree_digests(self.root)
        return self._digests

    def sums_file(self):
        """The sources' digests for `sha256sum -c`, names relative to the selected folder."""
        path = self.root.parent.parent / f"{self.name}.sha256"
        if not path.exists():
            with open(path, "w", encoding="utf-8") as out:
                for name, digest in sorted(self.digests().items()):
                    out.write(f"{digest}  ./{name}\n")
        return path


def make_large(root, total):
    """Eight incompressible files of mixed sizes: 3/8, 1/4, 1/8, three of 1/16 and two of 1/32."""
    shares = (12, 8, 4, 2, 2, 2, 1, 1)
    folder = root / SELECTED
    (folder / "velke").mkdir(parents=True)
    (folder / "ine").mkdir()
    written = 0
    for i, share in enumerate(shares):
        size = total * share // 32
        write_random(folder / ("velke" if i < 2 else "ine") / f"subor-{i}.bin", size)
        written += size
    return written, len(shares)


def make_many(root, files, smallest, largest):
    """Files of random size between smallest and largest bytes, 250 to a folder."""
    sizes = random.Random(files * 7919 + largest)
    folder = root / SELECTED
    written = 0
    for i in range(files):
        sub = folder / "drobne" / str(i // 250)
        if i % 250 == 0:
            sub.mkdir(parents=True)
        size = sizes.randint(smallest, largest)
        write_random(sub / f"subor-{i}.bin", size)
        written += size
    return written, files


def tree_digests(root):
    digests = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = Path(folder) / name
            with open(path, "rb") as f:
                digests[path.relative_to(root).as_posix()] = hashlib.file_digest(f, "sha256").hexdigest()
    return digests


def check_tree(selection, restored, who):
    """The restored tree must hold exactly the sources' files with their bytes (not timed)."""
    if not restored.is_dir():
        raise BenchError(f"{who}: no restored folder {restored}")
    expected = selection.digests()
    found = tree_digests(restored)
    if found != expected:
        missing = len(expected.keys() - found.keys())
        extra = len(found.keys() - expected.keys())
        differ = sum(1 for k in expected.keys() & found.keys() if expected[k] != found[k])
        raise BenchError(f"{who}: the restored tree differs from the sources "
                         f"({missing} missing, {extra} extra, {differ} with other bytes)")


def warm(path):
    """Reads a file, or every file below a folder, once: the timed run starts from a warm cache."""
    buffer = bytearray(BLOCK)
    paths = [path] if path.is_file() else [Path(d) / n for d, _, names in os.walk(path) for n in names]
    for file in paths:
        with open(file, "rb", buffering=0) as f:
            while f.readinto(buffer):
                pass


def settle(path):
    """Before a timed run: the input in the page cache, and nothing left to write back."""
    warm(path)
    os.sync()


def remove(path):
    shutil.rmtree(path, ignore_errors=True)


# ---- results ----


@dataclass
class Row:
    key: str
    workload: str
    ours: str
    peer: str
    value: str
    target: str
    passed: bool
    runs: list  # lines with every run's figures


def median(values):
    return statistics.median(values)


def seconds_list(values):
    return " ".join(f"{v:.2f}" for v in values) + " s"


def faster_row(key, workload, ours, peer, peer_name, at_least):
    ratio = median(peer) / median(ours)
    return Row(key, workload, f"{median(ours):.2f} s", f"{median(peer):.2f} s", f"{ratio:.2f}×", f"≥ {at_least}×",
               ratio >= at_least, [f"ours {seconds_list(ours)}", f"{peer_name} {seconds_list(peer)}"])


# ---- the benchmark ----


class Bench:
    def __init__(self, batch, scratch, scale, runs):
        self.batch = batch
        self.scratch = scratch
        self.scale = scale
        self.runs = runs
        self.selections = {}
        self.peaks = []  # (what, KiB) of every custodex-batch run
        self.create_times = {}  # (selection, private) -> our create times, for the scaling row
        self.counter = 0
        programs = scratch / "distribucia"
        for name, content in (("PROGRAM/CUSTODEX-Windows.exe", b"MZ stand-in"),
                              ("PROGRAM/CUSTODEX-Linux.run", b"#!/bin/sh\n"), ("LICENSES/stand-in.txt", b"licence")):
            (programs / name).parent.mkdir(parents=True, exist_ok=True)
            (programs / name).write_bytes(content)
        self.env = dict(os.environ, LC_ALL="C.UTF-8", CUSTODEX_PROGRAM_DIR=str(programs))

    def fresh(self, prefix):
        self.counter += 1
        path = self.scratch / f"{prefix}-{self.counter}"
        path.mkdir()
        return path

    # -- selections, made once and kept while a row needs them --

    def scaled(self, n, least=1):
        return max(least, round(n * self.scale))

    def selection(self, name):
        if name not in self.selections:
            root = self.scratch / "zdroje" / name
            started = time.monotonic()
            if name == "1gib":
                size, files = make_large(root, self.scaled(GIB, MIB))
            elif name == "4gib":
                size, files = make_large(root, self.scaled(4 * GIB, 4 * MIB))
            elif name == "20k":
                size, files = make_many(root, self.scaled(20_000, 10), 1024, 8 * 1024)
            elif name == "tiny-100k":
                size, files = make_many(root, self.scaled(100_000, 100), 1, 64)
            elif name == "tiny-1k":
                size, files = make_many(root, self.scaled(1_000, 1), 1, 64)
            else:
                raise ValueError(name)
            os.sync()
            print(f"  (made selection {name}: {files} files, {size / MIB:.1f} MiB, "
                  f"in {time.monotonic() - started:.1f} s)", flush=True)
            self.selections[name] = Selection(name, root / SELECTED, size, files)
        return self.selections[name]

    def drop_selection(self, name):
        selection = self.selections.pop(name, None)
        if selection:
            remove(selection.root.parent)

    # -- ours --

    def create(self, selection, private, package_limit=None):
        """custodex-batch create into a new folder; returns the run, that folder and the published disc
        folder."""
        out = self.fresh("vystup")
        argv = [str(self.batch), "create", "--out", str(out), "--medium", "bd25"]
        if private:
            argv.append("--private")
        if package_limit:
            argv += ["--package-limit", str(package_limit)]
        argv.append(str(selection.root))
        run = must_succeed("custodex-batch create", run_child(
            argv, selection.budget, env=self.env, stdin_text=PASSPHRASE + "\n" if private else "", measured=True))
        self.peaks.append((f"create {'PRIVATE' if private else 'STANDARD'} {selection.describe()}", run.peak_kib))
        published = Path(run.out.split("\n", 1)[0])
        disc = published / "disk01"
        if not (disc / "ARCHIV").is_dir() or not any((disc / "ARCHIV").iterdir()):
            raise BenchError(f"custodex-batch create published no package in {disc}")
        return run, out, disc

    def restore(self, selection, disc, private):
        """custodex-batch restore of one disc folder into a new folder; returns the run, that folder and
        the restored selected folder."""
        target = self.fresh("obnova")
        run = must_succeed("custodex-batch restore", run_child(
            [str(self.batch), "restore", str(disc), str(target)], selection.budget, env=self.env,
            stdin_text=PASSPHRASE + "\n" if private else "", measured=True))
        self.peaks.append((f"restore {'PRIVATE' if private else 'STANDARD'} {selection.describe()}", run.peak_kib))
        restored = Path(run.out.rstrip("\n").rsplit("\n", 1)[-1]) / SELECTED
        return run, target, restored

    def timed_creates(self, selection, private):
        times = self.create_times.get((selection.name, private))
        if times is None:
            times = []
            for _ in range(self.runs):
                times.append(self.timed_create(selection, private))
            self.create_times[(selection.name, private)] = times
        return times

    def timed_create(self, selection, private):
        settle(selection.root)
        run, out, _ = self.create(selection, private)
        remove(out)
        return run.seconds

    # -- peers --

    def shell_create(self, selection):
        """The standard tools' verified creation: digests, tar, its digest, its listing, the check."""
        work = self.fresh("nastroje")
        settle(selection.root)
        run = must_succeed("shell pipeline", run_child(bash(
            'cd "$1"\n'
            f'find {SELECTED} -type f -print0 | xargs -0 sha256sum > "$2"\n'
            f'tar -cf "$3" {SELECTED}\n'
            'sha256sum "$3" > "$3.sha256"\n'
            'tar -tf "$3" > /dev/null\n'
            'sha256sum --quiet --strict -c "$2"\n',
            selection.root.parent, work / "zdroje.sha256", work / "archiv.tar"), selection.budget, env=self.env))
        remove(work)
        return run.seconds

    def age_create(self, selection, target):
        return must_succeed("tar | age -p", run_on_terminal(bash(
            'tar -cf - -C "$1" "$2" | age -p -o "$3"', selection.root.parent, SELECTED, target),
            selection.budget, self.env))

    def tool_archive(self, selection, private):
        """The tar or age file that the peers restore (not timed)."""
        work = self.fresh("nastroje")
        archive = work / ("archiv.tar.age" if private else "archiv.tar")
        if private:
            self.age_create(selection, archive)
        else:
            must_succeed("tar -cf", run_child(bash('tar -cf "$3" -C "$1" "$2"', selection.root.parent, SELECTED,
                                                   archive), selection.budget, env=self.env))
        return work, archive

    def tool_restore(self, selection, archive, private):
        target = self.fresh("obnova-nastroje")
        settle(archive)
        extract = 'age -d "$1" | tar -xf - -C "$2"' if private else 'tar -xf "$1" -C "$2"'
        argv = bash(extract + f'\ncd "$2/{SELECTED}"\nsha256sum --quiet --strict -c "$3"\n', archive, target,
                    selection.sums_file())
        what = "age -d | tar -x + sha256sum -c" if private else "tar -x + sha256sum -c"
        run = must_succeed(what, run_on_terminal(argv, selection.budget, self.env) if private
                           else run_child(argv, selection.budget, env=self.env))
        check_tree(selection, target / SELECTED, what)
        remove(target)
        return run.seconds

    # -- rows --

    def create_against_shell(self, key, name, at_least):
        selection = self.selection(name)
        workload = f"create STANDARD {selection.describe()} vs sha256sum+tar+check"
        ours, peer = [], []
        for _ in range(self.runs):
            ours.append(self.timed_create(selection, False))
            peer.append(self.shell_create(selection))
        self.create_times[(name, False)] = ours
        return [faster_row(key, workload, ours, peer, "shell pipeline", at_least)]

    def row1(self):
        return self.create_against_shell("1", "1gib", 4)

    def row2(self):
        selection = self.selection("1gib")
        ours, peer = [], []
        for _ in range(self.runs):
            ours.append(self.timed_create(selection, True))
            target = self.fresh("nastroje")
            settle(selection.root)
            peer.append(self.age_create(selection, target / "archiv.tar.age").seconds)
            if (target / "archiv.tar.age").stat().st_size < selection.size:
                raise BenchError("tar | age -p wrote less than the sources")
            remove(target)
        self.create_times[("1gib", True)] = ours
        return [faster_row("2", f"create PRIVATE {selection.describe()} vs tar | age -p", ours, peer, "tar | age -p", 1.0)]

    def row3(self):
        return self.create_against_shell("3", "20k", 1.0)

    def restore_row(self, key, name, private, at_least):
        selection = self.selection(name)
        mode, peer_name = ("PRIVATE", "age -d|tar -x+sha256sum -c") if private else ("STANDARD", "tar -x+sha256sum -c")
        workload = f"restore {mode} {selection.describe()} vs {peer_name}"
        # One archive per row, made by our creation and by the tools, not timed.
        _, archive_out, disc = self.create(selection, private, self.scaled(RESTORE_PACKAGE_LIMIT, 64 * 1024))
        tools_work, archive = self.tool_archive(selection, private)
        ours, peer = [], []
        try:
            for _ in range(self.runs):
                settle(disc)
                run, target, restored = self.restore(selection, disc, private)
                check_tree(selection, restored, "custodex-batch restore")
                remove(target)
                ours.append(run.seconds)
                peer.append(self.tool_restore(selection, archive, private))
        finally:
            remove(archive_out)
            remove(tools_work)
        return faster_row(key, workload, ours, peer, peer_name, at_least)

    def row4(self):
        return [self.restore_row("4", "20k", False, 0.7)]

    def row5(self):
        return [self.restore_row("5 STD", "1gib", False, 2), self.restore_row("5 PRIV", "1gib", True, 2)]

    def row6(self):
        rows = []
        for private in (False, True):
            mode = "PRIVATE" if private else "STANDARD"
            one, four = self.selection("1gib"), self.selection("4gib")
            small = self.timed_creates(one, private)
            large = self.timed_creates(four, private)
            ratio = median(large) / median(small)
            rows.append(Row(f"6 {mode[:4] if private else 'STD'}", f"create {mode}: time at {four.describe()} / at {one.describe()}", f"{median(large):.2f} s",
                            f"{median(small):.2f} s", f"{ratio:.2f}", "≤ 4.5", ratio <= 4.5,
                            [f"ours 4 GiB {seconds_list(large)}", f"ours 1 GiB {seconds_list(small)}"]))
        self.drop_selection("4gib")
        return rows

    def row7(self):
        if not self.peaks:
            return []
        what, peak = max(self.peaks, key=lambda p: p[1])
        mib = peak / 1024
        return [Row("7", "peak memory of every custodex-batch run", f"{mib:.1f} MiB", "—", f"{mib:.1f} MiB",
                    f"≤ {MEMORY_LIMIT_MIB} MiB", mib <= MEMORY_LIMIT_MIB,
                    [f"largest: {what}"] + [f"{w}: {k / 1024:.1f} MiB" for w, k in self.peaks])]

    def row8(self):
        many, few = self.selection("tiny-100k"), self.selection("tiny-1k")
        peaks = {(s.name, job): [] for s in (many, few) for job in ("create", "restore")}
        for _ in range(self.runs):
            for selection in (many, few):
                run, out, disc = self.create(selection, False)
                peaks[(selection.name, "create")].append(run.peak_kib)
                restored_run, target, restored = self.restore(selection, disc, False)
                check_tree(selection, restored, "custodex-batch restore")
                peaks[(selection.name, "restore")].append(restored_run.peak_kib)
                remove(target)
                remove(out)
        rows = []
        for job in ("create", "restore"):
            high = median(peaks[(many.name, job)])
            low = median(peaks[(few.name, job)])
            per_file = (high - low) * 1024 / (many.files - few.files)
            rows.append(Row(f"8 {job}", f"{job}: bytes per file, {many.files} vs {few.files} tiny files",
                            f"{high / 1024:.1f} MiB", f"{low / 1024:.1f} MiB", f"{per_file:.0f} B/file",
                            f"≤ {BYTES_PER_FILE_LIMIT} B", per_file <= BYTES_PER_FILE_LIMIT,
                            [f"peak KiB at {many.files} files: {peaks[(many.name, job)]}",
                             f"peak KiB at {few.files} files: {peaks[(few.name, job)]}"]))
        return rows


def print_table(rows):
    header = ("row", "workload", "ours", "peer", "ratio", "target", "")
    rows = sorted(rows, key=lambda r: r.key[0])  # keeps STANDARD before PRIVATE within a row
    table = [header] + [(r.key, r.workload, r.ours, r.peer, r.value, r.target, "PASS" if r.passed else "MISS")
                        for r in rows]
    widths = [max(len(line[i]) for line in table) for i in range(len(header))]
    print()
    for line in table:
        print("  ".join(cell.ljust(width) for cell, width in zip(line, widths)).rstrip())
    print("\nEvery run (ratio = peer / ours; rows 6 and 8: ours at the larger size / the smaller size):")
    for row in rows:
        for line in row.runs:
            print(f"  {row.key:<7} {line}")


def parse_arguments():
    repo = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description="Every speed and memory target beside its peer.")
    parser.add_argument("--runs", type=int, default=3, help="runs per figure; the median is shown")
    parser.add_argument("--scale", type=float, default=1.0, help="multiplies every size and file count")
    parser.add_argument("--folder", type=Path, default=None, help="parent of the scratch folder (TMPDIR)")
    parser.add_argument("--build", type=Path, default=repo / "build", help="build folder with custodex-batch")
    parser.add_argument("--only", nargs="+", choices=ROWS, default=ROWS, metavar="ROW",
                        help="rows to run, 1 to 8 (7 reports the memory of whatever ran)")
    arguments = parser.parse_args()
    if arguments.runs < 1 or not arguments.scale > 0:
        parser.error("--runs must be at least 1 and --scale above 0")
    return arguments


def _interrupt(signum, frame):
    raise KeyboardInterrupt


def main():
    arguments = parse_arguments()
    batch = arguments.build.resolve() / "custodex-batch"
    if not os.access(batch, os.X_OK):
        sys.exit(f"no {batch}: build it first with `ninja -C {arguments.build} custodex-batch`")
    for tool in ("bash", "tar", "sha256sum", "age", "xargs"):
        if shutil.which(tool) is None:
            sys.exit(f"the peer tool {tool} is missing (apt-get install {tool})")
    signal.signal(signal.SIGINT, signal.default_int_handler)  # also when started with Ctrl-C ignored
    signal.signal(signal.SIGTERM, _interrupt)
    signal.signal(signal.SIGHUP, _interrupt)
    scratch = Path(tempfile.mkdtemp(prefix="custodex-speed-", dir=arguments.folder))
    print(f"scale {arguments.scale}, {arguments.runs} run(s) each, {os.cpu_count()} cores, scratch {scratch}",
          flush=True)
    rows = []
    try:
        bench = Bench(batch, scratch, arguments.scale, arguments.runs)
        order = ("1", "2", "3", "4", "5", "8", "6")  # the 4 GiB selection last, and dropped after its row
        for key in order:
            if key in arguments.only:
                print(f"row {key} ...", flush=True)
                rows += getattr(bench, f"row{key}")()
        rows += bench.row7()
    except BenchError as error:
        print(f"speed_targets: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("speed_targets: interrupted", file=sys.stderr)
        return 130
    finally:
        remove(scratch)
    if not rows:
        print("nothing measured: row 7 reports the peak memory of the other rows' runs")
        return 0
    print_table(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
