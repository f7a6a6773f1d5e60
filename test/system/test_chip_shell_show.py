#!/usr/bin/python3
"""The chip shell's SHOW over the running board with the management interface "sc2" up: a network
namespace holds a TAP device that is the far end of Management 1 (chip port 47), and echoes sent
from it (ping) show in the stack's displays and in the port's statistics. Skipped without the
rights to make a namespace and a TAP device."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import TIMEOUT, Control, QelsimTest  # noqa: E402
from test_console import LOG_LINES, Console  # noqa: E402
from test_mgmt_wire import MGMT, MGMT_IP, PEER_IP, REASON  # noqa: E402

PROMPT = "DSW.0> "
MGMT_PORT = f"ge{MGMT - 1}"  # the shell's name of chip port 47


@unittest.skipIf(REASON is not None, REASON or "")
class ShowWithSc2(QelsimTest):
    def setUp(self):
        super().setUp()
        self.ns = f"qelsh{os.getpid()}"
        self.tap = f"qels{os.getpid()}"[:15]
        subprocess.run(["ip", "netns", "add", self.ns], check=True)
        self.addCleanup(subprocess.run, ["ip", "netns", "del", self.ns], capture_output=True)
        # The loopback route on a free port: boards started side by side share the machine's.
        self.start("--set", "snmp-port=0")
        control = Control(self.ctl)
        self.addCleanup(control.close)
        control.ask("mm ports on")
        self.assertEqual(control.ask(f"port {MGMT} far tap {self.tap}"),
                         [f"port {MGMT} far tap {self.tap}"])
        subprocess.run(["ip", "link", "set", self.tap, "netns", self.ns], check=True)
        self.nsrun("ip", "link", "set", "lo", "up")
        self.nsrun("ip", "addr", "add", PEER_IP + "/24", "dev", self.tap)
        self.nsrun("ip", "link", "set", self.tap, "up")
        fd = self.console()
        self.read_until(fd, "\r\nEnter username: ", timeout=3 * TIMEOUT)
        self.wait_for_mac(control, MGMT)
        self.con = Console(self, fd)
        self.con.type("admin\r")
        self.con.expect("Enter password: ")
        self.con.type("vortu\r")
        self.con.prompt()
        self.con.type("/dsw/dswshell\r")
        self.con.expect("/dsw/dswshell\r\n" + PROMPT)

    def nsrun(self, *cmd):
        r = subprocess.run(["ip", "netns", "exec", self.ns] + list(cmd), capture_output=True,
                           text=True, timeout=TIMEOUT)
        self.assertEqual(r.returncode, 0, f"{cmd}: {r.stdout} {r.stderr}")
        return r

    def line(self, text):
        """Types a shell line; what it showed between its echo and the next prompt."""
        self.con.type(text + "\r")
        shown = self.con.expect(PROMPT).decode("latin-1").replace("\r\n", "\n")
        # The board's log lines may come at any point, even inside the echo.
        shown = LOG_LINES.sub("", shown).replace("\r", "").lstrip("\n")
        self.assertTrue(shown.startswith(text + "\n"), repr(shown[:400]))
        return shown[len(text) + 1:-len(PROMPT)]

    def count(self, word, what):
        """The number on sc2's line of SHOW <word>."""
        shown = self.line("SHOW " + word)
        found = re.search(r"^  sc2\s+(\d+) " + what, shown, re.M)
        self.assertIsNotNone(found, shown)
        return int(found.group(1))

    def stat(self, kind):
        """Management 1's count of a statistic kind, 0 when SHOW Statistics leaves it out."""
        shown = self.line(f"SHOW Statistics {MGMT_PORT}")
        self.assertTrue(shown.startswith(f"SHOW: Statistics for Unit 0 port {MGMT_PORT}\n"), shown)
        found = re.search(r"^\s*(\d+)\t" + kind + r" \(stat \d+\)$", shown, re.M)
        return int(found.group(1)) if found else 0

    def test_three_echoes_count_three(self):
        # One echo first, so that the peer has the module's address (the ARP exchange) before the
        # counts are read.
        self.nsrun("ping", "-c", "1", "-W", "5", MGMT_IP)
        ip, icmp = self.count("ip", "packets received"), self.count("icmp", "echo requests")
        unicast = self.stat("snmpIfInUcastPkts")
        r = self.nsrun("ping", "-c", "3", "-i", "0.3", "-W", "5", MGMT_IP)
        self.assertIn("3 received", r.stdout)
        self.assertEqual(self.count("icmp", "echo requests"), icmp + 3)
        self.assertEqual(self.count("ip", "packets received"), ip + 3)
        # The port counted the three requests (and whatever else the peer sent it meanwhile).
        self.assertGreaterEqual(self.stat("snmpIfInUcastPkts"), unicast + 3)
        # The other displays: sc2 answered the peer's ARP request and is bound to IP in the MUX.
        self.assertGreaterEqual(self.count("arp", "replies sent"), 1)
        self.assertIn("\n  sc2: IP\n", self.line("SHOW mux"))
        self.assertTrue(self.line("SHOW routes").startswith("destination        gateway\n"))
        self.assertTrue(self.line("SHOW hosts").startswith("hostname         inet address"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
