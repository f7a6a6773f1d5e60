#!/usr/bin/python3
"""Frames for the field-processor stage tests, made by scapy: one line per frame, its name and its
bytes in hexadecimal (without FCS). With `check HEX` it reads a frame instead and prints its IPv4
DSCP and whether its header checksum is right ("ok" or "bad")."""
import sys

from scapy.all import Dot1Q, Ether, IP, IPOption_RR, Raw, UDP

A, B, STATION = '00:00:5e:00:53:01', '00:00:5e:00:53:99', '00:00:5e:00:53:04'


def udp(**ip):
    return IP(src='192.0.2.1', dst='192.0.2.2', **ip) / UDP(sport=1024, dport=2048) / \
        Raw(b'field' * 8)


FRAMES = {
    # An untagged frame to an unknown destination: it floods.
    'plain': Ether(dst=B, src=A) / udp(),
    # The same with an IP option (record route).
    'options': Ether(dst=B, src=A) / udp(options=[IPOption_RR()]),
    # Customer frames with their own tags.
    'cust4095': Ether(dst=B, src=A) / Dot1Q(vlan=4095) / udp(),
    'cust7': Ether(dst=B, src=A) / Dot1Q(vlan=7) / udp(),
    # The station behind port 4 speaks (it is learned), then a frame to it.
    'from_station': Ether(dst=B, src=STATION) / udp(),
    'to_station': Ether(dst=STATION, src=A) / udp(),
}

if len(sys.argv) == 3 and sys.argv[1] == 'check':
    p = Ether(bytes.fromhex(sys.argv[2]))
    ip = p[IP]
    got = ip.chksum
    del ip.chksum
    want = IP(bytes(ip)).chksum
    print(ip.tos >> 2, 'ok' if got == want else 'bad')
else:
    for name, frame in FRAMES.items():
        print(name, bytes(frame).hex())
