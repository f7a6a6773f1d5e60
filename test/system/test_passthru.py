#!/usr/bin/python3
"""Pass-through operation on a booted board: blade port 37 (SerDes 1) and external port 48
(External 1) carry each other's frames unchanged, whatever their tags, and nothing else sees them;
the management VLAN 4095 joins blade, management port 47 and the CPU but never leaves by an
external port; "sc2" answers ARP on the management port from the system MAC. Frames are built
with scapy and sent and received over socket far ends, tags read back with scapy and tshark; the
switch's state after the bring-up and the rules' counters are read through the chip shell. The
management module's requests taken while the pair-link start-up runs still bring the pair up."""

import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chip_shell_session  # noqa: E402
from qelsys import TIMEOUT, Control, QelsimTest, received  # noqa: E402

from scapy.layers.inet import ICMP, IP, UDP  # noqa: E402
from scapy.layers.l2 import ARP, Dot1Q, Ether  # noqa: E402

BLADE, EXTERNAL, MGMT = 37, 48, 47
CPU = 0


def ports(*ranges):
    """A port bitmap of (first, last) chip-port ranges."""
    return sum(((1 << (last + 1)) - (1 << first) for first, last in ranges), 0)


# This board's ports by type, as the bring-up takes them: the blades' SerDes ports, the External
# ports and the Management ports.
BLADES = ports((24, 37))
EXTERNALS = ports((6, 13), (48, 53))
MGMTS = ports((46, 47))
SYSTEM_MAC = "02:00:51:45:4c:01"  # the factory VPD's
MGMT_IP = "10.90.90.91"           # the factory VPD's default management address


def with_fcs(frame):
    """The frame as a station's MAC sends it: padded to the 60-byte minimum, then its FCS (an ARP
    request alone is 42 bytes, which the port's MAC discards as undersize)."""
    frame = frame.ljust(60, b"\0")
    return frame + zlib.crc32(frame).to_bytes(4, "little")


def fcs_good(frame):
    return zlib.crc32(frame[:-4]).to_bytes(4, "little") == frame[-4:]


def field(shown, name):
    """The value of field `name` in a table entry or register the chip shell showed."""
    m = re.search(r"[<,\s]" + name + r"=(0x[0-9a-f]+|\d+)", shown)
    assert m, f"no {name} in {shown!r}"
    return int(m.group(1), 0)


def ge_ports(text):
    """The chip ports of a port list such as "ge0-ge1,ge5-ge12" (geN is chip port N + 1)."""
    got = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        a = int(first[2:])
        got.update(p + 1 for p in range(a, int((last or first)[2:]) + 1))
    return got


def tshark_read(frames, directory):
    """tshark's reading of frames as a capture file holds them: per frame its VLAN ids (outer
    first, a 0x9100 tag read as a VLAN tag) and the FCS status (1 good)."""
    path = os.path.join(directory, "capture.pcap")
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xa1b2c3d4, 2, 4, 0, 0, 65535, 1))
        for frame in frames:
            f.write(struct.pack("<IIII", 0, 0, len(frame), len(frame)) + frame)
    out = subprocess.run(["tshark", "-r", path, "-d", "ethertype==0x9100,vlan", "-o",
                          "eth.fcs:Always", "-o", "eth.check_fcs:TRUE", "-T", "fields", "-e",
                          "vlan.id", "-e", "eth.fcs.status"],
                         capture_output=True, text=True, check=True).stdout
    return [tuple(line.split("\t")) for line in out.splitlines()]


def tagged(outer_tpid, outer_vid, inner):
    """A frame with an outer tag of the given TPID over `inner`'s own header."""
    raw = bytes(inner)
    return raw[:12] + outer_tpid.to_bytes(2, "big") + outer_vid.to_bytes(2, "big") + raw[12:]


