#!/usr/bin/python3
"""Port authentication on a booted board, through the chip shell's Auth command: External 11
(chip port 7, ge6) blocked for ingress only with one listed address, while the L3 start-up's
field rules stand. EAPOL frames addressed to the listed address are taken in (to the CPU); every
other frame from ge6's far end is discarded and never reaches its pass-through partner, Blade 11
(chip port 27). Frames are built with scapy and sent over a socket far end; the port's discard
counter and the partner's frames out show where each went."""

import os
import socket
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chip_shell_session  # noqa: E402
from qelsys import Control, QelsimTest  # noqa: E402
from test_console import Console  # noqa: E402

from scapy.layers.eap import EAPOL  # noqa: E402
from scapy.layers.inet import IP, UDP  # noqa: E402
from scapy.layers.l2 import Ether  # noqa: E402

EXTERNAL, BLADE = 7, 27  # ge6 and its pass-through partner
LISTED, OTHER = "02:00:00:00:00:07", "02:00:00:00:00:08"
STATION = "02:00:00:00:00:99"


def with_fcs(frame):
    frame = bytes(frame).ljust(60, b"\0")
    return frame + zlib.crc32(frame).to_bytes(4, "little")


def eapol_start(dst):
    return with_fcs(Ether(src=STATION, dst=dst) / EAPOL(version=1, type=1))


def udp(dst):
    return with_fcs(Ether(src=STATION, dst=dst) / IP(src="10.7.0.1", dst="10.7.0.2") /
                    UDP(sport=1024, dport=9))


class PortAuthentication(QelsimTest):
    def setUp(self):
        super().setUp()
        self.start()
        con = Console(self, self.console())
        self.control = Control(self.ctl)
        self.addCleanup(self.control.close)
        self.control.ask("mm ports on")
        self.socks = {}
        for port in (EXTERNAL, BLADE):
            path = os.path.join(self.dir, f"p{port}.sock")
            self.assertEqual(self.control.ask(f"port {port} far socket {path}"),
                             [f"port {port} far socket {path}"])
            s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
            self.addCleanup(s.close)
            s.connect(path)
            self.socks[port] = s
        con.login()
        con.prompt()
        self.shell = chip_shell_session.shell(con)
        self.wait_for_mac(self.control, (BLADE, EXTERNAL))

    def line(self, text):
        return chip_shell_session.line(self, self.shell, text)

    def discards(self):
        for row in self.control.ask(f"counter {EXTERNAL}"):
            name, value = row.split()
            if name == "RDISC":
                return int(value)
        self.fail("no RDISC counter")

    def frames_out(self, port):
        for row in self.control.ask("port"):
            words = row.split()
            if words[:2] == ["port", str(port)]:
                return int(words[words.index("out") + 1])
        self.fail(f"no port {port} in the listing")

    def send(self, frame):
        """Sends `frame` from ge6's far end; whether it was discarded, and whether it reached
        the partner's far end."""
        discarded, out = self.discards(), self.frames_out(BLADE)
        self.socks[EXTERNAL].send(frame)
        # Whatever the frame does is done once the port has counted it in.
        deadline = self.deadline()
        while True:
            now_discarded, now_out = self.discards() - discarded, self.frames_out(BLADE) - out
            if now_discarded or now_out:
                break
            if self.frame_taken_in():
                break
            deadline.check(self, "the frame went nowhere")
            time.sleep(0.1)
        time.sleep(0.3)  # anything later would still show
        return self.discards() > discarded, self.frames_out(BLADE) > out

    def frame_taken_in(self):
        """A frame counted in by ge6 (its receive count moved since the last look)."""
        for row in self.control.ask("port"):
            words = row.split()
            if words[:2] == ["port", str(EXTERNAL)]:
                received = int(words[words.index("in") + 1])
                moved = received != getattr(self, "_in", None)
                self._in = received
                return moved
        return False

    def test_listed_address_passes_to_the_cpu_and_the_rest_is_dropped(self):
        self.frame_taken_in()
        self.assertEqual(self.send(udp("ff:ff:ff:ff:ff:ff")), (False, True))  # open before
        self.assertEqual(self.line("Auth init"), "")
        self.assertEqual(self.line(f"Auth block PortBitMap=ge{EXTERNAL - 1} IngressOnly=true"),
                         f"port ge{EXTERNAL - 1} blocked in ingress direction(s).\n")
        shown = self.line(f"Auth mac add PortBitMap=ge{EXTERNAL - 1} Mac={LISTED}")
        self.assertEqual(shown, f"port ge{EXTERNAL - 1} MAC address {LISTED} set.\n")
        self.assertIn(f"port ge{EXTERNAL - 1} is unauthorized for ingress direction(s).\n",
                      self.line("Auth show"))

        def check(round_name):
            with self.subTest(round=round_name):
                # The listed address's EAPOL frame is taken in, neither discarded nor passed on.
                self.assertEqual(self.send(eapol_start(LISTED)), (False, False))
                for frame in (eapol_start(OTHER), udp(LISTED), udp("ff:ff:ff:ff:ff:ff")):
                    self.assertEqual(self.send(frame), (True, False))

        check("first")
        # 200 deletes and adds of the address: each gives its rules back and takes them again.
        port = f"PortBitMap=ge{EXTERNAL - 1}"
        shown = self.line(f"loop 200 'Auth mac del {port} Mac={LISTED}; "
                          f"Auth mac add {port} Mac={LISTED}'")
        self.assertNotIn("rror", shown)
        self.assertEqual(shown.count(f"MAC address {LISTED} set."), 200, shown[-500:])
        self.assertEqual(self.line("echo $?"), "0\n")
        check("after 200")


if __name__ == "__main__":
    unittest.main(verbosity=2)
