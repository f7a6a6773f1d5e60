#!/usr/bin/python3
"""The management address on the wire: a network namespace holds a TAP device that is the far end
of Management 1 (chip port 47), with the host's address in the management subnet, and real peers
in it (ping, net-snmp's snmpget, snmpwalk and snmptrapd, tftpd-hpa) reach the module's management
address through the port, the switch's management rules and "sc2". Skipped without the rights to
make a namespace and a TAP device."""

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import TIMEOUT, Control, QelsimTest, received  # noqa: E402
import chip_shell_session  # noqa: E402
from test_console import Console  # noqa: E402

MGMT, EXTERNAL, SERDES1 = 47, 48, 37  # chip ports: Management 1, External 1, its SerDes port
SYSTEM_MAC = "02:00:51:45:4c:01"  # the factory VPD's
MGMT_IP = "10.90.90.91"  # the factory VPD's default management address
PEER_IP = "10.90.90.47"  # the namespace's
# The SNMP community of a new board: the default prefix and the management module's MAC address
# in the factory VPD, as README.md names it.
NEW_BOARD_COMMUNITY = "tarnix020051454D01"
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
        self.wait_for_mac(self.control, MGMT)

    def nsrun(self, *cmd, timeout=TIMEOUT, check=True):
        r = subprocess.run(["ip", "netns", "exec", self.ns] + list(cmd), capture_output=True,
                           text=True, timeout=timeout)
        if check:
            self.assertEqual(r.returncode, 0, f"{cmd}: {r.stdout} {r.stderr}")
        return r

    def slot_image(self, path, size):
        """An image file for slot 1 at `path` (tools/mkslotimage.py); its bytes."""
        tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
        subprocess.run(["/usr/bin/python3", os.path.join(tools, "mkslotimage.py"), "--slot", "1",
                        "--size", str(size), path], check=True, capture_output=True)
        with open(path, "rb") as f:
            return f.read()

    def snmp(self, tool, *args, timeout=2, retries=5):
        return self.nsrun(tool, "-v2c", "-c", self.community, "-M", "/dev/null", "-m", "", "-On",
                          "-t", str(timeout), "-r", str(retries), MGMT_IP, *args, check=False)


