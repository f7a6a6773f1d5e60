#!/usr/bin/python3
"""qelsim with its console on a terminal (standard input and output a pseudo-terminal's slave, as
when a person starts it): the way out said once on standard error, Ctrl-] q ending qelsim with the
terminal as it was, Ctrl-] twice or before another key reaching the firmware, and Ctrl-C still
the firmware's. The pseudo-terminal console passes every byte."""

import os
import select
import subprocess
import sys
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import QELSIM, TIME_SCALE, TIMEOUT, QelsimTest  # noqa: E402

PROMPT = b"\r\nCLI [Main]# "


class Terminal(QelsimTest):
    # What a read took beyond the text it waited for stays for the next read; `shown` is all the
    # console has shown so far.
    pending = b""
    shown = b""

    def read_until(self, fd, text):
        seen = self.pending
        deadline = self.deadline(TIMEOUT)
        while text not in seen:
            deadline.check(self, f"no {text!r} in {seen[-500:]!r}")
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready:
                more = os.read(fd, 65536)
                seen += more
                self.shown += more
        end = seen.index(text) + len(text)
        self.pending = seen[end:]
        return seen[:end]

    def wait_shown(self, fd, text):
        deadline = self.deadline(TIMEOUT)
        while text not in self.shown:
            deadline.check(self, f"no {text!r} shown")
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready:
                more = os.read(fd, 65536)
                self.pending += more
                self.shown += more

    # The monitor task reports the end of the self-test at a moment of its own, which can fall
    # after the login; keys go in once it has, so its line does not land in their echo.
    def settle(self, fd):
        self.wait_shown(fd, b"The power on and POST are complete!")
        while select.select([fd], [], [], 0.5)[0]:
            os.read(fd, 65536)
        self.pending = b""

    def log_in(self, fd):
        self.read_until(fd, b"Enter username: ")
        os.write(fd, b"admin\r")
        self.read_until(fd, b"Enter password: ")
        os.write(fd, b"vortu\r")
        self.read_until(fd, PROMPT)

    def test_escape_on_the_terminal(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        before = termios.tcgetattr(slave)
        err = open(os.path.join(self.dir, "stderr"), "w")
        self.files.append(err)
        p = subprocess.Popen([QELSIM, "--board", self.board, "--time-scale", str(TIME_SCALE)], stdin=slave,
                             stdout=slave, stderr=err)
        self.procs.append(p)
        self.log_in(master)
        self.settle(master)
        # Each control key the line editor takes rings the bell once, so the bells count the
        # Ctrl-] that reached the firmware.
        for keys, shown in ((b"ab\x1d\x1dc\r", b"ab\x07c\r\n"),
                            (b"ab\x1dzc\r", b"ab\x07zc\r\n"),
                            (b"abc\x03", b"abc <break>\r\n")):
            os.write(master, keys)
            seen = self.read_until(master, PROMPT)
            self.assertTrue(seen.startswith(shown), (keys, seen))
        os.write(master, b"\x1dq")
        self.assertEqual(p.wait(TIMEOUT), 0)
        self.assertEqual(termios.tcgetattr(slave), before)
        self.assertEqual(self.stderr().count("Ctrl-] q quits"), 1, self.stderr())

    def test_pseudo_terminal_console_passes_the_escape(self):
        p = self.start()
        fd = self.console()
        self.log_in(fd)
        self.settle(fd)
        os.write(fd, b"\x1dq\r")
        self.assertTrue(self.read_until(fd, PROMPT).startswith(b"\x07q\r\n"))
        self.assertIsNone(p.poll())
        self.assertNotIn("Ctrl-]", self.stderr())


if __name__ == "__main__":
    unittest.main(verbosity=2)
