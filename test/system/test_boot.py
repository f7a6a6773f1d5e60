#!/usr/bin/python3
"""Booting a new board: the start-up's lines on the console (through printk, so with CR LF line
ends) and the application tasks in the kernel's task list, read through the control channel; the
same start-up text with the console line at the host's speed as at the programmed rate."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import TIMEOUT, QelsimTest, wait_for_task  # noqa: E402

LOGIN = "Enter username: "
# The monitor task's report lines, "(hh:mm:ss) text" and the end of the self-test in the syslog:
# they come at moments of the board's time of their own, so between other lines wherever the
# console has got to by then (or after the prompt).
MONITOR_LINE = re.compile(r"\(\d\d:\d\d:\d\d\) [^\r\n]*|"
                          r"SYSLOG: \d\d:\d\d:\d\d The power on and POST are complete!")
TIME = re.compile(r"\d\d:\d\d:\d\d")
# The system task's network start prints while the console task's configuration step runs (the
# bring-up waits on the chip between its operations), and the monitor's SNMP-enable line comes at
# a moment of its own: these lines may fall anywhere among the others, also right after a step's
# STARTED text that has no line end yet, or after the login prompt. Each is taken out with its
# line end wherever it stands.
# The management address written to the VPD is the network start's line too.
NETWORK_START_LINE = re.compile(
    "(?:" + "|".join(re.escape(l) for l in (
        "Target Name: vxTarget ", "Attaching network interface lo0... done.",
        "NFS client support not included.", "Set VPD SM_EHCM_SNMP_ENA")) +
    r"|VPD update: Offset [^\r\n]*)(?:\r\n)?")
# The last line of the network start once "sc2" is up, and the monitor's: both may come after the
# login prompt, and a boot is read until each has come.
LAST_LINES = ("NFS client support not included.\r\n", "Set VPD SM_EHCM_SNMP_ENA\r\n")
DATE = re.compile(r"[A-Z][a-z]{2} [ \d]\d \d{4}")

# Name, priority and stack size of the application tasks, in the order they are spawned.
APP_TASKS = [
    ("qel_pairlink", 248, 65536),
    ("snmpAction", 249, 65536),
    ("qelSYS", 248, 65536),
    ("qelCLI", 250, 131072),
    ("Wdog", 0, 16384),
]


class Boot(QelsimTest):
    def test_banner_and_application_tasks(self):
        self.start()
        console = self.console()
        raw = self.read_match(console, rb"Made on [^\r\n]*\r\n")
        seen = raw.decode(errors="replace")

        self.assertRegex(seen, r"\r\nAdding \d+ symbols for standalone\.\r\n")
        self.assertIn("QEL OS (VxWorks) Tarnix v0.0.0.1.\r\n", seen)
        self.assertRegex(seen, r"Kernel: [^\r\n]+\.\r\n")
        self.assertRegex(seen, r"Made on [A-Z][a-z]{2} [ \d]\d \d{4}, \d\d:\d\d:\d\d\.\r\n")
        # The banner comes after the symbols and in this order.
        order = [seen.index(t) for t in ("Adding ", "QEL OS", "Kernel: ", "Made on ")]
        self.assertEqual(order, sorted(order))

        lines = wait_for_task(self.ctl, "Wdog")
        self.assertEqual(lines[0].split(), ["NAME", "PRI", "STACK", "STATE"])
        rows = [l.split() for l in lines[1:]]
        names = [r[0] for r in rows]
        # The deferred-call thread comes first (the abstraction layer starts it before the banner).
        self.assertIn("dswDPC", names)
        dpc = rows[names.index("dswDPC")]
        self.assertEqual((int(dpc[1]), int(dpc[2])), (50, 16384))
        app_names = {t[0] for t in APP_TASKS}
        app = [(r[0], int(r[1]), int(r[2])) for r in rows if r[0] in app_names]
        self.assertEqual(app, APP_TASKS)
        self.assertLess(names.index("dswDPC"), names.index("qel_pairlink"))

    def boot_text(self, speed):
        """A new board's console at --console-speed `speed` up to the login prompt, and what came
        after it until the second network start and the monitor's SNMP-enable line were in."""
        self.board = os.path.join(self.dir, "board-" + speed)
        self.ctl = os.path.join(self.dir, "ctl-%s.sock" % speed)
        self.clock = None  # this board's clock for the limits, not the last one's
        path_file = os.path.join(self.dir, "pty")
        if os.path.exists(path_file):
            os.remove(path_file)
        # An agent port of its own: on the default one, a board of another test that holds it
        # makes this boot print "SNMP agent: cannot bind" and the other not.
        p = self.start("--console-speed", speed, "--set", "snmp-port=0")
        console = self.console()
        raw = self.read_until(console, LOGIN, timeout=5 * TIMEOUT)
        for last in LAST_LINES:
            if last.encode() not in raw:
                raw += self.read_until(console, last, timeout=5 * TIMEOUT)
        p.terminate()
        p.wait(TIMEOUT)
        return raw.decode("latin-1")

    def test_host_speed_prints_the_start_up_of_the_line(self):
        def lines(text):
            # Times and dates aside, and the monitor's lines and the line breaks they force.
            text = DATE.sub("date", TIME.sub("hh:mm:ss", MONITOR_LINE.sub("", text)))
            return [l for l in re.split(r"[\r\n]+", text) if l]

        host = self.boot_text("host")
        line = self.boot_text("line")
        self.assertTrue(host.startswith("\x11\r\n"), host[:40])
        self.assertIn("Initializing Production Mode ...", host)
        def split(text):
            # The lines up to the prompt, and apart those that may come before it or after.
            apart = sorted(m.rstrip("\r\n") for m in NETWORK_START_LINE.findall(text))
            text = text[:text.index(LOGIN) + len(LOGIN)]
            return lines(NETWORK_START_LINE.sub("", text)), apart
        self.assertEqual(split(host), split(line))


if __name__ == "__main__":
    unittest.main(verbosity=2)
