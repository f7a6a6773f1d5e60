#!/usr/bin/python3
"""Nothing the board sends leaves the loopback network unless `outside-networks` names the
destination's network: qelsim runs in a network namespace of the test in which 192.0.2.1 is an
address of its own with a TFTP and an FTP listener on it; an SNMP image request naming that server ends
with the failure status and the listeners see nothing, while with the network allowed the same
request reaches them. Skipped without the rights to make a network namespace."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import QELSIM, TIME_SCALE, TIMEOUT, Control, QelsimTest  # noqa: E402
from test_mgmt_wire import REASON  # noqa: E402
from test_snmp_restart import Drain  # noqa: E402

SERVER = "192.0.2.1"
FIRMWARE = "1.3.6.1.4.1.32473.6.215.3.1.2"  # the firmware command group's scalars
# Both listeners write one line to their log for each datagram or connection they take.
LISTENER = """
import select, socket, sys
log = open(sys.argv[1], "a", buffering=1)
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
u.bind((sys.argv[2], 69))
t = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
t.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
t.bind((sys.argv[2], 21))
t.listen(4)
log.write("ready\\n")
while True:
    for s in select.select([u, t], [], [])[0]:
        if s is u:
            data, peer = u.recvfrom(2048)
            log.write("udp %r\\n" % data)
        else:
            c, peer = t.accept()
            log.write("tcp %s\\n" % peer[0])
            c.close()
"""
# A datagram, then a connection, to the listeners: the listener takes them in that order.
MARKER = """
import socket, sys
socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b"marker", (sys.argv[1], 69))
socket.create_connection((sys.argv[1], 21), timeout=5).close()
"""


@unittest.skipIf(REASON is not None, REASON or "")
class OutsideRefused(QelsimTest):
    def setUp(self):
        super().setUp()
        self.ns = f"qelout{os.getpid()}"
        subprocess.run(["ip", "netns", "add", self.ns], check=True)
        self.addCleanup(subprocess.run, ["ip", "netns", "del", self.ns], capture_output=True)
        self.nsrun("ip", "link", "set", "lo", "up")
        self.nsrun("ip", "addr", "add", SERVER + "/32", "dev", "lo")
        self.log = os.path.join(self.dir, "listener.log")
        listener = subprocess.Popen(["ip", "netns", "exec", self.ns, "/usr/bin/python3", "-c",
                                     LISTENER, self.log, SERVER], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(listener)
        deadline = time.monotonic() + TIMEOUT
        while "ready" not in self.heard():
            self.assertLess(time.monotonic(), deadline, "the listeners did not start")
            time.sleep(0.05)

    def heard(self):
        """What the listeners took, after their ready line."""
        if not os.path.exists(self.log):
            return ""
        with open(self.log) as f:
            return f.read()

    def nsrun(self, *cmd):
        r = subprocess.run(["ip", "netns", "exec", self.ns] + list(cmd), capture_output=True,
                           text=True, timeout=TIMEOUT)
        self.assertEqual(r.returncode, 0, f"{cmd}: {r.stdout} {r.stderr}")
        return r

    def boot_in_namespace(self, *settings):
        err = open(os.path.join(self.dir, "stderr"), "ab")
        self.files.append(err)
        args = ["ip", "netns", "exec", self.ns, QELSIM, "--board", self.board, "--control",
                self.ctl, "--console", "pty", "--console-path-file",
                os.path.join(self.dir, "pty"), "--time-scale", str(TIME_SCALE)]
        for s in settings:
            args += ["--set", s]
        self.procs.append(subprocess.Popen(args, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=err))
        con = Drain(self.console(), self)
        con.expect("\r\nEnter username: ", timeout=3 * TIMEOUT)
        control = Control(self.ctl)
        self.addCleanup(control.close)
        mac = control.ask("mm read abe 6")[0].split()
        self.community = "tarnix" + "".join(mac).upper()
        deadline = self.deadline(TIMEOUT)
        while control.ask("snmp")[0] == "agent-port 0":
            deadline.check(self, "the agent never started")
            time.sleep(0.1)

    def snmp(self, tool, *args):
        return self.nsrun(tool, "-v2c", "-c", self.community, "-M", "/dev/null", "-m", "", "-On",
                          "-t", "2", "-r", "5", "127.0.0.1", *args)

    def request_image(self):
        self.snmp("snmpset", FIRMWARE + ".2.0", "s", SERVER, FIRMWARE + ".1.0", "s", "img1.bin")
        self.snmp("snmpset", FIRMWARE + ".4.0", "i", "2", FIRMWARE + ".5.0", "i", "1")

    def test_image_request_to_a_refused_server_sends_nothing(self):
        self.boot_in_namespace()
        self.request_image()
        deadline = self.deadline(2 * TIMEOUT)
        while True:
            progress = self.snmp("snmpget", "-Oqv", FIRMWARE + ".6.0").stdout.strip()
            if progress in ("101", "201"):
                break
            deadline.check(self, f"the request never ended: {progress}")
            time.sleep(0.2)
        self.assertEqual(progress, "201")
        text = self.snmp("snmpget", "-Oqv", FIRMWARE + ".7.0").stdout.strip()
        self.assertEqual(text, '"Failed to contact server"')
        # Anything the board sent went before the failure it reported: a datagram and a
        # connection of the test's own, taken after it, show the listeners' whole log so far.
        self.nsrun("/usr/bin/python3", "-c", MARKER, SERVER)
        deadline = self.deadline()
        while "tcp " not in self.heard():
            deadline.check(self, f"the marker never arrived: {self.heard()!r}")
            time.sleep(0.05)
        self.assertEqual(self.heard(), f"ready\nudp b'marker'\ntcp {SERVER}\n")

    def test_the_same_request_reaches_an_allowed_network(self):
        # The check above is only worth something if a request that is let out is heard.
        self.boot_in_namespace("outside-networks=192.0.2.0/24")
        self.request_image()
        deadline = self.deadline(2 * TIMEOUT)
        while "udp " not in self.heard():
            deadline.check(self, "the request never reached the listener")
            time.sleep(0.1)
        self.assertIn("img1.bin", self.heard())


if __name__ == "__main__":
    unittest.main(verbosity=2)
