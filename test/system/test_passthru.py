#!/usr/bin/python3
"""Pass-through operation on a booted board: blade port 37 (SerDes 1) and external port 48
(External 1) carry each other's frames unchanged, whatever their tags, and nothing else sees them;
the management VLAN 4095 joins blade, management port 47 and the CPU but never leaves by an
external port; "sc2" answers ARP on the management port from the system MAC. Frames are built
with scapy and sent and received over socket far ends, tags read back with scapy."""

import os
import socket
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import TIMEOUT, Control, QelsimTest  # noqa: E402

from scapy.layers.inet import ICMP, IP, UDP  # noqa: E402
from scapy.layers.l2 import ARP, Dot1Q, Ether  # noqa: E402

BLADE, EXTERNAL, MGMT = 37, 48, 47
SYSTEM_MAC = "02:00:51:45:4c:01"  # the factory VPD's
MGMT_IP = "10.90.90.91"           # the factory VPD's default management address


def with_fcs(frame):
    """The frame as a station's MAC sends it: padded to the 60-byte minimum, then its FCS (an ARP
    request alone is 42 bytes, which the port's MAC discards as undersize)."""
    frame = frame.ljust(60, b"\0")
    return frame + zlib.crc32(frame).to_bytes(4, "little")


def fcs_good(frame):
    return zlib.crc32(frame[:-4]).to_bytes(4, "little") == frame[-4:]


def tagged(outer_tpid, outer_vid, inner):
    """A frame with an outer tag of the given TPID over `inner`'s own header."""
    raw = bytes(inner)
    return raw[:12] + outer_tpid.to_bytes(2, "big") + outer_vid.to_bytes(2, "big") + raw[12:]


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
        deadline = time.monotonic() + TIMEOUT
        while not all(f"p{p}.sock connected" in "\n".join(self.ask("port")) for p in self.socks):
            self.assertLess(time.monotonic(), deadline, "sockets never connected")
            time.sleep(0.05)
        self.read_until(self.console(), "\r\nEnter username: ", timeout=3 * TIMEOUT)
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
        deadline = time.monotonic() + TIMEOUT
        for p in ports:
            while "frames pass" not in "\n".join(self.ask(f"mac {p}")):
                self.assertLess(time.monotonic(), deadline, f"port {p} never linked")
                time.sleep(0.05)

    def received(self, port, wait=1.0):
        """Every frame port's far end has received within `wait` seconds of quiet."""
        s = self.socks[port]
        got = []
        s.settimeout(wait)
        try:
            while True:
                got.append(s.recv(16384))
        except socket.timeout:
            pass
        return got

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
        for into, out in ((BLADE, EXTERNAL), (EXTERNAL, BLADE)):
            with self.subTest(into=into):
                sent = [with_fcs(bytes(f)) for f in frames]
                for f in sent:
                    self.socks[into].send(f)
                got = self.received(out)
                self.assertEqual(got, sent)
                self.assertTrue(all(fcs_good(f) for f in got))
                self.assertEqual(self.received(MGMT, wait=0.3), [])
                self.assertEqual(self.received(into, wait=0.1), [])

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
        # A 4095-tagged frame into the external port goes nowhere.
        self.socks[EXTERNAL].send(bcast)
        self.assertEqual(self.received(BLADE, wait=0.5), [])
        self.assertEqual(self.received(MGMT, wait=0.1), [])

    def test_management_interface_answers_on_the_management_port(self):
        # ARP for the management address on the management port: answered from the system MAC,
        # on that port only; then an ICMP echo comes back.
        arp = with_fcs(bytes(Ether(src="02:00:00:00:00:47", dst="ff:ff:ff:ff:ff:ff") /
                             ARP(op=1, hwsrc="02:00:00:00:00:47", psrc="10.90.90.47",
                                 pdst=MGMT_IP)))
        deadline = time.monotonic() + TIMEOUT
        reply = None
        while reply is None:
            self.assertLess(time.monotonic(), deadline, "no ARP reply on the management port")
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
        answers = [Ether(f[:-4]) for f in self.received(MGMT)]
        replies = [a for a in answers if ICMP in a and a[ICMP].type == 0]
        self.assertEqual(len(replies), 1, answers)
        self.assertEqual(replies[0][IP].src, MGMT_IP)
        # Nothing from the system MAC on the external port.
        self.assertEqual([f for f in self.received(EXTERNAL, wait=0.3)
                          if Ether(f[:-4]).src == SYSTEM_MAC], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
