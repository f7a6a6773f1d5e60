#!/usr/bin/python3
"""The management address on the wire: a network namespace holds a TAP device that is the far end
of Management 1 (chip port 47), with the host's address in the management subnet, and real peers
in it (ping, net-snmp's snmpget, snmpwalk and snmptrapd, tftpd-hpa) reach the module's management
address through the port, the switch's management rules and "sc2". Skipped without the rights to
make a namespace and a TAP device."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import TIMEOUT, Control, QelsimTest  # noqa: E402

MGMT = 47
MGMT_IP = "10.90.90.91"  # the factory VPD's default management address
PEER_IP = "10.90.90.47"  # the namespace's
SYS_DESCR = "1.3.6.1.2.1.1.1.0"
PRIVATE = "1.3.6.1.4.1.32473.6.215"


def namespace_reason():
    """Why this machine cannot run the harness, or None."""
    if shutil.which("ip") is None:
        return "no ip command"
    name = f"qelchk{os.getpid()}"
    r = subprocess.run(["ip", "netns", "add", name], capture_output=True, text=True)
    if r.returncode != 0:
        return "cannot make a network namespace (needs CAP_NET_ADMIN): " + r.stderr.strip()
    subprocess.run(["ip", "netns", "del", name], capture_output=True)
    if not os.access("/dev/net/tun", os.R_OK | os.W_OK):
        return "no access to /dev/net/tun"
    return None


REASON = namespace_reason()


@unittest.skipIf(REASON is not None, REASON or "")
class ManagementWire(QelsimTest):
    def setUp(self):
        super().setUp()
        self.ns = f"qelns{os.getpid()}"
        self.tap = f"qelm{os.getpid()}"[:15]
        subprocess.run(["ip", "netns", "add", self.ns], check=True)
        self.addCleanup(subprocess.run, ["ip", "netns", "del", self.ns], capture_output=True)
        self.extra = []
        self.boot()

    def boot(self, *extra):
        self.start(*(list(extra) + self.extra))
        self.control = Control(self.ctl)
        self.addCleanup(self.control.close)
        self.control.ask("mm ports on")
        got = self.control.ask(f"port {MGMT} far tap {self.tap}")
        self.assertEqual(got, [f"port {MGMT} far tap {self.tap}"])
        self.nsrun("true")  # the namespace exists
        subprocess.run(["ip", "link", "set", self.tap, "netns", self.ns], check=True)
        self.nsrun("ip", "link", "set", "lo", "up")
        self.nsrun("ip", "addr", "add", PEER_IP + "/24", "dev", self.tap)
        self.nsrun("ip", "link", "set", self.tap, "up")
        self.con = self.console()
        self.read_until(self.con, "\r\nEnter username: ", timeout=3 * TIMEOUT)
        deadline = time.monotonic() + TIMEOUT
        while "frames pass" not in "\n".join(self.control.ask(f"mac {MGMT}")):
            self.assertLess(time.monotonic(), deadline, "management port never linked")
            time.sleep(0.05)

    def nsrun(self, *cmd, timeout=TIMEOUT, check=True):
        r = subprocess.run(["ip", "netns", "exec", self.ns] + list(cmd), capture_output=True,
                           text=True, timeout=timeout)
        if check:
            self.assertEqual(r.returncode, 0, f"{cmd}: {r.stdout} {r.stderr}")
        return r

    def test_ping_loses_nothing(self):
        r = self.nsrun("ping", "-c", "20", "-i", "0.2", "-W", "2", MGMT_IP)
        self.assertIn("20 received", r.stdout)
        self.assertIn(" 0% packet loss", r.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