class RequestsDuringTheStartUp(QelsimTest):
    def test_ports_on_and_a_new_address_in_the_pair_start_up_bring_the_pair_up(self):
        """The management module asks for "ports on" and a new address at once, at moments
        through the last second of the pair-link start-up (5 s after its step begins, then 1 s
        to its ready message): the monitor takes both in one pass, and Blade 1 comes up behind
        External 1 each time, the address applied."""
        pty = os.path.join(self.dir, "pty")
        for offset in (4.8, 5.1, 5.4):
            with self.subTest(offset=offset):
                if os.path.exists(pty):
                    os.unlink(pty)
                qelsim = self.start()
                ctl = Control(self.ctl)
                self.addCleanup(ctl.close)
                for p in (BLADE, EXTERNAL):
                    self.assertEqual(ctl.ask(f"port {p} far peer"), [f"port {p} far peer"])
                self.read_until(self.console(), "PairLinkInit() ")
                begun = float(ctl.ask("target-time")[0])
                while float(ctl.ask("target-time")[0]) < begun + offset:
                    time.sleep(0.01)
                self.assertEqual(ctl.ask("mm ports on"), ["ports on"])
                self.assertEqual(ctl.ask("mm new-ip 10.90.90.92 255.255.255.0 10.90.90.1"),
                                 ["new-ip requested"])
                self.wait_for_mac(ctl, [EXTERNAL, BLADE])
                deadline = self.deadline(TIMEOUT)
                while "ip-applied yes" not in ctl.ask("mm"):
                    deadline.check(self, f"the new address never applied: {ctl.ask('mm')}")
                    time.sleep(0.1)
            # The next boot on the same board folder, also after a failure.
            qelsim.kill()
            qelsim.wait()


