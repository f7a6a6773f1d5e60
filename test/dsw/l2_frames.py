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
    # Frame sizes (without the FCS the sender adds): a minimum-size 802.1Q frame (64 with FCS),
    # a runt (60), an untagged frame one byte too long (1,519) and a tagged one of the most
    # (1,522), all broadcasts in VLAN 1; a priority tag (VLAN 0, priority 5) of 64.
    'min_tagged': Ether(dst='ff:ff:ff:ff:ff:ff', src=OTHER) / Dot1Q(vlan=1) /
    Raw(b'm' * 42),
    'runt': Ether(dst='ff:ff:ff:ff:ff:ff', src=OTHER, type=0x88b5) / Raw(b'r' * 42),
    'giant': Ether(dst='ff:ff:ff:ff:ff:ff', src=OTHER, type=0x88b5) / Raw(b'g' * 1501),
    'tagged_max': Ether(dst='ff:ff:ff:ff:ff:ff', src=OTHER) / Dot1Q(vlan=1, type=0x88b5) /
    Raw(b't' * 1500),
    'prio_tagged': Ether(dst='ff:ff:ff:ff:ff:ff', src=OTHER) / Dot1Q(prio=5, vlan=0) /
    Raw(b'p' * 42),
}

for name, frame in FRAMES.items():
    print(name, bytes(frame).hex())
