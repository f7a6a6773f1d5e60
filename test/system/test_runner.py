#!/usr/bin/python3
"""Loop and halt on the booted console: a looping test command runs until a key is pressed,
shows its failure and pass counts, asks whether to go on, and ends with the counts; a
manufacturing run of a test not built yet names that test."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import QelsimTest, TIMEOUT  # noqa: E402
from test_console import ASYNC_LINES  # noqa: E402

PROMPT = b"\r\nCLI [Main]# "
# The prompt as the last thing shown but for the board's own lines (the end of the start-up, link
# changes), which on a loaded host come after it.
AT_PROMPT = re.escape(PROMPT) + rb"(?:" + ASYNC_LINES.pattern + rb")*$"
MANU_AT_PROMPT = re.escape(b"\r\nCLI [Manufacturing Test]# ") + rb"(?:" + ASYNC_LINES.pattern + rb")*$"
POST_DONE = b"The power on and POST are complete!\r\n"
TITLE = b"Test the Wait Timeout"
# A level-1 result line with counts: title, dots, word, " [fails/passes]".
COUNTS = rb"Test the Wait Timeout \.+ (\w+) +\[(\d{5})/(\d{5})\]\r\n"


class Runner(QelsimTest):
    def login(self, fd):
        seen = self.read_until(fd, "\r\nEnter username: ")
        os.write(fd, b"admin\r")
        seen += self.read_until(fd, "Enter password: ")
        os.write(fd, b"vortu\r")
        seen += self.read_match(fd, AT_PROMPT)
        # The monitor task reports the end of the start-up ("Status Reg Changed", then the
        # POST-complete line) on its next pass, which on a loaded host comes after the login.
        # Its report ends a result line left open, which then comes again on a line of its own:
        # the login waits for it, so that the tests' result lines stand as on a quiet host.
        if POST_DONE not in seen:
            self.read_until(fd, POST_DONE.decode())

    def command(self, fd, line):
        os.write(fd, line.encode() + b"\r")

    def shown(self, fd, pattern):
        """What the console shows up to the pattern, without the board's own lines (the end of
        the start-up, link changes), which may fall inside a result line."""
        return ASYNC_LINES.sub(b"", self.read_match(fd, pattern))

    def test_key_stops_a_loop_and_the_counts_print(self):
        self.start()
        con = self.console()
        self.login(con)

        # "wait" is a global test command: each pass sleeps a tenth of a second and passes.
        self.command(con, "wait 0 100000 -l")
        seen = self.read_match(con, rb"000003\r")
        self.assertIn(b"\r\nTest Loop is running. Enter ANY KEY to STOP ...\r\n", seen)

        os.write(con, b"x")
        seen = self.read_until(con, "Continue Loop (y/n) ? [y] ")
        m = re.search(COUNTS, seen)
        self.assertIsNotNone(m, seen)
        self.assertEqual(m.group(1), b"PASSED")
        self.assertEqual(m.group(2), b"00000")
        first = int(m.group(3))
        self.assertGreaterEqual(first, 3)

        # Yes goes on counting from where the loop was.
        os.write(con, b"y")
        seen = self.read_until(con, "Loop is running. Enter ANY KEY to STOP ...\r\n")
        seen = self.read_match(con, ("%06d\r" % (first + 2)).encode())
        os.write(con, b" ")
        self.read_until(con, "Continue Loop (y/n) ? [y] ")
        os.write(con, b"n")
        seen = self.read_match(con, AT_PROMPT)
        finals = re.findall(COUNTS, seen)
        self.assertTrue(finals, seen)
        word, fails, passes = finals[-1]
        self.assertEqual((word, fails), (b"PASSED", b"00000"))
        self.assertGreater(int(passes), first + 1)

    def test_a_test_without_loop_shows_one_result_line(self):
        self.start()
        con = self.console()
        self.login(con)
        self.command(con, "wait 0 1000")
        raw = self.read_match(con, AT_PROMPT)
        seen = ASYNC_LINES.sub(b"", raw)
        # The result rewrites its STARTED line after a carriage return. A line of the board's own
        # that came first ends the STARTED line, and the result then stands whole on the next.
        m = re.search(rb"Test the Wait Timeout \.+ STARTED(\r\n?)Test the Wait Timeout \.+ "
                      rb"PASSED \r\n", seen)
        self.assertIsNotNone(m, seen)
        if m.group(1) == b"\r\n":
            self.assertRegex(raw, rb"STARTED\r\n(?:" + ASYNC_LINES.pattern + rb")+")

        # The usage check: too few words print the usage and run nothing.
        self.command(con, "wait 1")
        seen = self.read_match(con, AT_PROMPT)
        self.assertIn(b"Usage : wait <secs> <usecs>\r\n", seen)

        # A numbered test in the manufacturing run: its own result line, no wrapper's.
        self.command(con, "manu/run 11.5")
        seen = self.shown(con, MANU_AT_PROMPT)
        self.assertRegex(seen, rb"TEST 11\.5 External Port PHY ID Test \.+ STARTED\r\n(.+ PASSED \r\n)+"
                         rb"TEST 11\.5 External Port PHY ID Test \.+ PASSED *\r\n")
        self.assertNotIn(b"Wrapper", seen)


if __name__ == "__main__":
    unittest.main(verbosity=2)
