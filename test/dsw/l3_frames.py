#!/usr/bin/python3
"""Frames for the L3 routing tests, made by scapy: one line per frame, its name and its bytes in
hexadecimal (without FCS). The router's address M is the destination of each."""
from scapy.all import Ether, IP, Raw, UDP

M, STATION = '00:10:18:00:00:0a', '00:00:5e:00:53:24'


def to(dst, ttl=64):
    return Ether(dst=M, src=STATION) / IP(src='192.0.2.1', dst=dst, ttl=ttl) / \
        UDP(sport=1024, dport=2048) / Raw(b'route' * 8)


FRAMES = {
    'host': to('10.0.0.5'),
    'other': to('10.0.0.6'),
    'routed': to('10.0.1.7'),
    'ttl1': to('10.0.0.5', ttl=1),
}

for name, frame in FRAMES.items():
    print(name, bytes(frame).hex())
