#!/usr/bin/python3
"""Frame sizes and priority tags on a booted board in pass-through operation, as a real switch
treats them: Blade 1 (chip port 37) and External 1 (48) carry each other's frames byte for byte,
minimum-size, priority-tagged and jumbo frames alike (the pair-link start-up sets every paired
port's largest frame to 9,216 bytes, 9,220 tagged); runts and frames above that size reach no far
end and are counted by the receiving MAC. Management 1 (47) keeps its own 10/100 MAC's largest
frame. Frames are built with scapy and sent and received over socket far
ends; a capture of each port shows them on the wire: their bytes read with scapy, their lengths
and tags with tshark."""

import os
import socket
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import TIMEOUT, Control, QelsimTest  # noqa: E402

from scapy.layers.inet import IP, UDP  # noqa: E402
from scapy.layers.l2 import ARP, Dot1Q, Ether  # noqa: E402
from scapy.utils import rdpcap  # noqa: E402

BLADE, EXTERNAL, MGMT = 37, 48, 47
LARGEST = 9216  # the pair-link start-up's largest frame of a paired port
BOARD_IP = "10.90.90.91"  # the factory VPD's management address
ASKER_IP, MARKER_IP = "10.90.90.60", "10.90.90.61"
UNICAST, BROADCAST = "02:00:00:00:99:99", "ff:ff:ff:ff:ff:ff"
MAC_OF = {BLADE: "02:00:00:00:00:37", EXTERNAL: "02:00:00:00:00:48", MGMT: "02:00:00:00:00:47"}


def frame(port, size, vlan=None, prio=0, dst=UNICAST):
    """A UDP frame from `port`'s far end of `size` bytes with its FCS, 802.1Q-tagged when `vlan`
    is given (0 is a priority tag)."""
    head = Ether(src=MAC_OF[port], dst=dst)
    if vlan is not None:
        head = head / Dot1Q(vlan=vlan, prio=prio)
    ip = IP(src="10.7.0.1", dst="10.7.0.2") / UDP(sport=size, dport=9)
    # The payload fills the frame (a trailer after it would hide the FCS from tshark).
    raw = bytes(head / ip / (b"Z" * (size - 4 - len(head / ip))))
    return raw + zlib.crc32(raw).to_bytes(4, "little")


def tshark_rows(path, src):
    """The frames from `src` in a capture as tshark reads them: length, VLAN id and priority
    ("" when untagged)."""
    run = subprocess.run(["tshark", "-r", path, "-Y", f"eth.src == {src}", "-T", "fields",
                          "-e", "frame.len", "-e", "vlan.id", "-e", "vlan.priority"],
                         capture_output=True, text=True, timeout=TIMEOUT)
    assert run.returncode == 0, run.stderr
    return [tuple(line.split("\t")) for line in run.stdout.splitlines()]


def captured(path, src):
    """The frames from `src` in a capture, whole with their FCS, as scapy reads them."""
    return [bytes(p) for p in rdpcap(path) if Ether(bytes(p)).src == src]


