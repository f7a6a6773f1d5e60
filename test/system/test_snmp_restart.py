#!/usr/bin/python3
"""The SNMP agent of a running board, as net-snmp's tools see it on the loopback route: it binds
its port again after every kind of reset and answers within a second of target time of its start,
holds one socket there and no other, leaks no descriptor into the restarted image, answers on
127.0.0.1 only, reads its port rows from the ports and counters and clears them, walks both MIBs
to their end in OID order, and lets qelsim end cleanly on SIGTERM."""

import os
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import QELSIM, TIMEOUT, Control, QelsimTest, free_udp_port  # noqa: E402

SYS_DESCR = "1.3.6.1.2.1.1.1.0"
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
PRIVATE = "1.3.6.1.4.1.32473.6.215"
MIB2 = "1.3.6.1.2.1"
BANNER = b"QEL OS (VxWorks)"
LOGIN = b"\r\nEnter username: "


def other_addresses():
    """This machine's IPv4 addresses outside the loopback network."""
    r = subprocess.run(["ip", "-4", "-o", "addr", "show"], capture_output=True, text=True)
    found = re.findall(r"\binet (\d+\.\d+\.\d+\.\d+)/", r.stdout)
    return [a for a in found if not a.startswith("127.")]


def arcs(oid):
    return tuple(int(a) for a in oid.strip(".").split("."))


def reset_by(test, con, control, how):
    """One reset of a logged-in board by `how` (boot/reset, watchdog, or the control channel's
    warm or cold); returns once the new image has printed its banner."""
    if how == "boot/reset":
        con.type("/boot/reset\r")
        con.expect("Confirm reset [y/n]: ")
        con.type("y\r")
    elif how == "watchdog":
        con.type("/debug/wdog/stopfeed\r")
        con.expect("Watchdog RESET...")
    else:
        test.assertEqual(control.ask("reset " + how), [f"resetting ({how})"])
        test.assertIsNone(control.answer())  # the old image's connections close
    con.expect(BANNER)


class Drain:
    """Reads the console on a thread of its own, so that the board's output never holds its
    start-up up while the test waits on something else; `expect` waits for a text from where the
    last one ended."""

    def __init__(self, fd, test):
        self.fd = fd
        self.test = test
        self.buf = b""
        self.at = 0
        self.cond = threading.Condition()
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            with self.cond:
                self.buf += data
                self.cond.notify_all()

    def type(self, keys):
        os.write(self.fd, keys.encode())

    def expect(self, text, timeout=3 * TIMEOUT):
        want = text if isinstance(text, bytes) else text.encode()
        deadline = self.test.deadline(timeout)
        with self.cond:
            while True:
                found = self.buf.find(want, self.at)
                if found >= 0:
                    seen = self.buf[self.at:found + len(want)]
                    self.at = found + len(want)
                    return seen
                if deadline.passed():
                    raise AssertionError(f"no {want!r} in {self.buf[-2000:]!r}")
                self.cond.wait(deadline.LOOK_EVERY)


