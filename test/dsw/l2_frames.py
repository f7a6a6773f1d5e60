#!/usr/bin/python3
"""Frames for the L2 module's tests, made by scapy: one line per frame, its name and its bytes in
hexadecimal (without FCS)."""
from scapy.all import Dot1Q, Ether, IP, Raw, UDP

STATION, M, OTHER = '02:00:00:00:00:0a', '02:00:00:00:00:0b', '02:00:00:00:00:0c'


def udp():
    return IP(src='192.0.2.1', dst='192.0.2.2') / UDP(sport=1024, dport=2048) / Raw(b'l2' * 10)


FRAMES = {
    # The station's broadcast in VLAN 1: its address is learned where it enters.
    'from_station': Ether(dst='ff:ff:ff:ff:ff:ff', src=STATION) / Dot1Q(vlan=1) / udp(),
    # A frame to M from another station, and M's own broadcast.
    'to_m': Ether(dst=M, src=OTHER) / Dot1Q(vlan=1) / udp(),
    'from_m': Ether(dst='ff:ff:ff:ff:ff:ff', src=M) / Dot1Q(vlan=1) / udp(),
}

for name, frame in FRAMES.items():
    print(name, bytes(frame).hex())
