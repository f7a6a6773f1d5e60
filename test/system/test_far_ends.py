#!/usr/bin/python3
"""Far ends that reach outside qelsim: a Unix seqpacket socket per port (a frame a message, both
ways), a pcap file of what leaves a port, and a capture tapping a port both ways. Frames are built
with scapy and read back with tshark, both independent of the board model."""

import os
import socket
import stat
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import TIMEOUT, Control, QelsimTest  # noqa: E402

from scapy.layers.inet import IP, UDP  # noqa: E402
from scapy.layers.l2 import Ether  # noqa: E402


def with_fcs(frame):
    return frame + zlib.crc32(frame).to_bytes(4, "little")


def scapy_frame(n):
    return bytes(Ether(src="02:00:00:00:00:05", dst="ff:ff:ff:ff:ff:ff") /
                 IP(src="10.0.0.5", dst="10.0.0.255") / UDP(sport=1000 + n, dport=9) /
                 (b"x" * (20 + n)))


def tshark_fields(path, *fields):
    """The frames of a pcap file as tshark reads them, FCS checked: one tuple per frame."""
    args = ["tshark", "-r", path, "-o", "eth.fcs:TRUE", "-o", "eth.check_fcs:TRUE",
            "-T", "fields"]
    for f in fields:
        args += ["-e", f]
    run = subprocess.run(args, capture_output=True, text=True, timeout=TIMEOUT)
    assert run.returncode == 0, run.stderr
    out = run.stdout
    return [tuple(line.split("\t")) for line in out.splitlines()]


class FarEnds(QelsimTest):
    def setUp(self):
        super().setUp()
        self.start()
        self.control = Control(self.ctl)
        # A new board's management module keeps the external ports off; it turns them on.
        self.control.ask("mm ports on")
        # Frames flow once the start-up has brought the ports into forwarding; link scan may
        # report a port up before. The login prompt comes after the last start-up step.
        self.read_until(self.console(), "\r\nEnter username: ")

    def wait_linked(self, *ports):
        """Waits until link scan has reported each port up: its MAC enabled, in the chip's
        link-forwarding bitmap, its PHY linked (the data plane passes nothing else)."""
        self.wait_for_mac(self.control, ports)

    def tearDown(self):
        self.control.close()
        super().tearDown()

    def ask(self, line):
        return self.control.ask(line)

    def wait_frames(self, sock, count):
        got = []
        sock.settimeout(TIMEOUT)
        while len(got) < count:
            got.append(sock.recv(16384))
        return got

    def test_socket_and_pcap_far_ends_carry_frames_unchanged(self):
        # Blade port 37 and external port 48 are a pass-through pair: what enters one leaves the
        # other unchanged; external port 6 (another pair's) sees none of it.
        s37, s6 = (os.path.join(self.dir, f"p{p}.sock") for p in (37, 6))
        pcap = os.path.join(self.dir, "p48.pcap")
        self.assertEqual(self.ask(f"port 37 far socket {s37}"), [f"port 37 far socket {s37}"])
        self.assertEqual(self.ask(f"port 6 far socket {s6}"), [f"port 6 far socket {s6}"])
        self.assertEqual(self.ask(f"port 48 far pcap {pcap}"), [f"port 48 far pcap {pcap}"])
        # Owner-only sockets, listed with their paths.
        self.assertEqual(stat.S_IMODE(os.stat(s37).st_mode), 0o600)
        listing = "\n".join(self.ask("port"))
        self.assertIn(f"port 6 external far socket {s6} ", listing)
        self.assertIn(f"port 48 external far pcap {pcap} ", listing)

        a = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        b = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        a.connect(s37)
        b.connect(s6)
        # The model takes its peers on its own thread: frames wait until both are taken.
        deadline = self.deadline(TIMEOUT)
        while not all(f"{path} connected" in "\n".join(self.ask("port")) for path in (s37, s6)):
            deadline.check(self, "sockets never connected")
            time.sleep(0.05)
        self.wait_linked(37, 6, 48)
        sent = [with_fcs(scapy_frame(n)) for n in range(3)]
        for f in sent:
            a.send(f)
        # And back the other way, from the pcap port's wire.
        back = bytes(Ether(src="02:00:00:00:00:06", dst="02:00:00:00:00:05") /
                     IP(src="10.0.0.6", dst="10.0.0.5") / UDP(sport=9, dport=9) / (b"y" * 18))
        self.ask(f"port 48 send {back.hex()}")
        self.assertEqual(self.wait_frames(a, 1), [with_fcs(back)])
        b.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            b.recv(16384)
        a.close()
        b.close()

        rows = tshark_fields(pcap, "eth.src", "frame.len", "eth.fcs.status")
        self.assertEqual([r[:2] for r in rows],
                         [("02:00:00:00:00:05", str(len(f))) for f in sent])
        self.assertTrue(all(r[2] == "1" for r in rows), rows)  # every FCS good

        # A new far end lets the socket go.
        self.assertEqual(self.ask("port 6 far none"), ["port 6 far none"])
        self.assertFalse(os.path.exists(s6))

    def test_capture_taps_both_ways(self):
        cap = os.path.join(self.dir, "cap.pcap")
        # Blade 37 and external 48 are a pass-through pair: the plug on 48 sends 37's frame back.
        self.ask("port 48 far plug")
        self.ask("port 37 far peer")
        self.assertEqual(self.ask(f"port 37 capture {cap}"), [f"port 37 capture {cap}"])
        self.wait_linked(48, 37)
        frame = bytes(Ether(src="02:00:00:00:00:09", dst="ff:ff:ff:ff:ff:ff") / IP() / UDP() /
                      (b"z" * 40)).hex()
        self.ask(f"port 37 send {frame}")
        self.ask("port 37 capture off")
        self.ask(f"port 37 send {frame}")
        rows = tshark_fields(cap, "eth.src", "eth.fcs.status")
        # In from port 37's wire, then out of port 37 toward its peer as the plug on port 48
        # sends it back; the second send is after the tap ended.
        self.assertGreaterEqual(len(rows), 2)
        self.assertEqual(rows[0], ("02:00:00:00:00:09", "1"))
        self.assertNotIn("capture", "\n".join(self.ask("port")))

    def test_paths_that_cannot_be_used_are_refused(self):
        taken = os.path.join(self.dir, "taken")
        open(taken, "w").close()
        for line in (f"port 6 far socket {taken}",
                     "port 6 far socket " + os.path.join(self.dir, "x" * 120),
                     "port 6 far pcap " + os.path.join(self.dir, "no", "such.pcap"),
                     "port 6 capture " + os.path.join(self.dir, "no", "such.pcap"),
                     f"port 0 far socket {self.dir}/cpu.sock"):
            with self.subTest(line=line):
                answer = self.ask(line)
                self.assertEqual(len(answer), 1)
                self.assertTrue(answer[0].startswith("error: "), answer)
        self.assertEqual(os.path.getsize(taken), 0)
        self.assertIn("port 6 external far none ", "\n".join(self.ask("port")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
