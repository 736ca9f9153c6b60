"""What the screen reader tests share: their checks, the processes they start and
the session bus and accessibility bus of their own.

Imported by test_accessibility.py and test_orca.py, which Python runs from this
folder, so it is found beside them.
"""

import os
import select
import signal
import subprocess

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# The checks that failed, in order.
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


class Processes:
    """Children in process groups of their own, ended in reverse order."""

    def __init__(self):
        self.children = []

    def start(self, args, **kwargs):
        proc = subprocess.Popen(args, start_new_session=True, **kwargs)
        self.children.append(proc)
        return proc

    def stop_all(self):
        for proc in reversed(self.children):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for proc in reversed(self.children):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
            # Grandchildren (the accessibility bus, the registry, the speech
            # module) share the group.
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def read_line(stream, timeout):
    """One line from a pipe within timeout seconds, else ''."""
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline().decode().strip() if ready else ""


def start_session_bus(procs, workdir, env, **kwargs):
    """A session bus listening in workdir; its address."""
    bus = procs.start(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                       f"--address=unix:dir={workdir}"],
                      stdout=subprocess.PIPE, env=env, **kwargs)
    address = read_line(bus.stdout, 10)
    if not address:
        raise RuntimeError("the session bus (dbus-daemon --session) did not start")
    return address


def start_accessibility_bus(procs, env, **kwargs):
    """The accessibility bus's launcher, on the session bus in env."""
    if not os.access(LAUNCHER, os.X_OK):
        raise RuntimeError(f"{LAUNCHER} is missing (package at-spi2-core)")
    return procs.start([LAUNCHER, "--launch-immediately"], env=env,
                       stdout=subprocess.DEVNULL, **kwargs)
