#!/usr/bin/python3
"""Frames for the management driver tests, made by scapy (one line each: name, bytes in
hexadecimal without FCS), and a peer on a port's socket far end: `peer PATH` sends an ARP request
for another address, one for the module's and four echo requests, and prints one line per answer
from the module within two seconds: its FCS's verdict, its kind, for ICMP the IP checksum's
verdict, id, sequence and payload length, and whether it came tagged."""
import socket
import sys
import time
import zlib

import logging

# scapy's own warnings (another test's TAP going away while it lists the interfaces) would
# come among the answers this peer prints.
logging.disable(logging.WARNING)
from scapy.all import ARP, Dot1Q, Ether, ICMP, IP, Raw  # noqa: E402

MODULE, PEER = '00:11:22:33:44:55', '02:00:00:00:00:2f'
MODULE_IP, PEER_IP = '10.1.0.2', '10.1.0.47'


def frames():
    out = {
        'arp_for_us': Ether(dst='ff:ff:ff:ff:ff:ff', src=PEER) /
        ARP(op=1, hwsrc=PEER, psrc=PEER_IP, pdst=MODULE_IP),
        'arp_other': Ether(dst='ff:ff:ff:ff:ff:ff', src=PEER) /
        ARP(op=1, hwsrc=PEER, psrc=PEER_IP, pdst='10.1.0.9'),
        'vlan1': Ether(dst=MODULE, src=PEER) / Dot1Q(vlan=1) / IP(src=PEER_IP, dst=MODULE_IP) /
        Raw(b'x' * 40),
        'vlan100': Ether(dst=MODULE, src=PEER) / Dot1Q(vlan=100) /
        IP(src=PEER_IP, dst=MODULE_IP) / Raw(b'x' * 40),
        # 1599 bytes with its FCS.
        'big1599': Ether(dst=MODULE, src=PEER) / Dot1Q(vlan=1) / Raw(b'y' * (1595 - 18)),
    }
    for seq in range(4):
        out['echo%d' % seq] = (Ether(dst=MODULE, src=PEER) / IP(src=PEER_IP, dst=MODULE_IP) /
                               ICMP(type=8, id=0x4242, seq=seq) / Raw(bytes(range(56))))
    return out


def describe(f):
    if ARP in f:
        print('arp', f[ARP].op, f[ARP].hwsrc, f[ARP].psrc, f[ARP].hwdst, f[ARP].pdst,
              int(Dot1Q in f))
        return
    if IP in f and ICMP in f:
        ip = f[IP]
        got = ip.chksum
        del ip.chksum
        good = IP(bytes(ip)).chksum == got
        icmp = f[ICMP]
        print('icmp', icmp.type, hex(icmp.id), icmp.seq, len(bytes(icmp.payload)),
              'ipsum-good' if good else 'ipsum-bad', ip.src, ip.dst, int(Dot1Q in f))
        return
    print('other')


def peer(path):
    """Frames go with their FCS, one a message; answers from the module's MAC are described."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    s.connect(path)
    s.settimeout(0.1)
    f = frames()
    for name in ['arp_other', 'arp_for_us'] + ['echo%d' % i for i in range(4)]:
        data = bytes(f[name])
        data += bytes(max(0, 60 - len(data)))
        s.send(data + zlib.crc32(data).to_bytes(4, 'little'))
    end = time.time() + 2
    while time.time() < end:
        try:
            m = s.recv(2048)
        except socket.timeout:
            continue
        fcs_good = zlib.crc32(m[:-4]).to_bytes(4, 'little') == m[-4:]
        frame = Ether(m[:-4])
        if frame.src != MODULE or (ARP in frame and frame[ARP].op == 1):
            continue
        print('fcs-good' if fcs_good else 'fcs-bad', end=' ')
        describe(frame)


if __name__ == '__main__':
    if len(sys.argv) > 2 and sys.argv[1] == 'peer':
        peer(sys.argv[2])
    else:
        for name, frame in frames().items():
            data = bytes(frame)
            if len(data) < 60:
                data += bytes(60 - len(data))
            print(name, data.hex())
