#!/usr/bin/python3
"""Frames for the VLAN stage tests, made by scapy: one line per frame, its name and its bytes in
hexadecimal (without FCS)."""
from scapy.all import Dot1Q, Ether, IP, Raw, UDP

BLADE, FAR = '00:00:5e:00:53:24', '00:00:5e:00:53:48'


def udp():
    return IP(src='192.0.2.1', dst='192.0.2.2') / UDP(sport=1024, dport=2048) / Raw(b'qinq' * 8)


FRAMES = {
    # A customer frame with its C-tag, from the blade side.
    'c_tagged': Ether(dst=FAR, src=BLADE) / Dot1Q(vlan=7) / udp(),
    # The same customer's frame from the far side, under the service tag 0x9100 VLAN 100.
    's_tagged': Ether(dst=BLADE, src=FAR, type=0x9100) / Dot1Q(vlan=100, type=0x8100) /
                Dot1Q(vlan=7) / udp(),
    # What the blade side receives of it: the C-tag alone.
    's_stripped': Ether(dst=BLADE, src=FAR) / Dot1Q(vlan=7) / udp(),
    # An untagged frame from the far side.
    'far_plain': Ether(dst=BLADE, src=FAR) / udp(),
    # An untagged frame of a port outside the VLAN.
    'outsider': Ether(dst=FAR, src='00:00:5e:00:53:30') / udp(),
}

for name, frame in FRAMES.items():
    print(name, bytes(frame).hex())
