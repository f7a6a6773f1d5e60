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
import chip_shell_session  # noqa: E402
from test_console import Console  # noqa: E402

MGMT, EXTERNAL, SERDES1 = 47, 48, 37  # chip ports: Management 1, External 1, its SerDes port
SYSTEM_MAC = "02:00:51:45:4c:01"  # the factory VPD's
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
class WireTest(QelsimTest):
    """Fixture: a booted board with Management 1's far end a TAP device in a new namespace."""

    def setUp(self):
        super().setUp()
        self.ns = f"qelns{os.getpid()}"
        self.tap = f"qelm{os.getpid()}"[:15]
        subprocess.run(["ip", "netns", "add", self.ns], check=True)
        self.addCleanup(subprocess.run, ["ip", "netns", "del", self.ns], capture_output=True)
        # The loopback route on a free port: boards started side by side share the machine's.
        self.extra = ["--set", "snmp-port=0"]
        self.boot()

    def boot(self, *extra):
        self.start(*(list(extra) + self.extra))
        self.control = Control(self.ctl)
        self.addCleanup(self.control.close)
        self.control.ask("mm ports on")
        # The community: the default prefix and the management module's MAC address in the VPD.
        mac = self.control.ask("mm read abe 6")[0].split()
        self.community = "tarnix" + "".join(mac).upper()
        self.plug()
        self.con = self.console()
        self.read_until(self.con, "\r\nEnter username: ", timeout=3 * TIMEOUT)
        self.wait_linked()

    def plug(self):
        """Management 1's far end: a new TAP device, moved into the namespace and addressed."""
        got = self.control.ask(f"port {MGMT} far tap {self.tap}")
        self.assertEqual(got, [f"port {MGMT} far tap {self.tap}"])
        subprocess.run(["ip", "link", "set", self.tap, "netns", self.ns], check=True)
        self.nsrun("ip", "link", "set", "lo", "up")
        self.nsrun("ip", "addr", "add", PEER_IP + "/24", "dev", self.tap)
        self.nsrun("ip", "link", "set", self.tap, "up")

    def wait_linked(self):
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

    def snmp(self, tool, *args, timeout=2, retries=5):
        return self.nsrun(tool, "-v2c", "-c", self.community, "-M", "/dev/null", "-m", "", "-On",
                          "-t", str(timeout), "-r", str(retries), MGMT_IP, *args, check=False)