class RunningAgent(QelsimTest):
    def setUp(self):
        super().setUp()
        self.port = free_udp_port()

    def boot(self, *extra):
        # Time scale 1: a second of target time is a second of host time, which the answer-time
        # check below measures against the agent's own sysUpTime.
        self.proc = self.start("--time-scale", "1", "--set", f"snmp-port={self.port}", *extra)
        self.con = Drain(self.console(), self)
        self.con.expect(BANNER)
        self.con.expect(LOGIN)
        self.control = Control(self.ctl)
        mac = self.control.ask("mm read abe 6")[0].split()
        self.community = "tarnix" + "".join(mac).upper()

    def reconnect(self):
        self.control.close()
        self.control = Control(self.ctl)
        self.assertEqual(self.control.ask("time-scale"), ["1"])  # taken by the board

    def snmp(self, tool, *args, timeout=2, retries=5, address="127.0.0.1"):
        return subprocess.run(
            [tool, "-v2c", "-c", self.community, "-M", "/dev/null", "-m", "", "-On", "-t",
             str(timeout), "-r", str(retries), f"{address}:{self.port}", *args],
            capture_output=True, text=True, timeout=TIMEOUT + timeout * (retries + 1))

    def counters(self):
        return dict(l.split() for l in self.control.ask("snmp")[2:])

    def sockets(self):
        """qelsim's UDP sockets as ss shows them: (local address, port) pairs."""
        r = subprocess.run(["ss", "-H", "-uanp"], capture_output=True, text=True, check=True)
        mine = [l.split() for l in r.stdout.splitlines() if f"pid={self.proc.pid}," in l]
        return sorted(tuple(row[3].rsplit(":", 1)) for row in mine)

    def descriptors(self):
        """The kinds of qelsim's open descriptors (a socket, a pipe, a file's path), sorted."""
        kinds = []
        base = f"/proc/{self.proc.pid}/fd"
        for fd in os.listdir(base):
            try:
                target = os.readlink(os.path.join(base, fd))
            except OSError:
                continue
            kinds.append(re.sub(r":\[\d+\]$", "", target))
        return sorted(kinds)

    def asked_from_the_start(self):
        """A GET of sysDescr and sysUpTime, sent every 0.1 s from before the agent binds; the
        answer's two values."""
        return subprocess.Popen(
            ["snmpget", "-v2c", "-c", self.community, "-M", "/dev/null", "-m", "", "-On",
             "-t", "0.1", "-r", str(30 * TIMEOUT), f"127.0.0.1:{self.port}", SYS_DESCR,
             SYS_UPTIME], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def answer_of(self, get):
        out, err = get.communicate(timeout=6 * TIMEOUT)
        self.assertEqual(get.returncode, 0, out + err)
        descr = re.search(r"^\." + re.escape(SYS_DESCR) + r" = STRING: \"(.*)\"$", out, re.M)
        ticks = re.search(r"^\." + re.escape(SYS_UPTIME) + r" = Timeticks: \((\d+)\)", out, re.M)
        self.assertIsNotNone(descr, out)
        self.assertIsNotNone(ticks, out)
        return descr.group(1), int(ticks.group(1))

    def reset(self, how):
        """One reset; returns once the new image has printed its banner."""
        reset_by(self, self.con, self.control, how)

    def login(self):
        self.con.type("admin\r")
        self.con.expect("Enter password: ")
        self.con.type("vortu\r")
        self.con.expect("\r\nCLI [Main]# ")

    def test_agent_answers_after_every_reset_and_ends_with_sigterm(self):
        self.boot()
        get = self.asked_from_the_start()
        descr, _ = self.answer_of(get)
        self.assertTrue(descr.startswith("QEL OS (VxWorks)"), descr)
        self.assertEqual(self.sockets(), [("127.0.0.1", str(self.port))])
        first = self.descriptors()
        self.login()
        for how in ("boot/reset", "warm", "cold", "boot/reset", "warm", "cold", "watchdog",
                    "boot/reset", "warm", "cold"):
            self.reset(how)
            get = self.asked_from_the_start()
            self.con.expect(LOGIN)
            _, ticks = self.answer_of(get)
            # The first request the new agent saw was answered within 1 s of its start.
            self.assertLessEqual(ticks, 100, how)
            self.assertEqual(self.sockets(), [("127.0.0.1", str(self.port))], how)
            self.reconnect()
            self.assertEqual(self.descriptors(), first, how)  # nothing leaked across the exec
            self.login()
        # SIGTERM with the agent running: every task stops, qelsim ends by the signal.
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(TIMEOUT), 128 + signal.SIGTERM)
        self.assertNotIn("left behind", self.stderr())
        self.assertFalse(os.path.exists(self.ctl))
        self.control.close()

    def test_a_second_board_on_a_taken_port_says_so_and_binds_once_it_is_free(self):
        """Two boards on one agent port: the second says so on its console within 5 s of target
        time of its agent's start and tries again; once the first has ended it answers."""
        self.boot()
        self.answer_of(self.asked_from_the_start())
        other = os.path.join(self.dir, "other")
        os.mkdir(other)
        ctl = os.path.join(other, "ctl.sock")
        with open(os.path.join(other, "stderr"), "ab") as err:
            second = subprocess.Popen(
                [QELSIM, "--board", os.path.join(other, "board"), "--control", ctl, "--console",
                 "pty", "--console-path-file", os.path.join(other, "pty"), "--time-scale", "1",
                 "--set", f"snmp-port={self.port}"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        self.procs.append(second)
        deadline = self.deadline(TIMEOUT)
        while not os.path.exists(os.path.join(other, "pty")):
            deadline.check(self, "the second board named no console")
            time.sleep(0.05)
        with open(os.path.join(other, "pty")) as f:
            fd = os.open(f.read().strip(), os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, fd)
        con = Drain(fd, self)
        # Said as the agent starts, before the start-up ends; the agent tries again meanwhile.
        con.expect(f"SNMP agent: cannot bind 127.0.0.1:{self.port}: address in use")
        self.assertNotIn(b"SNMP agent: bound", con.expect(LOGIN))
        second_ctl = Control(ctl)
        self.addCleanup(second_ctl.close)
        status = second_ctl.ask("snmp")
        self.assertIn("agent-state retrying", status)
        self.assertIn("agent-port 0", status)
        # The first board ends; the second binds within its next few seconds and answers.
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(TIMEOUT), 128 + signal.SIGTERM)
        self.control.close()
        con.expect("SNMP agent: bound, waiting for input")
        self.assertIn("agent-state listening", second_ctl.ask("snmp"))
        self.assertEqual(self.snmp("snmpget", SYS_DESCR).returncode, 0)

    def test_agent_answers_on_loopback_only(self):
        self.boot()
        self.answer_of(self.asked_from_the_start())
        self.assertEqual(self.sockets(), [("127.0.0.1", str(self.port))])
        others = other_addresses()
        if not others:
            self.skipTest("no address of this machine outside the loopback network")
        before = self.counters()
        for address in others:
            r = self.snmp("snmpget", SYS_DESCR, timeout=1, retries=1, address=address)
            self.assertNotEqual(r.returncode, 0, address)
            self.assertIn("Timeout", r.stderr, address)
        self.assertEqual(self.counters(), before)
        self.control.close()

    def test_port_rows_read_the_ports_and_the_clear_clears(self):
        # Far ends on Blade 1, External 1 and Management 1 (chip ports 37, 48, 47), the last
        # one's partner at 100 Mb/s; 54 frames into Blade 1.
        self.boot()
        for line in ("mm ports on", "phy 47 partner forced 100 full"):
            answer = self.control.ask(line)
            self.assertFalse(answer and answer[0].startswith("error"), (line, answer))
        for port in (37, 48, 47):
            self.assertEqual(self.control.ask(f"port {port} far peer"), [f"port {port} far peer"])
        self.answer_of(self.asked_from_the_start())
        rows = {"blade 1": "1.4", "external 1": "1.1", "management 1": "1.5"}
        link = {name: f"{PRIVATE}.2.1.1.1.3.{row}" for name, row in rows.items()}
        speed = {name: f"{PRIVATE}.2.1.1.1.5.{row}" for name, row in rows.items()}
        deadline = self.deadline(TIMEOUT)
        while True:
            r = self.snmp("snmpget", "-Oqv", *link.values(), *speed.values())
            if r.stdout.split() == ["1", "1", "1", "10", "10", "1"]:
                break
            deadline.check(self, r.stdout + r.stderr)
            time.sleep(0.2)
        frame = "02" + "00" * 4 + "37" + "02" + "00" * 4 + "99" + "0800" + "45" + "00" * 45
        for _ in range(54):
            answer = self.control.ask(f"port 37 send {frame}")
            self.assertFalse(answer and answer[0].startswith("error"), answer)
        received = f"{PRIVATE}.5.2.1.1.4.1.4"
        deadline = self.deadline(TIMEOUT)
        while self.snmp("snmpget", "-Oqv", received).stdout.strip() != "54":
            deadline.check(self, self.control.ask("counter 37 GRPKT"))
            time.sleep(0.2)
        # The statistics clear answers noError and clears the chip's counter.
        r = self.snmp("snmpset", f"{PRIVATE}.5.1.0", "i", "1")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(self.control.ask("counter 37 GRPKT"), ["0"])
        self.assertEqual(self.snmp("snmpget", "-Oqv", received).stdout.strip(), "0")
        self.control.close()

    def walk(self, tool, root):
        r = self.snmp(tool, root, timeout=5, retries=2)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn("OID not increasing", r.stderr)
        rows = [l.split(" = ")[0] for l in r.stdout.splitlines()
                if l.startswith("." + root + ".") and " = No more variables" not in l]
        oids = [arcs(o) for o in rows]
        for a, b in zip(oids, oids[1:]):
            self.assertLess(a, b, (tool, a, b))
        return oids

    def test_walks_of_both_mibs_end_in_oid_order(self):
        self.boot()
        self.answer_of(self.asked_from_the_start())
        root = arcs(PRIVATE)
        walks = {}
        for tool in ("snmpwalk", "snmpbulkwalk"):
            oids = self.walk(tool, PRIVATE)
            # Every object once: the scalars with instance 0, the table columns with their rows.
            objects = {}
            for o in oids:
                rel = o[len(root):]
                key = rel[:-1] if rel[-1] == 0 else rel[:5]
                objects[key] = objects.get(key, 0) + 1
            self.assertEqual(len(objects), 31, (tool, sorted(objects)))
            for c in range(1, 10):
                self.assertEqual(objects[(2, 1, 1, 1, c)], 30, (tool, c))
                self.assertEqual(objects[(5, 2, 1, 1, c)], 30, (tool, c))
            self.assertEqual(objects[(3, 1, 1, 1, 2)], 3, tool)
            walks[tool] = oids
            mib2 = self.walk(tool, MIB2)
            self.assertIn(arcs(SYS_DESCR), mib2)
            self.assertGreaterEqual(len(mib2), 7 + 28, tool)  # the system and snmp groups
        self.assertEqual(walks["snmpwalk"], walks["snmpbulkwalk"])
        self.control.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
