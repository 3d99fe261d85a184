"""A program run on a pseudo-terminal, for tools that read a passphrase from the terminal only (age)."""

import os
import pty
import select
import signal
import time


def run_on_terminal(argv, answer, timeout, env=None):
    """Runs argv on a pseudo-terminal, typing answer at each passphrase prompt; (status, output).

    A program that does not end within timeout seconds is killed and reported with what it printed.
    """
    pid, fd = pty.fork()
    if pid == 0:
        try:
            if env is None:
                os.execv(argv[0], argv)
            else:
                os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    output, answered = b"", 0
    deadline = time.monotonic() + timeout
    try:
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                os.kill(pid, signal.SIGKILL)
                raise AssertionError(f"{argv[0]} did not end within {timeout:g} s: {output!r}")
            ready, _, _ = select.select([fd], [], [], remaining)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # the terminal closes with the program
                break
            if not chunk:
                break
            output += chunk
            if output.lower().count(b"passphrase") > answered:
                answered += 1
                os.write(fd, answer.encode() + b"\n")
    finally:
        os.close(fd)
        _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), output.decode(errors="replace")
