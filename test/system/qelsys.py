"""Shared fixture of the system tests: qelsim on a new board folder with its console on a
pseudo-terminal and its control channel on a Unix socket."""

import os
import re
import select
import shutil
import socket
import subprocess
import tempfile
import time
import termios
import tty
import unittest

QELSIM = os.environ.get("QELSIM", "build/native-debug/qelsim")
TIME_SCALE = 2  # see QelsimTest.start
TIMEOUT = 60  # seconds; generous for a loaded machine


class Control:
    """A client of the control channel: one line out, one answer block (unstuffed) back."""

    def __init__(self, path, wait=TIMEOUT):
        """Connects to `path`, trying again for `wait` seconds (0: once)."""
        deadline = time.monotonic() + wait
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.settimeout(TIMEOUT)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.buf = b""

    def close(self):
        self.sock.close()

    def answer(self):
        lines = []
        while True:
            while b"\n" not in self.buf:
                data = self.sock.recv(4096)
                if not data:
                    return None  # closed before the block ended
                self.buf += data
            line, self.buf = self.buf.split(b"\n", 1)
            text = line.decode()
            if text == ".":
                return lines
            lines.append(text[1:] if text.startswith(".") else text)

    def ask(self, line):
        self.sock.sendall(line.encode() + b"\n")
        return self.answer()



def free_udp_port():
    """A UDP port on 127.0.0.1 that is free now."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port

HOST_LIMIT = 5  # a target-time deadline passes after this many times its host seconds anyway


class BoardClock:
    """The board's target time and time scale, read on its control channel at `path` (one
    connection, made again when it breaks: qelsim starting again)."""

    def __init__(self, path):
        self.path = path
        self.ctl = None

    def ask(self, line):
        """The first answer line, or None when the channel does not answer."""
        try:
            if self.ctl is None:
                self.ctl = Control(self.path, wait=0)
                self.ctl.sock.settimeout(5)  # a look at the clock, not a command's answer
            lines = self.ctl.ask(line)
        except OSError:
            lines = None
        if not lines:
            self.close()
            return None
        return lines[0]

    def number(self, line):
        try:
            return float(self.ask(line))
        except (TypeError, ValueError):
            return None

    def tasks(self):
        """The board's task list with each task's state, as lines for a failure message (empty
        when the channel does not answer): where a board that stopped answering stands."""
        try:
            ctl = Control(self.path, wait=0)
            try:
                ctl.sock.settimeout(5)
                lines = ctl.ask("tasks")
            finally:
                ctl.close()
        except OSError:
            return ""
        return "\nthe board's tasks:\n" + "\n".join(lines) if lines else ""

    def close(self):
        if self.ctl is not None:
            self.ctl.close()
            self.ctl = None


class TargetDeadline:
    """A limit of `timeout` seconds as the board counts them: `timeout` times the time scale in
    force of target time (BoardClock `clock`), so that a loaded host that runs qelsim slowly waits
    longer, as the firmware's own time-outs do. While the board does not answer (qelsim not up
    yet, or starting again) host time at the scale counts; after HOST_LIMIT times `timeout` of
    host time the limit has passed whatever the board's clock says."""

    LOOK_EVERY = 0.25  # host seconds between two reads of the board's clock

    def __init__(self, clock, timeout):
        self.clock = clock
        now = time.monotonic()
        self.host_end = now + timeout * HOST_LIMIT
        self.scale = clock.number("time-scale") or float(TIME_SCALE)
        self.limit = timeout * self.scale
        self.elapsed = 0.0
        self.last, self.last_host = clock.number("target-time"), now
        self.next_look = now + self.LOOK_EVERY

    def passed(self):
        now = time.monotonic()
        if now > self.host_end:
            return True
        if now < self.next_look:
            return False
        self.next_look = now + self.LOOK_EVERY
        t = self.clock.number("target-time")
        if t is None or self.last is None or t < self.last:
            self.elapsed += (now - self.last_host) * self.scale  # no clock, or a new process's
        else:
            self.elapsed += t - self.last
        self.last, self.last_host = t, now
        return self.elapsed > self.limit

    def check(self, test, message):
        """Fails `test` with `message` once the limit has passed."""
        if self.passed():
            where = self.clock.tasks()
            ended = getattr(test, "ended", None)
            if ended is not None:
                where += ended()
            test.fail(f"{message} (after {self.elapsed:.1f} s of target time){where}")


def received(sock, wait=1.0):
    """Every frame the far-end socket `sock` receives until `wait` seconds pass without one."""
    got = []
    sock.settimeout(wait)
    try:
        while True:
            got.append(sock.recv(16384))
    except socket.timeout:
        pass
    return got