class PassThroughFrames(QelsimTest):
    def setUp(self):
        super().setUp()
        self.start()
        self.control = Control(self.ctl)
        self.addCleanup(self.control.close)
        self.control.ask("mm ports on")
        self.socks, self.caps = {}, {}
        for p in (BLADE, EXTERNAL):
            self.plug_socket(p)
            self.caps[p] = os.path.join(self.dir, f"cap{p}.pcap")
            self.assertEqual(self.ask(f"port {p} capture {self.caps[p]}"),
                             [f"port {p} capture {self.caps[p]}"])
        # The management port's far end keeps what would leave it.
        self.mgmt = os.path.join(self.dir, "p47.pcap")
        self.assertEqual(self.ask(f"port {MGMT} far pcap {self.mgmt}"),
                         [f"port {MGMT} far pcap {self.mgmt}"])
        self.read_until(self.console(), "\r\nEnter username: ", timeout=3 * TIMEOUT)
        self.wait_for_mac(self.control, (BLADE, EXTERNAL))

    def ask(self, line):
        return self.control.ask(line)

    def plug_socket(self, port):
        """A socket far end on `port`, connected: self.socks[port]."""
        path = os.path.join(self.dir, f"p{port}.sock")
        self.assertEqual(self.ask(f"port {port} far socket {path}"),
                         [f"port {port} far socket {path}"])
        s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.addCleanup(s.close)
        s.connect(path)
        self.socks[port] = s
        return s

    def received(self, port, count):
        """The next `count` frames port's far end receives, fewer when the rest never come."""
        s = self.socks[port]
        s.settimeout(TIMEOUT)
        got = []
        try:
            while len(got) < count:
                got.append(s.recv(16384))
        except socket.timeout:
            pass
        return got

    def quiet(self, port):
        """Whatever else port's far end receives within a short wait."""
        s = self.socks[port]
        s.settimeout(0.3)
        got = []
        try:
            while True:
                got.append(s.recv(16384))
        except socket.timeout:
            return got

    def counter(self, port, name):
        return int(self.ask(f"counter {port} {name}")[0])

    def frames_out(self):
        """Frames that left each port, from the port listing."""
        out = {}
        for line in self.ask("port"):
            words = line.split()
            if words[0] == "port" and "out" in words:
                out[int(words[1])] = int(words[words.index("out") + 1])
        return out

    def test_sizes_and_priority_tags_pass_byte_for_byte_both_ways(self):
        # The egress takes frames up to the largest frame untagged, 4 bytes more tagged, as the
        # ingress does (its MTU register holds the largest frame plus 4).
        cases = [  # (size with FCS, VLAN or None, priority, destination)
            (64, 7, 0, UNICAST), (64, None, 0, UNICAST), (64, 0, 5, UNICAST),
            (200, 0, 5, BROADCAST), (1522, 7, 3, UNICAST), (1519, None, 0, BROADCAST),
            (LARGEST, None, 0, UNICAST), (LARGEST, 7, 0, UNICAST), (LARGEST + 4, 7, 2, UNICAST)]
        for into, out in ((BLADE, EXTERNAL), (EXTERNAL, BLADE)):
            with self.subTest(into=into):
                sent = [frame(into, *case) for case in cases]
                for f in sent:
                    self.socks[into].send(f)
                got = self.received(out, len(sent))
                self.assertEqual([len(f) for f in got], [len(f) for f in sent])
                self.assertEqual(got, sent)
                self.assertEqual(self.quiet(out) + self.quiet(into), [])
                self.ask(f"port {out} capture off")
                # On the wire as sent, each with its FCS.
                self.assertEqual(captured(self.caps[out], MAC_OF[into]), sent)
                self.assertTrue(all(zlib.crc32(f[:-4]).to_bytes(4, "little") == f[-4:]
                                    for f in got))
                rows = tshark_rows(self.caps[out], MAC_OF[into])
                self.assertEqual(rows, [(str(size), "" if vlan is None else str(vlan),
                                         "" if vlan is None else str(prio))
                                        for size, vlan, prio, _ in cases])
        # None of them reached the management port.
        self.assertEqual(os.path.getsize(self.mgmt), 24)  # the pcap header alone

    def test_runts_and_giants_are_counted_and_reach_no_far_end(self):
        for into, out in ((BLADE, EXTERNAL), (EXTERNAL, BLADE)):
            with self.subTest(into=into):
                before = {n: self.counter(into, n) for n in ("GRUND", "GROVR", "GRPKT")}
                out_before = self.frames_out()
                dropped = [frame(into, 60), frame(into, 63, 7), frame(into, LARGEST + 1),
                           frame(into, LARGEST + 5, 7)]
                marker = frame(into, 64)
                for f in dropped + [marker]:
                    self.socks[into].send(f)
                # The marker comes after them through the same ingress: once it is out, they
                # were handled.
                self.assertEqual(self.received(out, 1), [marker])
                self.assertEqual(self.quiet(out) + self.quiet(into), [])
                after = self.frames_out()
                self.assertEqual({p: n - out_before[p] for p, n in after.items()
                                  if n != out_before[p]}, {out: 1})
                self.assertEqual(self.counter(into, "GRUND"), before["GRUND"] + 2)
                self.assertEqual(self.counter(into, "GROVR"), before["GROVR"] + 2)
        self.assertEqual(os.path.getsize(self.mgmt), 24)

    def test_the_management_port_keeps_its_own_largest_frame(self):
        # Management 1's 10/100 MAC takes 1,518 bytes untagged and 1,522 tagged, whatever the
        # pairs take: a longer frame is counted oversize at its ingress and reaches no port. The
        # broadcast ARP requests it lets in flood to Blade 1 and reach the board.
        s = self.plug_socket(MGMT)
        self.wait_for_mac(self.control, (MGMT,))

        def arp(size, asker, vlan=None):
            head = Ether(src=MAC_OF[MGMT], dst=BROADCAST)
            if vlan is not None:
                head = head / Dot1Q(vlan=vlan)
            raw = bytes(head / ARP(op=1, hwsrc=MAC_OF[MGMT], psrc=asker, pdst=BOARD_IP))
            raw = raw.ljust(size - 4, b"\0")
            return raw + zlib.crc32(raw).to_bytes(4, "little")

        def answered():
            """The addresses the board's ARP replies went to, up to the marker's."""
            got = []
            while MARKER_IP not in got:
                f = self.received(MGMT, 1)
                self.assertNotEqual(f, [], f"no ARP reply to the marker after {got}")
                e = Ether(f[0][:-4])
                if ARP in e and e[ARP].op == 2:
                    got.append(e[ARP].pdst)
            return got

        cases = [  # (size with FCS, VLAN or None, let in)
            (1518, None, True), (1519, None, False), (2000, None, False),
            (1522, 0, True), (1523, 0, False), (LARGEST, None, False)]
        for size, vlan, let_in in cases:
            with self.subTest(size=size, vlan=vlan):
                before = self.counter(MGMT, "GROVR")
                sent, marker = arp(size, ASKER_IP, vlan), arp(64, MARKER_IP)
                s.send(sent)
                s.send(marker)  # handled after the first one
                # The board's stack answers the untagged requests it gets.
                self.assertEqual(answered(), [ASKER_IP, MARKER_IP] if let_in and vlan is None
                                 else [MARKER_IP])
                flooded = [sent, marker] if let_in else [marker]
                self.assertEqual(self.received(BLADE, len(flooded)), flooded)
                self.assertEqual(self.counter(MGMT, "GROVR"), before + int(not let_in))
        self.assertEqual(self.quiet(BLADE) + self.quiet(EXTERNAL), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