class PassThrough(QelsimTest):
    def setUp(self):
        super().setUp()
        self.start()
        self.control = Control(self.ctl)
        self.control.ask("mm ports on")
        self.socks = {}
        for p in (BLADE, EXTERNAL, MGMT):
            path = os.path.join(self.dir, f"p{p}.sock")
            self.assertEqual(self.ask(f"port {p} far socket {path}"),
                             [f"port {p} far socket {path}"])
            s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
            s.connect(path)
            self.socks[p] = s
        deadline = self.deadline(TIMEOUT)
        while not all(f"p{p}.sock connected" in "\n".join(self.ask("port")) for p in self.socks):
            deadline.check(self, "sockets never connected")
            time.sleep(0.05)
        self.con = self.console()
        self.read_until(self.con, "\r\nEnter username: ", timeout=3 * TIMEOUT)
        self.wait_linked(BLADE, EXTERNAL, MGMT)
        self.drain()

    def tearDown(self):
        for s in self.socks.values():
            s.close()
        self.control.close()
        super().tearDown()

    def ask(self, line):
        return self.control.ask(line)

    def wait_linked(self, *ports):
        self.wait_for_mac(self.control, ports)

    def received(self, port, wait=1.0):
        """Every frame port's far end has received within `wait` seconds of quiet."""
        return received(self.socks[port], wait)

    def drain(self):
        for p in self.socks:
            self.received(p, wait=0.3)

    def test_blade_and_external_carry_each_others_frames(self):
        ip = IP(src="10.7.0.1", dst="10.7.0.2") / UDP(sport=1, dport=2) / (b"p" * 40)
        frames = [
            Ether(src="02:00:00:00:00:37", dst="02:00:00:00:00:48") / ip,
            Ether(src="02:00:00:00:00:37", dst="02:00:00:00:00:48") / Dot1Q(vlan=7) / ip,
            tagged(0x9100, 100, Ether(src="02:00:00:00:00:37", dst="02:00:00:00:00:48") /
                   Dot1Q(vlan=7) / ip),
            Ether(src="02:00:00:00:00:37", dst="ff:ff:ff:ff:ff:ff") / ip,
            Ether(src="02:00:00:00:00:37", dst="02:00:00:00:99:99") / ip,
        ]
        shell = chip_shell_session.enter(self, self.con)
        for into, out in ((BLADE, EXTERNAL), (EXTERNAL, BLADE)):
            with self.subTest(into=into):
                # The rule that redirects `into`'s frames to `out` counts them: rule 8 of the
                # SerDes port, rule 5 of the External port.
                counted = chip_shell_session.redirect_counts(self, shell, out)
                sent = [with_fcs(bytes(f)) for f in frames]
                for f in sent:
                    self.socks[into].send(f)
                got = self.received(out)
                self.assertEqual(got, sent)
                self.assertTrue(all(fcs_good(f) for f in got))
                self.assertEqual(self.received(MGMT, wait=0.3), [])
                self.assertEqual(self.received(into, wait=0.1), [])
                chip_shell_session.counts_become(
                    self, lambda: chip_shell_session.redirect_counts(self, shell, out),
                    [counted[0] + len(frames), counted[1]])
                if shutil.which("tshark"):
                    self.assertEqual(tshark_read(got, self.dir),
                                     [("", "1"), ("7", "1"), ("100,7", "1"), ("", "1"),
                                      ("", "1")])

    def test_bring_up_leaves_the_switch_set_for_pass_through(self):
        # "sc2" is up with the default management address and mask.
        con = chip_shell_session.login(self, self.con)
        shown = con.command("system/if/cur", "interface")
        self.assertRegex(shown, r"sc2 \(unit number 2\):\n.*UP BROADCAST.*\n"
                                r"     Internet address: 10\.90\.90\.91\n"
                                r"     Netmask 0xffffff00 Subnetmask 255\.255\.255\.0\n")
        shell = chip_shell_session.shell(con)
        # ... under the host name "Tarnix".
        self.assertRegex(chip_shell_session.line(self, shell, "show hosts"),
                         r"\nTarnix +10\.90\.90\.91 *\n")

        def ask(text):
            return chip_shell_session.line(self, shell, text)

        # VLANs 2-4094: blade and External ports, untagged; 4095: blades, management ports and
        # the CPU (tagged) on ingress, with the External ports on egress only.
        for vid in (2, 100, 4094):
            with self.subTest(vid=vid):
                self.assertEqual(field(ask(f"d VLAN {vid} 1"), "PORT_BITMAP"), BLADES | EXTERNALS)
                self.assertEqual(field(ask(f"d EGR_VLAN {vid} 1"), "UT_PORT_BITMAP"),
                                 BLADES | EXTERNALS)
        self.assertEqual(field(ask("d VLAN 4095 1"), "PORT_BITMAP"), BLADES | MGMTS | 1 << CPU)
        self.assertEqual(field(ask("d EGR_VLAN 4095 1"), "UT_PORT_BITMAP"),
                         BLADES | MGMTS | EXTERNALS)
        # Ports: default VLAN, learning (CML 0 learns and forwards, 2 only forwards), the field
        # processor and the ingress filter on, the outer TPID, customer ports.
        for port, vid, cml in ((BLADE, 4095, 0), (MGMT, 4095, 0), (EXTERNAL, 1, 2)):
            with self.subTest(port=port):
                entry = ask(f"d PORT_TAB {port} 1")
                self.assertEqual(field(entry, "PORT_VID"), vid)
                self.assertEqual(field(entry, "CML"), cml)
                self.assertEqual(field(entry, "FILTER_ENABLE"), 1)
                self.assertEqual(field(entry, "EN_IFILTER"), 1)
                self.assertEqual(field(entry, "OUTER_TPID"), 0x9100)
                self.assertEqual(field(entry, "NNI_PORT"), 0)
        # Double tagging: the mode, the TPIDs, every port a customer port, the CPU's too.
        self.assertEqual(field(ask("getreg ING_CONFIG"), "DT_MODE"), 1)
        self.assertEqual(field(ask("getreg EGR_CONFIG"), "DT_MODE"), 1)
        self.assertEqual(field(ask("getreg VLAN_CTRL"), "INNER_TPID"), 0x8100)
        for name in ("cpu0", f"ge{BLADE - 1}", f"ge{MGMT - 1}", f"ge{EXTERNAL - 1}"):
            with self.subTest(egress=name):
                self.assertEqual(field(ask(f"getreg EGR_PORT.{name}"), "NNI_PORT"), 0)
        self.assertEqual(field(ask(f"getreg EGR_VLAN_CONTROL_1.ge{BLADE - 1}"), "OUTER_TPID"),
                         0x9100)
        # Class of service and back-pressure: a gigabit port's queue 0 limits and no room for
        # the others, the CPU port's cells, the dynamic pool.
        ge = f"ge{EXTERNAL - 1}"
        hol = ask(f"getreg HOLCOSPKTSETLIMIT(0).{ge}")
        self.assertEqual((field(hol, "PKTSETLIMIT"), field(hol, "RESETLIMITSEL")), (512, 1))
        for q in (1, 7):
            self.assertEqual(field(ask(f"getreg HOLCOSPKTSETLIMIT({q}).{ge}"), "PKTSETLIMIT"), 0)
        dyn = ask(f"getreg DYNCELLLIMIT.{ge}")
        self.assertEqual((field(dyn, "DYNCELLSETLIMIT"), field(dyn, "DYNCELLRESETLIMIT")),
                         (364, 1))
        self.assertEqual(field(ask("getreg DYNCELLLIMIT.cpu0"), "DYNCELLSETLIMIT"), 60)
        self.assertEqual(field(ask("getreg IBPCELLSETLIMIT.cpu0"), "CELLSETLIMIT"), 8191)
        self.assertEqual(field(ask("getreg TOTALDYNCELLSETLIMIT"), "TOTALDYNCELLSETLIMIT"), 2916)
        self.assertEqual(field(ask("getreg TOTALDYNCELLRESETLIMIT"), "TOTALDYNCELLRESETLIMIT"),
                         1458)
        # Egress objects for the change of VLAN (switch control 185).
        self.assertEqual(ask("SwitchControl L3EgressMode").strip(), "0x1")
        # Every live port forwards.
        stg = re.search(r"Forward: (\S+)", ask("STG show"))
        self.assertTrue(stg)
        self.assertLessEqual({BLADE, MGMT, EXTERNAL}, ge_ports(stg.group(1)))
        # A blade's and a management port's broadcast and unknown frames never reach an External
        # port.
        for port in (BLADE, MGMT):
            for mask in ("BCAST_BLOCK_MASK", "UNKNOWN_MCAST_BLOCK_MASK",
                         "UNKNOWN_UCAST_BLOCK_MASK"):
                with self.subTest(port=port, mask=mask):
                    low = field(ask(f"getreg {mask}.ge{port - 1}"), "BLK_BITMAP")
                    high = field(ask(f"getreg {mask}_HI.ge{port - 1}"), "BLK_BITMAP")
                    self.assertEqual(low | (high << 32), EXTERNALS)
        # The pass-through group: double wide at slices 6 and 7, 47 rules installed, 18 at the
        # highest priority, 28 at the default and one at the lowest, counters in rule order.
        shown = ask("fp show")
        groups = shown.split("\nGID ")[1:]
        ours = [g for g in groups if "slice_numb=6," in g]
        self.assertEqual(len(ours), 1, shown[:2000])
        gid = int(ours[0].split(":")[0])
        self.assertIn("mode=Double", ours[0])
        self.assertIn("slice_sec=                    {slice_numb=7,", ours[0])
        entries = [e for e in shown.split("\nEID ")[1:] if e.split("\n")[0].endswith(f"gid={gid},")]
        self.assertEqual(len(entries), 47)
        self.assertTrue(all("Installed" in e for e in entries))
        prios = [re.search(r"prio=(0x[0-9a-f]+)", e).group(1) for e in entries]
        self.assertEqual({p: prios.count(p) for p in set(prios)},
                         {"0xffffffff": 18, "0xfffffffe": 28, "0xfffffffd": 1})
        counters = sorted(int(re.search(r"act=UpdateCounter, param0=1\(0x1\), param1=(\d+)",
                                        e).group(1)) for e in entries)
        self.assertEqual(counters, list(range(47)))

    def test_management_vlan_stays_off_the_external_port(self):
        # A 4095-tagged broadcast from a blade reaches the management port with its tag, never
        # the external port.
        bcast = with_fcs(bytes(Ether(src="02:00:00:00:00:37", dst="ff:ff:ff:ff:ff:ff") /
                               Dot1Q(vlan=4095) / IP(src="10.90.90.7", dst="10.90.90.255") /
                               UDP(sport=7, dport=7) / (b"m" * 30)))
        self.socks[BLADE].send(bcast)
        on_mgmt = self.received(MGMT)
        self.assertEqual(len(on_mgmt), 1, on_mgmt)
        self.assertEqual(Ether(on_mgmt[0][:-4])[Dot1Q].vlan, 4095)
        self.assertEqual(self.received(EXTERNAL, wait=0.3), [])
        # The CPU takes the management VLAN's broadcasts too: an ARP request among them is
        # answered from the system MAC, on the blade port.
        arp = with_fcs(bytes(Ether(src="02:00:00:00:00:37", dst="ff:ff:ff:ff:ff:ff") /
                             Dot1Q(vlan=4095) / ARP(op=1, hwsrc="02:00:00:00:00:37",
                                                    psrc="10.90.90.37", pdst=MGMT_IP)))
        deadline = self.deadline(TIMEOUT)
        answered = []
        while not answered:
            deadline.check(self, "the CPU never answered on the blade")
            self.socks[BLADE].send(arp)
            answered = [e for e in (Ether(f[:-4]) for f in self.received(BLADE, wait=0.5))
                        if ARP in e and e[ARP].op == 2 and e.src == SYSTEM_MAC]
        self.assertEqual([f for f in self.received(EXTERNAL, wait=0.3)
                          if Ether(f[:-4]).src == "02:00:00:00:00:37"], [])
        self.drain()
        # A 4095-tagged frame into the external port goes nowhere: rule 6 drops and counts it
        # (the nineteenth rule, after four management rules and 14 of rule 5).
        shell = chip_shell_session.enter(self, self.con)
        dropped = chip_shell_session.rule_counts(self, shell, 18)
        self.socks[EXTERNAL].send(bcast)
        self.assertEqual(self.received(BLADE, wait=0.5), [])
        self.assertEqual(self.received(MGMT, wait=0.1), [])
        chip_shell_session.counts_become(
            self, lambda: chip_shell_session.rule_counts(self, shell, 18),
            [dropped[0] + 1, dropped[1]])
        # A unicast from the management port to another station is dropped by rule 4 (the
        # fourth rule).
        other = with_fcs(bytes(Ether(src="02:00:00:00:00:47", dst="02:00:00:00:00:99") /
                               IP(src="10.90.90.47", dst="10.90.90.99") / UDP(sport=9, dport=9)))
        dropped = chip_shell_session.rule_counts(self, shell, 3)
        self.socks[MGMT].send(other)
        for p in (BLADE, EXTERNAL):
            self.assertEqual(self.received(p, wait=0.3), [])
        chip_shell_session.counts_become(
            self, lambda: chip_shell_session.rule_counts(self, shell, 3),
            [dropped[0] + 1, dropped[1]])

    def test_management_interface_answers_on_the_management_port(self):
        # ARP for the management address on the management port: answered from the system MAC,
        # on that port only; then an ICMP echo comes back.
        arp = with_fcs(bytes(Ether(src="02:00:00:00:00:47", dst="ff:ff:ff:ff:ff:ff") /
                             ARP(op=1, hwsrc="02:00:00:00:00:47", psrc="10.90.90.47",
                                 pdst=MGMT_IP)))
        deadline = self.deadline(TIMEOUT)
        reply = None
        while reply is None:
            deadline.check(self, "no ARP reply on the management port")
            self.socks[MGMT].send(arp)
            for f in self.received(MGMT, wait=0.5):
                e = Ether(f[:-4])
                if ARP in e and e[ARP].op == 2:
                    reply = (e, f)
        e, raw = reply
        self.assertEqual(e.src, SYSTEM_MAC)
        self.assertEqual(e[ARP].psrc, MGMT_IP)
        self.assertNotIn(Dot1Q, e)
        self.assertTrue(fcs_good(raw))
        echo = with_fcs(bytes(Ether(src="02:00:00:00:00:47", dst=SYSTEM_MAC) /
                              IP(src="10.90.90.47", dst=MGMT_IP) / ICMP(id=7, seq=1) /
                              (b"e" * 32)))
        self.socks[MGMT].send(echo)
        got = self.received(MGMT)
        answers = [Ether(f[:-4]) for f in got]
        replies = [(a, f) for a, f in zip(answers, got) if ICMP in a and a[ICMP].type == 0]
        self.assertEqual(len(replies), 1, answers)
        reply, raw = replies[0]
        self.assertEqual(reply[IP].src, MGMT_IP)
        self.assertTrue(fcs_good(raw))
        # Its IPv4 header checksum as scapy computes it afresh.
        header = reply[IP].copy()
        del header.chksum
        self.assertEqual(reply[IP].chksum, IP(bytes(header)).chksum)
        # Nothing from the system MAC on the external port.
        self.assertEqual([f for f in self.received(EXTERNAL, wait=0.3)
                          if Ether(f[:-4]).src == SYSTEM_MAC], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