def ask_fresh(path, line, done, failure):
    """Asks `line` on a fresh connection each time (the image may have restarted since the last
    one) until `done(answer)` (None: no answer); returns the answer. After TIMEOUT seconds of the
    board's target time fails with the text `failure(answer)`."""
    clock = BoardClock(path)
    deadline = TargetDeadline(clock, TIMEOUT)
    try:
        while True:
            ctl = Control(path)
            try:
                answer = ctl.ask(line)
            except OSError:
                answer = None
            ctl.close()
            if done(answer):
                return answer
            if deadline.passed():
                raise AssertionError(failure(answer))
            time.sleep(0.1)
    finally:
        clock.close()


def wait_for_task(path, name):
    """Asks `tasks` until `name` is listed; returns the answer lines."""
    return ask_fresh(path, "tasks",
                     lambda lines: bool(lines) and any(l.split()[0] == name for l in lines[1:]),
                     lambda lines: f"task {name} never listed: {lines}")


class QelsimTest(unittest.TestCase):
    """Fixture: a fresh board folder, qelsim on a pseudo-terminal console with a control socket."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qel-")
        # A cleanup, so that the folder goes also when a subclass's setUp fails after this one.
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.board = os.path.join(self.dir, "board")
        self.ctl = os.path.join(self.dir, "ctl.sock")
        self.procs = []
        self.files = []
        self.clock = None  # made at the first deadline

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        for f in self.files:
            f.close()

    def stderr(self):
        with open(os.path.join(self.dir, "stderr"), errors="replace") as f:
            return f.read()

    def ended(self):
        """For a failure message: how each qelsim this test started and that has ended ended,
        and the end of their standard error (empty while all run)."""
        codes = [c for c in (p.poll() for p in self.procs) if c is not None]
        if not codes:
            return ""
        return (f"\nqelsim ended with status {', '.join(str(c) for c in codes)}; its standard "
                f"error ends:\n{self.stderr()[-3000:]}")

    def console(self):
        """The far end of the console pseudo-terminal, once qelsim has named it."""
        path_file = os.path.join(self.dir, "pty")
        deadline = time.monotonic() + TIMEOUT
        path = ""
        while not path.endswith("\n"):
            self.assertLess(time.monotonic(), deadline, "no console path")
            time.sleep(0.05)
            if os.path.exists(path_file):
                with open(path_file) as f:
                    path = f.read()
        fd = os.open(path.strip(), os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd, termios.TCSANOW)  # as a terminal program: no echo back into the console, no line buffering
        self.files.append(os.fdopen(fd, "rb", buffering=0))
        return fd

    def deadline(self, timeout=TIMEOUT):
        """A limit of `timeout` seconds as this test's board counts them (TargetDeadline)."""
        if self.clock is None:
            self.clock = BoardClock(self.ctl)
            self.addCleanup(self.clock.close)
        return TargetDeadline(self.clock, timeout)

    def wait_for_mac(self, ctl, ports, text="frames pass"):
        """Asks `mac PORT` for each of `ports` (one or several) on the control client `ctl` until
        its answer holds `text` (by default: link scan has reported the port up, its MAC enabled,
        in the link-forwarding bitmap, its PHY linked), all within one limit of TIMEOUT seconds of
        target time; returns the last answer."""
        deadline = self.deadline(TIMEOUT)
        for port in [ports] if isinstance(ports, int) else ports:
            while text not in (shown := "\n".join(ctl.ask(f"mac {port}"))):
                deadline.check(self, f"port {port}: no {text!r} in {shown!r}")
                time.sleep(0.05)
        return shown

    def read_until(self, fd, text, timeout=TIMEOUT):
        """Reads the console until `text` has come; returns everything read."""
        return self.read_match(fd, re.escape(text.encode()), timeout)

    def read_match(self, fd, pattern, timeout=TIMEOUT):
        """Reads the console until the bytes regex `pattern` matches what was read."""
        if isinstance(pattern, str):
            pattern = pattern.encode()
        seen = b""
        deadline = self.deadline(timeout)
        while not re.search(pattern, seen):
            deadline.check(self, f"no {pattern!r} in {seen!r}")
            ready, _, _ = select.select([fd], [], [], 1)
            if ready:
                seen += os.read(fd, 4096)
        return seen

    def start(self, *extra):
        # Every boot runs the pass-through bring-up, which holds the system task (the watchdog's
        # feeder) for some two seconds of host time in the sanitizer build, and four or more on a
        # host at twice its cores' load (CI beside other builds): TIME_SCALE keeps the
        # watchdog's 16 s window (16 / TIME_SCALE s of host time) well above that.
        args = [QELSIM, "--board", self.board, "--control", self.ctl, "--console", "pty",
                "--console-path-file", os.path.join(self.dir, "pty"), "--time-scale",
                str(TIME_SCALE)]
        err = open(os.path.join(self.dir, "stderr"), "ab")
        self.files.append(err)
        p = subprocess.Popen(args + list(extra), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=err)
        self.procs.append(p)
        return p

