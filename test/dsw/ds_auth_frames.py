#!/usr/bin/python3
"""Frames for the DiffServ and port-authentication tests, made by scapy: one line per frame, its
name and its bytes in hexadecimal (without FCS), each padded to 60 bytes."""
from scapy.all import EAPOL, Ether, IP, IPv6, Raw, UDP

SRC, UNKNOWN = '00:00:5e:00:53:01', '00:00:5e:00:53:99'
MAC, OTHER, BCAST = '00:11:22:33:44:55', '00:11:22:33:44:66', 'ff:ff:ff:ff:ff:ff'


def udp4(dst, dscp):
    return Ether(dst=dst, src=SRC) / IP(src='192.0.2.1', dst='192.0.2.2', tos=dscp << 2) / \
        UDP(sport=1024, dport=2048)


def udp6(dst, dscp):
    return Ether(dst=dst, src=SRC) / IPv6(src='2001:db8::1', dst='2001:db8::2', tc=dscp << 2) / \
        UDP(sport=1024, dport=2048)


def eapol_start(dst):
    return Ether(dst=dst, src=SRC) / EAPOL(version=1, type=1)


FRAMES = {
    # DiffServ: IPv4 with DSCP 46 (expedited) and 10, IPv6 with traffic class DSCP 10.
    'v4_dscp46': udp4(UNKNOWN, 46),
    'v4_dscp10': udp4(UNKNOWN, 10),
    'v6_dscp10': udp6(UNKNOWN, 10),
    # Authentication: EAPOL-Start to the listed address and to another; IPv4 to each.
    'eapol_mac': eapol_start(MAC),
    'eapol_other': eapol_start(OTHER),
    'ip_mac': udp4(MAC, 0),
    'ip_bcast': udp4(BCAST, 0),
}

for name, frame in FRAMES.items():
    data = bytes(frame)
    print(name, (data + bytes(max(0, 60 - len(data)))).hex())
