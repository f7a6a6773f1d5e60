#!/usr/bin/python3
"""The SNMP agent's board settings and the lab bench's view of it on a booted board: bad values of
the agent's ports and log level are refused at start, and the control command `snmp` names the
ports in force and the counters. The agent starts with the management interface at the end of
the network start, after the console task is up ("agent-port 0" holds only before that): its two
tasks run and net-snmp's snmpget reads it on the host's UDP at the port it took. (The agent's own
tests run it against net-snmp in test/diag/core/snmp.)"""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import QELSIM, TIMEOUT, Control, QelsimTest, wait_for_task  # noqa: E402


class SnmpSettings(QelsimTest):
    def test_bad_values_exit_2(self):
        # 192.0.2.99 is no address of this machine; the networks list takes a.b.c.d/len only.
        for bad in ("snmp-port=65536", "snmp-port=-1", "snmp-trap-port=0", "snmp-log=x",
                    "snmp-log=10", "snmp-route=lo", "snmp-address=192.0.2.99",
                    "snmp-address=localhost",
                    "outside-networks=10.0.0.0/33", "outside-networks=10.0.0.0/8,"):
            r = subprocess.run([QELSIM, "--board", self.board, "--set", bad],
                               capture_output=True, text=True, timeout=TIMEOUT)
            self.assertEqual(r.returncode, 2, bad)
            self.assertIn(bad.split("=")[0], r.stderr, bad)

    def test_control_command_names_ports_and_counters(self):
        self.start("--set", "snmp-port=0", "--set", "snmp-trap-port=10162")
        wait_for_task(self.ctl, "qelCLI")
        ctl = Control(self.ctl)
        try:
            lines = ctl.ask("snmp")
            self.assertEqual(lines[:2], ["agent-port 0", "trap-port 10162"])
            names = [l.split()[0] for l in lines[2:]]
            self.assertIn("snmpInBadCommunityNames", names)
            self.assertIn("snmpInASNParseErrs", names)
            self.assertTrue(ctl.ask("snmp x")[0].startswith("error: usage: snmp"))
        finally:
            ctl.close()

    @unittest.skipIf(shutil.which("snmpget") is None, "net-snmp's snmpget")
    def test_agent_starts_with_the_management_interface(self):
        self.start("--set", "snmp-port=0", "--set", "snmp-trap-port=10162")
        ctl = Control(self.ctl)
        try:
            ctl.ask("mm ports on")
            # The console read, so that the start-up's lines never hold the board up.
            self.read_until(self.console(), "\r\nEnter username: ", timeout=3 * TIMEOUT)
            # The community: the default prefix and the management module's MAC in the VPD.
            community = "tarnix" + "".join(ctl.ask("mm read abe 6")[0].split()).upper()
            wait_for_task(self.ctl, "tSnmpd")
            wait_for_task(self.ctl, "tSnmpTmr")
            deadline = self.deadline(TIMEOUT)
            while (port := int(ctl.ask("snmp")[0].split()[1])) == 0:
                deadline.check(self, "the agent never took its port")
                time.sleep(0.1)
        finally:
            ctl.close()
        # On the host's UDP at the port it took: sysDescr.0 and a private scalar answer.
        for oid in ("1.3.6.1.2.1.1.1.0", "1.3.6.1.4.1.32473.6.215.1.1.1.0"):
            r = subprocess.run(["snmpget", "-v2c", "-c", community, "-M", "/dev/null", "-m", "",
                                "-On", "-t", "2", "-r", "5", f"127.0.0.1:{port}", oid],
                               capture_output=True, text=True, timeout=TIMEOUT)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertTrue(r.stdout.startswith("." + oid + " = "), r.stdout)
            self.assertNotIn("No Such", r.stdout)


if __name__ == "__main__":
    unittest.main()