class ManagementWire(WireTest):
    def test_a_new_board_answers_at_the_address_and_community_the_readme_names(self):
        self.assertEqual(self.community, NEW_BOARD_COMMUNITY)
        r = self.nsrun("snmpget", "-v2c", "-c", NEW_BOARD_COMMUNITY, "-M", "/dev/null", "-m", "",
                       "-On", "-t", "2", "-r", "5", MGMT_IP, SYS_DESCR)
        self.assertTrue(r.stdout.startswith("." + SYS_DESCR + " = STRING: "), r.stdout)
        self.nsrun("ping", "-c", "3", "-W", "2", MGMT_IP)

    def test_ping_loses_nothing(self):
        r = self.nsrun("ping", "-c", "20", "-i", "0.2", "-W", "2", MGMT_IP)
        self.assertIn("20 received", r.stdout)
        self.assertIn(" 0% packet loss", r.stdout)

    def test_console_ping_reaches_the_management_subnet_through_sc2(self):
        # The namespace's address is in the management subnet: reached through "sc2" as the
        # file transfers reach it, with no "outside-networks"; an address outside it is refused.
        con = chip_shell_session.login(self, self.con)
        shown = con.command(f"ping {PEER_IP} 3", timeout=3 * TIMEOUT)
        self.assertIn(f"PING {PEER_IP}: 56 data bytes\n", shown)
        self.assertEqual(shown.count(f"64 bytes from {PEER_IP}: icmp_seq="), 3, shown)
        self.assertIn("3 packets transmitted, 3 packets received, 0% packet loss", shown)
        # No answer from an address of the subnet that nobody has: all lost, none refused.
        shown = con.command("ping 10.90.90.200 1", timeout=3 * TIMEOUT)
        self.assertIn("1 packets transmitted, 0 packets received, 100% packet loss", shown)
        self.assertEqual(con.command("ping 10.91.0.1"),
                         "ping: 10.91.0.1 is outside the networks this board may reach\n")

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
        data = self.slot_image(os.path.join(root, "img1.bin"), 200000)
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
        deadline = self.deadline(2 * TIMEOUT)
        while not seen or seen[-1] not in ("101", "201"):
            deadline.check(self, f"the download never ended: {seen}")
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
        # SerDes 1 gets a far end first: the pair-link logic disables External 1 when its blade
        # port stays down for five seconds after the External link came up.
        socks = {}
        for port in (SERDES1, EXTERNAL):
            path = os.path.join(self.dir, f"p{port}.sock")
            self.assertEqual(self.control.ask(f"port {port} far socket {path}"),
                             [f"port {port} far socket {path}"])
            socks[port] = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
            self.addCleanup(socks[port].close)
            socks[port].connect(path)
        ext, blade = socks[EXTERNAL], socks[SERDES1]
        self.wait_for_mac(self.control, (SERDES1, EXTERNAL))
        r = self.snmp("snmpget", SYS_DESCR)  # the agent is up
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        shell = self.chip_shell()
        counted = self.redirect_counts(shell, SERDES1)
        received(blade, 0.3)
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
        sent = []
        for f in frames:
            raw = bytes(f).ljust(60, b"\0")
            sent.append(raw + zlib.crc32(raw).to_bytes(4, "little"))
            ext.send(sent[-1])
        answers = [Ether(a[:-4]) for a in received(ext, 3)]
        self.assertEqual(frames_in(), before + len(frames))  # they entered the port
        self.assertEqual([a for a in answers if a.src == SYSTEM_MAC], [])
        # They left by SerDes 1 as they came, and the bring-up's rule that sends External 1's
        # frames there counted both.
        self.assertEqual(received(blade, 1), sent)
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
        # Between the PHY's link and the link task's enable the port takes frames in but sends
        # none out: a trap sent then, its next hop learnt from the namespace's ARP, is lost on
        # the real module too. The namespace keeps its address to itself until the port passes
        # frames both ways; the module's ARP requests (once a second for 30 s) find it then.
        self.nsrun("ip", "link", "set", self.tap, "arp", "off")
        # The manager polls meanwhile, as a management module does: the module learns its
        # address from its ARP requests if its own request went out before the port linked.
        poll = subprocess.Popen(["ip", "netns", "exec", self.ns, "ping", "-q", "-i", "0.5",
                                 "-w", str(3 * TIMEOUT), MGMT_IP], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.procs.append(poll)
        # The console is read on, so that its output never holds the start-up up.
        self.read_until(self.con, "\r\nEnter username: ", timeout=3 * TIMEOUT)
        self.wait_linked()
        self.nsrun("ip", "link", "set", self.tap, "arp", "on")
        deadline = self.deadline(TIMEOUT)
        text = ""
        console = b""
        while "generic=0" not in text:
            deadline.check(self, f"no coldStart trap: {text!r}; console: {console[-2000:]!r}")
            # The console is drained meanwhile: a line left unread holds the printing task up.
            ready, _, _ = select.select([self.con], [], [], 0.2)
            if ready:
                console += os.read(self.con, 4096)
            if os.path.exists(log):
                with open(log, errors="replace") as f:
                    text = f.read()
        trap = [l for l in text.splitlines() if l.startswith("TRAP ")][0]
        self.assertIn("enterprise=.1.2.3.4.5.6", trap)
        self.assertIn(f"[{MGMT_IP}]:161->[{PEER_IP}]:162", trap)
        self.assertIn("generic=0 specific=0", trap)


# A remote-shell server for the namespace: rshd's exchange (the error channel's port, the users and
# the command, each ended by a NUL; the error channel connected back from the server's address; a
# NUL byte for "accepted") answering "cat -- 'NAME'" with a file of its folder. It prints the
# client's port, the error channel's port and the command of each connection.
RSHD = r"""
import os, shlex, socket, sys
root, addr = sys.argv[1], sys.argv[2]
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind((addr, 514))
srv.listen(1)
print("ready", flush=True)
while True:
    c, peer = srv.accept()
    head = b""
    while head.count(b"\0") < 4:
        got = c.recv(1024)
        if not got:
            break
        head += got
    port, luser, ruser, cmd = [f.decode() for f in head.split(b"\0")[:4]]
    print(peer[1], port, cmd, flush=True)
    err = None
    if port != "0":
        err = socket.create_connection((peer[0], int(port)), source_address=(addr, 0))
    words = shlex.split(cmd)
    path = os.path.join(root, os.path.basename(words[-1]))
    if words[:2] == ["cat", "--"] and os.path.exists(path):
        c.sendall(b"\0")
        with open(path, "rb") as f:
            c.sendall(f.read())
    else:
        c.sendall(b"\1no such command\n")
    if err is not None:
        err.close()
    c.shutdown(socket.SHUT_WR)
    c.settimeout(30)
    try:
        c.recv(1)  # the client's close
    except OSError:
        pass
    c.close()
"""


# A raw TCP peer for the namespace (scapy on the TAP device, which has no address there, so the
# namespace's own TCP stays out): it answers ARP for its address, lets the board's first SYN go
# unanswered and answers the second, greets as an FTP server, lets the board's first data segment
# go unacknowledged, and resets the connection after the segment comes again. It prints what it
# saw, one event a line.
RAW_PEER = r"""
import select, sys, time
from scapy.all import ARP, IP, TCP, Ether, Raw, conf, get_if_hwaddr
iface, me = sys.argv[1], sys.argv[2]
mac = get_if_hwaddr(iface)
s = conf.L2socket(iface=iface)
print("ready", flush=True)
syn = data = None
iss, greeting = 7000, b"220 raw peer\r\n"
deadline = time.time() + 120
while time.time() < deadline:
    if not select.select([s], [], [], 1)[0]:
        continue
    f = s.recv()
    if f is None or Ether not in f or f[Ether].src == mac:
        continue
    if ARP in f and f[ARP].op == 1 and f[ARP].pdst == me:
        s.send(Ether(src=mac, dst=f.src) / ARP(op=2, hwsrc=mac, psrc=me, hwdst=f[ARP].hwsrc,
                                               pdst=f[ARP].psrc))
        continue
    if TCP not in f or f[IP].dst != me:
        continue
    t = f[TCP]
    n = f[IP].len - f[IP].ihl * 4 - t.dataofs * 4  # the frame's padding is no payload
    back = Ether(src=mac, dst=f.src) / IP(src=me, dst=f[IP].src)
    if t.flags.S:
        if syn is None:
            syn = (t.seq, time.time())
            print("syn", dict(t.options).get("MSS"), flush=True)
            continue
        print("syn again", t.seq == syn[0], flush=True)
        s.send(back / TCP(sport=t.dport, dport=t.sport, flags="SA", seq=iss, ack=t.seq + 1,
                          window=8192, options=[("MSS", 1000)]))
    elif t.flags.A and not t.flags.S and not t.flags.F and not t.flags.R and n == 0:
        if t.ack == iss + 1 and data is None and greeting is not None:
            print("established", flush=True)
            s.send(back / TCP(sport=t.dport, dport=t.sport, flags="PA", seq=iss + 1, ack=t.seq,
                              window=8192) / Raw(greeting))
            greeting = None
    elif n > 0:
        payload = bytes(t.payload)[:n]
        if data is None:
            data = (t.seq, payload)
            print("data", payload.decode().strip(), flush=True)
            continue
        print("data again", (t.seq, payload) == data, flush=True)
        s.send(back / TCP(sport=t.dport, dport=t.sport, flags="R", seq=t.ack))
        print("reset", flush=True)
        break
"""

class PluggedLate(WireTest):
    """Management 1's TAP plugged only after the login prompt, the agent's route left at its
    default."""

    def boot(self, *extra):
        self.start(*(list(extra) + self.extra))
        self.control = Control(self.ctl)
        self.addCleanup(self.control.close)
        mac = self.control.ask("mm read abe 6")[0].split()
        self.community = "tarnix" + "".join(mac).upper()
        self.con = self.console()
        self.read_until(self.con, "\r\nEnter username: ", timeout=3 * TIMEOUT)

    def test_a_far_end_plugged_late_walks_the_private_mib_through_sc2(self):
        routes = [l for l in self.control.ask("snmp") if "-route " in l]
        self.assertEqual(routes[1:], ["sc2-route 161"], routes)
        self.assertRegex(routes[0], r"^host-route 127\.0\.0\.1:\d+$")
        self.plug()
        self.wait_linked()
        r = self.snmp("snmpwalk", "-Cc", PRIVATE)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        oids = [l.split(" = ")[0] for l in r.stdout.splitlines() if " = " in l]
        self.assertIn("." + PRIVATE + ".3.1.2.8.0", oids)


class ManagementTcp(WireTest):
    """The FTP and remote-shell clients over the platform's own TCP through "sc2", with the
    namespace kernel's TCP as the peer."""

    def serve(self, *cmd):
        p = subprocess.Popen(["ip", "netns", "exec", self.ns] + list(cmd), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(p)
        self.files.append(p.stdout)
        return p

    def wait_listening(self, port):
        deadline = self.deadline(TIMEOUT)
        while f"{PEER_IP}:{port}" not in self.nsrun("ss", "-tln").stdout:
            deadline.check(self, f"nothing listens on {port}")
            time.sleep(0.1)

    def test_ftp_download_and_upload_through_sc2(self):
        try:
            import pyftpdlib  # noqa: F401
        except ImportError:
            self.skipTest("python3-pyftpdlib")
        root = os.path.join(self.dir, "ftp")
        os.mkdir(root)
        data = self.slot_image(os.path.join(root, "img1.bin"), 300001)
        # pyftpdlib answers the client's PORT by connecting to the board's data listener.
        self.serve("/usr/bin/python3", "-m", "pyftpdlib", "-i", PEER_IP, "-p", "21", "-w",
                   "-d", root, "-u", "qel", "-P", "pw")
        self.wait_listening(21)
        con = chip_shell_session.login(self, self.con)
        shown = con.command(f"cd/boot/gimage {PEER_IP} img1.bin qel pw 1", "Boot",
                            timeout=3 * TIMEOUT)
        self.assertIn("Starting download: ", shown)
        self.assertNotIn("failed", shown.lower())
        with open(os.path.join(self.board, "flash.bin"), "rb") as f:
            f.seek(5 * 0x20000)
            self.assertEqual(f.read(len(data) - 20), data[20:])
        # The slot back to the server: the board sends, the kernel's TCP receives.
        shown = con.command(f"cd/boot/pimage {PEER_IP} up.bin qel pw 1", "Boot",
                            timeout=3 * TIMEOUT)
        self.assertIn("Starting Upload: ", shown)
        deadline = self.deadline(TIMEOUT)
        up = os.path.join(root, "up.bin")
        while not os.path.exists(up) or os.path.getsize(up) < len(data):
            deadline.check(self, "the upload never ended")
            time.sleep(0.1)
        with open(up, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_remote_shell_script_through_sc2(self):
        root = os.path.join(self.dir, "rsh")
        os.mkdir(root)
        with open(os.path.join(root, "t.soc"), "w") as f:
            f.write("echo [$1] [$2]\necho two\n" + "noecho padding line\n" * 400 + "echo end\n")
        rshd = self.serve("/usr/bin/python3", "-c", RSHD, root, PEER_IP)
        self.assertEqual(rshd.stdout.readline().strip(), "ready")
        con = chip_shell_session.enter(self, self.con)
        # "qel%@": the empty password keeps the boot line's from making it FTP.
        shown = chip_shell_session.line(self, con, f"rcload 'qel%@{PEER_IP}:t.soc' A B")
        self.assertEqual(shown, "[A] [B]\ntwo\nend\n")
        # A reserved port for the command's connection, and the error channel's listener on the
        # board, which the server reached from its side (a passive open of the board's TCP).
        client_port, err_port, cmd = rshd.stdout.readline().split(" ", 2)
        self.assertLess(int(client_port), 1024)
        self.assertGreater(int(err_port), 0)
        self.assertEqual(cmd.strip(), "cat -- 't.soc'")
        # A file the server does not have: its refusal, and the script is not run.
        shown = chip_shell_session.line(self, con, f"rcload 'qel%@{PEER_IP}:none.soc'")
        self.assertIn("none.soc", shown)
        self.assertNotIn("[", shown)

    def test_retransmission_and_reset_against_a_raw_peer(self):
        self.nsrun("ip", "addr", "del", PEER_IP + "/24", "dev", self.tap)
        peer = self.serve("/usr/bin/python3", "-c", RAW_PEER, self.tap, PEER_IP)
        self.assertEqual(peer.stdout.readline().strip(), "ready")
        con = chip_shell_session.login(self, self.con)
        shown = con.command(f"cd/boot/gimage {PEER_IP} img1.bin qel pw 1", "Boot",
                            timeout=3 * TIMEOUT)
        self.assertIn("FTP transfer failed", shown)
        # The SYN with our MSS, sent again with the same sequence number after the
        # retransmission time; the first command likewise; the peer's RST ends the connection.
        self.assertEqual([peer.stdout.readline().strip() for _ in range(6)],
                         ["syn 1460", "syn again True", "established", "data USER qel",
                          "data again True", "reset"])
        # The TCP's display counts the segments sent again (both, or more on a slow host).
        shell = chip_shell_session.shell(con)
        shown = chip_shell_session.line(self, shell, "show tcp")
        m = re.search(r"sc2: \d+ segments received, \d+ sent, (\d+) sent again, \d+ resets "
                      r"sent, 0 bad checksums, 1 active and 0 passive opens\n", shown)
        self.assertIsNotNone(m, shown)
        self.assertGreaterEqual(int(m.group(1)), 2)

    def test_tcp_to_a_closed_port_is_reset(self):
        code = ("import socket\n"
                "for port in (9, 21, 514):\n"
                "    try:\n"
                f"        socket.create_connection(('{MGMT_IP}', port), timeout=10).close()\n"
                "        print('open')\n"
                "    except ConnectionRefusedError:\n"
                "        print('refused')\n"
                "    except socket.timeout:\n"
                "        print('silent')\n")
        r = self.nsrun("/usr/bin/python3", "-c", code)
        self.assertEqual(r.stdout.split(), ["refused"] * 3, r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
