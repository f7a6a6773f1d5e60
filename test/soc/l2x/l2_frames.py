#!/usr/bin/python3
"""Frames for the L2 tests, made by scapy: one line per frame, its name and its bytes in
hexadecimal (without FCS)."""
from scapy.all import Dot1Q, Ether, IP, Raw, UDP

STATION, OTHER = '00:00:5e:00:53:01', '00:00:5e:00:53:02'


def udp():
    return IP(src='192.0.2.1', dst='192.0.2.2') / UDP(sport=1024, dport=2048) / Raw(b'l2' * 10)


FRAMES = {
    # The station's broadcast in VLAN 1: its address is learned.
    'from_station': Ether(dst='ff:ff:ff:ff:ff:ff', src=STATION) / Dot1Q(vlan=1) / udp(),
    # Another station's frame to it.
    'to_station': Ether(dst=STATION, src=OTHER) / Dot1Q(vlan=1) / udp(),
    # To BPDU addresses: the one set at index 3, two against a masked entry.
    'bpdu_0e': Ether(dst='01:80:c2:00:00:0e', src=OTHER) / Dot1Q(vlan=1) / udp(),
    'bpdu_05': Ether(dst='01:80:c2:00:00:05', src=OTHER) / Dot1Q(vlan=1) / udp(),
    'bpdu_10': Ether(dst='01:80:c2:00:00:10', src=OTHER) / Dot1Q(vlan=1) / udp(),
}

for name, frame in FRAMES.items():
    print(name, bytes(frame).hex())
