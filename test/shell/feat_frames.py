#!/usr/bin/python3
"""Frames for the port-feature commands' frame tests, made by scapy: one line per frame, its name
and its bytes in hexadecimal (without FCS). The sender 00:0a:0b:0c:0d:03 sends into ge5, the
station 00:0a:0b:0c:0d:01 is behind ge6."""
from scapy.all import ARP, Ether, IP, Raw, UDP

STATION, SENDER = '00:0a:0b:0c:0d:01', '00:0a:0b:0c:0d:03'


def arp_request(dst):
    return Ether(dst=dst, src=SENDER) / ARP(op=1, hwsrc=SENDER, psrc='192.0.2.3',
                                            hwdst='00:00:00:00:00:00', pdst='192.0.2.1')


FRAMES = {
    # A unicast ARP request (a cache refresh): forwarded to the station alone, no flood.
    'arp_unicast': arp_request(STATION),
    # IPv4 to the station with DSCP 10 (AF11).
    'dscp10': Ether(dst=STATION, src=SENDER) / IP(src='192.0.2.3', dst='192.0.2.1', tos=10 << 2) /
    UDP(sport=1024, dport=2048) / Raw(b'dscp' * 8),
}

for name, frame in FRAMES.items():
    print(name, bytes(frame).hex())
