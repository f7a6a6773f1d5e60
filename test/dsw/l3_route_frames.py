#!/usr/bin/python3
"""Frames for the routed-frame tests, made by scapy: for each argument NAME=ADDRESS/TTL a UDP
frame from the station to the router's MAC for ADDRESS with that TTL, printed as one line, its
name and its bytes in hexadecimal (without FCS)."""
import sys

from scapy.all import Ether, IP, Raw, UDP

ROUTER, STATION = '00:10:18:00:00:0a', '00:00:5e:00:53:24'

for arg in sys.argv[1:]:
    name, rest = arg.split('=', 1)
    dst, ttl = rest.split('/', 1)
    frame = Ether(dst=ROUTER, src=STATION) / IP(src='192.0.2.1', dst=dst, ttl=int(ttl)) / \
        UDP(sport=1024, dport=2048) / Raw(b'routed' * 8)
    print(name, bytes(frame).hex())
