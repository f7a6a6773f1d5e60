#!/usr/bin/python3
"""The bench is the chassis: what it plugged stays plugged over every kind of the module's
reset. TAP far ends in network namespaces on Blade 1, External 1 and Management 1, a capture on
External 1, the management module's ports-on and new-address requests; after a warm, a cold, a
watchdog and a boot-menu reset, with nothing plugged again, ping passes the pair, SNMP answers at
the new management address and the capture goes on in the same file. Skipped without the rights
to make a namespace and a TAP device."""

import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import TIMEOUT, Control, QelsimTest  # noqa: E402
from test_console import Console  # noqa: E402
from test_mgmt_wire import REASON  # noqa: E402
from test_snmp_restart import reset_by  # noqa: E402

BLADE, EXTERNAL, MGMT = 37, 48, 47
NEW_IP = "10.90.90.92"  # asked for by the management module
SYS_DESCR = "1.3.6.1.2.1.1.1.0"
LOGIN = b"\r\nEnter username: "


def pcap_records(path):
    """The (seconds, microseconds) stamps of a pcap file's records, checking its one header."""
    with open(path, "rb") as f:
        data = f.read()
    assert struct.unpack_from("<I", data)[0] == 0xA1B2C3D4, "not a pcap file"
    at, stamps = 24, []
    while at + 16 <= len(data):
        sec, usec, kept, _ = struct.unpack_from("<IIII", data, at)
        stamps.append((sec, usec))
        at += 16 + kept
    assert at == len(data), "a record cut short or a second header"
    return stamps


@unittest.skipIf(REASON is not None, REASON or "")
class BenchOverResets(QelsimTest):
    def setUp(self):
        super().setUp()
        tag = str(os.getpid())
        self.ns = {p: f"qelbr{p}-{tag}" for p in (BLADE, EXTERNAL, MGMT)}
        self.taps = {p: f"qelbr{p}{tag}"[:15] for p in (BLADE, EXTERNAL, MGMT)}
        for ns in self.ns.values():
            subprocess.run(["ip", "netns", "add", ns], check=True)
            self.addCleanup(subprocess.run, ["ip", "netns", "del", ns], capture_output=True)
        self.capture = os.path.join(self.dir, "external1.pcap")

    def nsrun(self, port, *cmd, check=True):
        r = subprocess.run(["ip", "netns", "exec", self.ns[port]] + list(cmd),
                           capture_output=True, text=True, timeout=TIMEOUT)
        if check:
            self.assertEqual(r.returncode, 0, f"{cmd}: {r.stdout} {r.stderr}")
        return r

    def plug(self, port, address):
        tap = self.taps[port]
        self.assertEqual(self.control.ask(f"port {port} far tap {tap}"),
                         [f"port {port} far tap {tap}"])
        subprocess.run(["ip", "link", "set", tap, "netns", self.ns[port]], check=True)
        self.nsrun(port, "ip", "link", "set", "lo", "up")
        self.nsrun(port, "ip", "addr", "add", address, "dev", tap)
        self.nsrun(port, "ip", "link", "set", tap, "up")

    def login(self):
        self.con.expect(LOGIN, 3 * TIMEOUT)
        self.con.type("admin\r")
        self.con.expect("Enter password: ")
        self.con.type("vortu\r")
        self.con.expect("\r\nCLI [Main]# ")

    def reset(self, how):
        reset_by(self, self.con, self.control, how)
        self.control.close()
        self.control = Control(self.ctl)

    def check_the_bench(self, when):
        """The far ends as plugged, frames through the pair, SNMP at the new address."""
        ports = "\n".join(self.control.ask("port"))
        for port, tap in self.taps.items():
            self.assertIn(f"port {port} ", ports)
            self.assertRegex(ports, rf"port {port} \S+ far tap {tap} ", when)
        self.assertIn(f"capture {self.capture}", ports, when)
        self.wait_for_mac(self.control, [BLADE, EXTERNAL, MGMT])
        r = self.nsrun(BLADE, "ping", "-c", "3", "-i", "0.2", "-w", str(TIMEOUT), "10.77.0.2",
                       check=False)
        self.assertEqual(r.returncode, 0, f"{when}: {r.stdout}")
        # The management module asked again for the address once the module was up; it applies
        # it within its monitor's pass and restarts the agent's community 8 s later.
        deadline = self.deadline(TIMEOUT)
        while "ip-applied yes" not in self.control.ask("mm"):
            deadline.check(self, f"{when}: the new address never applied: {self.control.ask('mm')}")
        r = self.nsrun(MGMT, "snmpget", "-v2c", "-c", self.community, "-M", "/dev/null", "-m", "",
                       "-On", "-t", "2", "-r", "10", NEW_IP, SYS_DESCR, check=False)
        self.assertEqual(r.returncode, 0, f"{when}: {r.stdout} {r.stderr}")
        self.assertIn("QEL OS", r.stdout)

    def test_what_the_bench_plugged_stays_over_every_reset(self):
        self.start("--set", "snmp-port=0")
        self.control = Control(self.ctl)
        self.addCleanup(lambda: self.control.close())
        mac = self.control.ask("mm read abe 6")[0].split()
        self.community = "tarnix" + "".join(mac).upper()
        self.plug(MGMT, "10.90.90.47/24")
        self.plug(BLADE, "10.77.0.1/24")
        self.plug(EXTERNAL, "10.77.0.2/24")
        self.assertEqual(self.control.ask(f"port {EXTERNAL} capture {self.capture}"),
                         [f"port {EXTERNAL} capture {self.capture}"])
        for line, answer in (("mm ports on", "ports on"),
                             (f"mm new-ip {NEW_IP} 255.255.255.0 10.90.90.1", "new-ip requested")):
            self.assertEqual(self.control.ask(line), [answer])
        self.con = Console(self, self.console())
        self.login()
        self.check_the_bench("at power-on")
        seen = len(pcap_records(self.capture))
        for how in ("warm", "cold", "watchdog", "boot/reset"):
            with self.subTest(reset=how):
                self.reset(how)
                self.login()
                self.assertIn("holds ports on default-ip off new-ip " + NEW_IP,
                              "\n".join(self.control.ask("mm")))
                self.check_the_bench(how)
                now = len(pcap_records(self.capture))
                self.assertGreater(now, seen, how)  # one file, one header, frames after
                seen = now


if __name__ == "__main__":
    unittest.main()
