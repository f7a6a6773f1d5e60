#!/usr/bin/python3
"""A speed change of External 1 (chip port 48, system port 17) on a booted board, by net-snmp's
snmpset at the management address and by the console's port speed command: the external PHY
relinks as a real one does, link scan sees the line go down and the port module moves the MAC to
the PHY's new speed, so that the chip's view (`mac 48`) has MAC and PHY at 100 Mb/s within 3 s
of target time, and the port module's speed (the private MIB's speed column, the console's port
line) says 100; back to autonegotiation both are at 1,000 again. Runs in the management wire's
namespace (skipped where it cannot be made)."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_console import LOG_LINES, Console  # noqa: E402
from test_mgmt_wire import PRIVATE, WireTest  # noqa: E402

BLADE, EXTERNAL, SYSPORT = 37, 48, 17
SPEED = PRIVATE + ".2.1.1.1.5.1.1"  # External 1's speed: 100 Mb/s units, 0 automatic
LINK_CHANGES = PRIVATE + ".5.2.1.1.3.1.1"


class SpeedChange(WireTest):
    def setUp(self):
        super().setUp()
        # Both ends of the pair: the pair-link logic takes an external port down whose blade port
        # never links.
        for p in (BLADE, EXTERNAL):
            self.assertEqual(self.control.ask(f"port {p} far peer"), [f"port {p} far peer"])
        self.settles_at(1000)

    def speeds(self):
        """MAC and PHY speed of External 1 as the chip has them (the PHY's 0 when down), and
        whether frames pass."""
        text = "\n".join(self.control.ask(f"mac {EXTERNAL}"))
        mac = re.search(r"MAC at (\d+) Mb/s", text)
        phy = re.search(r"PHY up at (\d+) Mb/s", text)
        self.assertIsNotNone(mac, text)
        return int(mac.group(1)), int(phy.group(1)) if phy else 0, "frames pass" in text

    def target_time(self):
        """The board's target time in seconds."""
        return float(self.control.ask("target-time")[0])

    def settles_at(self, speed, since=None):
        """Waits until MAC and PHY run at `speed` with frames passing; the target time since
        `since` (the board's target time) that it took at most."""
        since = self.target_time() if since is None else since
        deadline = self.deadline()
        while True:
            # Timed to the question whose answer shows it: the control channel's own delay on a
            # loaded host is left out (the state came at most that one answer's delay later).
            asked = self.target_time()
            if (got := self.speeds()) == (speed, speed, True):
                return asked - since
            deadline.check(self, f"still {got}, not at {speed}")
            time.sleep(0.05)

    def get(self, oid):
        r = self.snmp("snmpget", "-Oqv", oid)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return r.stdout.strip()

    def console_line(self, con, line):
        """What a command line of the global menu showed, the board's log lines taken out (they
        come whenever the log task runs, with a blank line after them)."""
        con.type(line + "\r")
        shown = LOG_LINES.sub("", con.prompt("Global Commands")).lstrip("\n")
        self.assertTrue(shown.startswith(line + "\n"), shown)
        return shown[len(line) + 1:]

    def test_snmpset_of_the_speed_reaches_mac_and_phy(self):
        changes = int(self.get(LINK_CHANGES))
        for value, speed in (("1", 100), ("0", 1000)):
            with self.subTest(value=value):
                start = self.target_time()
                r = self.snmp("snmpset", SPEED, "i", value)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                took = self.settles_at(speed, start)
                self.assertLessEqual(took, 3.0)
                # The port module's speed while the link is up: 1 for 100 Mb/s, 10 for 1,000.
                self.assertEqual(self.get(SPEED), str(speed // 100))
        # Each change took the line down and up again, and link scan saw both: the pair-link task
        # counts each change from its queue, after link scan has moved the MAC, so the last count
        # may come a little after the state waited on.
        deadline = self.deadline()
        while (now := int(self.get(LINK_CHANGES))) < changes + 4:
            deadline.check(self, f"{now - changes} link changes, not 4")
            time.sleep(0.1)

    def test_console_speed_command_reaches_mac_and_phy(self):
        con = Console(self, self.con)
        con.type("admin\r")
        con.expect("Enter password: ")
        con.type("vortu\r")
        con.prompt()
        for word, speed, shown_speed in (("100", 100, "100Mb"), ("1000a", 1000, "1Gb")):
            with self.subTest(word=word):
                start = self.target_time()
                shown = self.console_line(con, f"/global/ss {word} {SYSPORT}")
                self.assertIn("PASSED", shown)
                took = self.settles_at(speed, start)
                self.assertLessEqual(took, 3.0)
                # The port module's view: the port line of the port information command (the
                # board monitor may force a 100 Mb/s link meanwhile, so autonegotiation is not
                # read).
                info = self.console_line(con, f"/global/xx {SYSPORT}")
                self.assertRegex(info, r"17 +External  1 \(0/0/48\) ENA LINK +" + shown_speed +
                                 r" \w+ Full ")


if __name__ == "__main__":
    unittest.main(verbosity=2)