class ManagementWire(WireTest):
    def test_ping_loses_nothing(self):
        r = self.nsrun("ping", "-c", "20", "-i", "0.2", "-W", "2", MGMT_IP)
        self.assertIn("20 received", r.stdout)
        self.assertIn(" 0% packet loss", r.stdout)

    def test_snmp_get_walk_and_set_at_the_management_address(self):
        r = self.snmp("snmpget", SYS_DESCR, PRIVATE + ".1.1.1.0")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        lines = r.stdout.splitlines()
        self.assertTrue(lines[0].startswith("." + SYS_DESCR + " = STRING: "), lines)
        self.assertRegex(lines[1], r"^\." + PRIVATE.replace(".", r"\.") + r"\.1\.1\.1\.0 = INTEGER: \d+$")
        # The walk checks that each OID is greater than the one before and ends cleanly.
        r = self.snmp("snmpwalk", "-Cc", PRIVATE)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        oids = [l.split(" = ")[0] for l in r.stdout.splitlines() if " = " in l]
        self.assertTrue(all(o.startswith("." + PRIVATE + ".") for o in oids), oids[:5])
        self.assertIn("." + PRIVATE + ".3.1.2.8.0", oids)
        self.assertIn("." + PRIVATE + ".5.2.1.1.9.14.4", oids)
        # The next boot image: written 3 (image 2), read back 2, then on the console.
        r = self.snmp("snmpset", PRIVATE + ".3.1.2.8.0", "i", "3", timeout=30, retries=0)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = self.snmp("snmpget", "-Oqv", PRIVATE + ".3.1.2.8.0")
        self.assertEqual(r.stdout.strip(), "2", r.stderr)
        # The operator sees the same choice on the console (set-up read up to the login prompt).
        con = Console(self, self.con)
        con.type("admin\r")
        con.expect("Enter password: ")
        con.type("vortu\r")
        con.prompt()
        self.assertEqual(con.command("cd/boot/image", "Boot"),
                         "Next boot will use switch software image2\n")

    def test_firmware_download_by_snmp_from_the_namespace(self):
        if os.geteuid() != 0 or shutil.which("in.tftpd") is None:
            self.skipTest("tftpd-hpa as root")
        root = os.path.join(self.dir, "tftp")
        os.mkdir(root)
        os.chmod(root, 0o777)
        image = os.path.join(root, "img1.bin")
        tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
        subprocess.run(["/usr/bin/python3", os.path.join(tools, "mkslotimage.py"), "--slot", "1",
                        "--size", "200000", image], check=True, capture_output=True)
        with open(image, "rb") as f:
            data = f.read()
        tftpd = subprocess.Popen(["ip", "netns", "exec", self.ns, "/usr/sbin/in.tftpd", "-L", "-p",
                                  "-s", root, "-a", f"{PEER_IP}:69"],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.procs.append(tftpd)
        deadline = time.monotonic() + TIMEOUT
        while f"{PEER_IP}:69" not in self.nsrun("ss", "-uln").stdout:
            self.assertLess(time.monotonic(), deadline, "tftpd did not bind")
            time.sleep(0.1)
        # The server and file, then the kind (2: image 1) and the start; the progress is
        # polled as the management module does, until it ends.
        for oid, value in ((".3.1.2.2.0", PEER_IP), (".3.1.2.1.0", "img1.bin")):
            r = self.snmp("snmpset", PRIVATE + oid, "s", value)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = self.snmp("snmpset", PRIVATE + ".3.1.2.4.0", "i", "2", PRIVATE + ".3.1.2.5.0", "i", "1")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        seen = []
        deadline = time.monotonic() + 2 * TIMEOUT
        while not seen or seen[-1] not in ("101", "201"):
            self.assertLess(time.monotonic(), deadline, f"the download never ended: {seen}")
            got = self.snmp("snmpget", "-Oqv", PRIVATE + ".3.1.2.6.0").stdout.strip()
            if got and (not seen or seen[-1] != got):
                seen.append(got)
            time.sleep(0.2)
        self.assertEqual(seen[-1], "101", seen)
        r = self.snmp("snmpget", "-Oqv", PRIVATE + ".3.1.2.7.0")
        self.assertEqual(r.stdout.strip(), '"Success: a reboot is required"', r.stderr)
        # Image 1's slot starts at sector 5 and holds the image without its 20-byte header.
        with open(os.path.join(self.board, "flash.bin"), "rb") as f:
            f.seek(5 * 0x20000)
            self.assertEqual(f.read(len(data) - 20), data[20:])

    def test_closed_port_answers_port_unreachable(self):
        # A connected UDP socket sees the ICMP port unreachable as a refused connection.
        code = ("import socket\n"
                "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                "s.settimeout(5)\n"
                f"s.connect(('{MGMT_IP}', 9))\n"
                "s.send(b'anyone?')\n"
                "try:\n"
                "    s.recv(100)\n"
                "    print('answered')\n"
                "except ConnectionRefusedError:\n"
                "    print('refused')\n"
                "except socket.timeout:\n"
                "    print('silent')\n")
        r = self.nsrun("/usr/bin/python3", "-c", code)
        self.assertEqual(r.stdout.strip(), "refused")

    def test_a_datagram_with_a_bad_checksum_is_dropped(self):
        r = self.snmp("snmpget", SYS_DESCR)  # the agent is up
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        # The same GET with a wrong UDP checksum, then with its own: only the second is answered.
        code = ("import sys\n"
                "from scapy.all import ASN1_OID, IP, SNMP, SNMPget, SNMPvarbind, UDP, sr1\n"
                f"get = SNMP(community='{self.community}', version=1, PDU=SNMPget(id=7, "
                f"varbindlist=[SNMPvarbind(oid=ASN1_OID('{SYS_DESCR}'))]))\n"
                "for chksum in (0x1234, None):\n"
                f"    d = IP(dst='{MGMT_IP}') / UDP(sport=40161, dport=161, chksum=chksum) / get\n"
                "    a = sr1(d, timeout=4, retry=2 if chksum is None else 0, verbose=0)\n"
                "    print('answered' if a is not None and UDP in a else 'silent')\n")
        r = self.nsrun("/usr/bin/python3", "-c", code)
        self.assertEqual(r.stdout.split(), ["silent", "answered"], r.stderr)

    def chip_shell(self):
        return chip_shell_session.enter(self, self.con)

    def redirect_counts(self, con, port):
        return chip_shell_session.redirect_counts(self, con, port)

    def test_external_port_cannot_reach_the_management_address(self):
        # An ARP request and a GET for the management address from External 1's far end: never
        # answered there (the external port's frames go to its blade port); from Management 1
        # the same GET is answered.
        import socket
        import zlib
        from scapy.all import ARP, ASN1_OID, IP, SNMP, SNMPget, SNMPvarbind, UDP, Ether
        path = os.path.join(self.dir, "ext.sock")
        self.assertEqual(self.control.ask(f"port {EXTERNAL} far socket {path}"),
                         [f"port {EXTERNAL} far socket {path}"])
        ext = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.addCleanup(ext.close)
        ext.connect(path)
        deadline = time.monotonic() + TIMEOUT
        while "frames pass" not in "\n".join(self.control.ask(f"mac {EXTERNAL}")):
            self.assertLess(time.monotonic(), deadline, "external port never linked")
            time.sleep(0.05)
        r = self.snmp("snmpget", SYS_DESCR)  # the agent is up
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        shell = self.chip_shell()
        counted = self.redirect_counts(shell, SERDES1)
        mac = "02:00:00:00:00:48"
        get = SNMP(community=self.community, version=1,
                   PDU=SNMPget(id=9, varbindlist=[SNMPvarbind(oid=ASN1_OID(SYS_DESCR))]))
        frames = [Ether(src=mac, dst="ff:ff:ff:ff:ff:ff") /
                  ARP(op=1, hwsrc=mac, psrc="10.90.90.48", pdst=MGMT_IP),
                  Ether(src=mac, dst=SYSTEM_MAC) / IP(src="10.90.90.48", dst=MGMT_IP) /
                  UDP(sport=40048, dport=161) / get]
        def frames_in():
            line = [l for l in self.control.ask("port") if l.startswith(f"port {EXTERNAL} ")][0]
            return int(line.split(" in ")[1].split()[0])
        before = frames_in()
        for f in frames:
            raw = bytes(f).ljust(60, b"\0")
            ext.send(raw + zlib.crc32(raw).to_bytes(4, "little"))
        ext.settimeout(3)
        answers = []
        try:
            while True:
                answers.append(Ether(ext.recv(16384)[:-4]))
        except socket.timeout:
            pass
        self.assertEqual(frames_in(), before + len(frames))  # they entered the port
        self.assertEqual([a for a in answers if a.src == SYSTEM_MAC], [])
        # The bring-up's rule that sends External 1's frames to SerDes 1 counted both.
        chip_shell_session.counts_become(self, lambda: self.redirect_counts(shell, SERDES1),
                                         [counted[0] + len(frames), counted[1]])

    def test_cold_start_trap_reaches_the_boot_host(self):
        conf = os.path.join(self.dir, "snmptrapd.conf")
        log = os.path.join(self.dir, "traps.log")
        with open(conf, "w") as f:
            f.write("disableAuthorization yes\n")
        trapd = subprocess.Popen(
            ["ip", "netns", "exec", self.ns, "/usr/sbin/snmptrapd", "-f", "-n", "-On", "-C",
             "-M", "/dev/null", "-m", "", "-c", conf, "-Lf", log, "-F",
             "TRAP %P enterprise=%N from=%b generic=%w specific=%q\n", "udp:162"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(trapd)
        # The boot host is the namespace's address; a warm restart keeps the boot line in RAM.
        line = f"netdrv(0,0){PEER_IP}:x h={PEER_IP} e=10.90.90.91 u=qel f=0x0"
        self.assertEqual(self.control.ask(f"ram 0x80000700 = {line}"), [])
        self.assertEqual(self.control.ask("reset warm"), ["resetting (warm)"])
        self.read_until(self.con, "Made on ")
        self.control.close()
        # The TAP device went with the old image: plugged anew into the new one.
        self.control = Control(self.ctl)
        self.addCleanup(self.control.close)
        self.control.ask("mm ports on")
        self.plug()
        # The manager polls meanwhile, as a management module does: the module learns its
        # address from its ARP requests if its own request went out before the port linked.
        poll = subprocess.Popen(["ip", "netns", "exec", self.ns, "ping", "-q", "-i", "0.5",
                                 "-w", str(3 * TIMEOUT), MGMT_IP], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.procs.append(poll)
        # The console is read on, so that its output never holds the start-up up.
        self.read_until(self.con, "\r\nEnter username: ", timeout=3 * TIMEOUT)
        deadline = time.monotonic() + TIMEOUT
        text = ""
        while "generic=0" not in text:
            self.assertLess(time.monotonic(), deadline, f"no coldStart trap: {text!r}")
            time.sleep(0.2)
            if os.path.exists(log):
                with open(log, errors="replace") as f:
                    text = f.read()
        trap = [l for l in text.splitlines() if l.startswith("TRAP ")][0]
        self.assertIn("enterprise=.1.2.3.4.5.6", trap)
        self.assertIn(f"[{MGMT_IP}]:161->[{PEER_IP}]:162", trap)
        self.assertIn("generic=0 specific=0", trap)


if __name__ == "__main__":
    unittest.main(verbosity=2)
