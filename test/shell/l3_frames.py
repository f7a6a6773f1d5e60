#!/usr/bin/python3
"""Frames for the L3 command's routing tests, made by scapy: one line per frame, its name and its
bytes in hexadecimal (without FCS). Each goes to the router's interface MAC in VLAN 10."""
from scapy.all import Ether, IP, Raw, UDP

ROUTER, STATION = '00:00:00:00:00:01', '00:00:5e:00:53:05'


def to(dst):
    return Ether(dst=ROUTER, src=STATION) / IP(src='192.0.2.1', dst=dst, ttl=64) / \
        UDP(sport=1024, dport=2048) / Raw(b'l3cmd' * 8)


FRAMES = {
    'host': to('10.0.0.1'),
    'route': to('10.1.2.3'),
}

for name, frame in FRAMES.items():
    print(name, bytes(frame).hex())
