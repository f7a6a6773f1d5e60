#!/usr/bin/python3
"""Frames for the receive tests, made by scapy: one line per frame, its name and its bytes in
hexadecimal (without FCS), so that the tests decode frames an independent encoder built."""
from scapy.all import Dot1Q, Ether, IP, Raw, UDP

DST, SRC = '02:00:00:00:00:01', '02:00:00:00:00:05'


def padded(frame, size):
    data = bytes(frame)
    return data + bytes(size - len(data)) if len(data) < size else data


def udp(payload=b'qel'):
    return IP(src='10.0.0.5', dst='10.0.0.1') / UDP(sport=1024, dport=2048) / Raw(payload)


FRAMES = {
    # An outer tag of protocol 0x9100 (VLAN 5) over an 802.1Q tag (VLAN 7).
    'qinq': Ether(dst=DST, src=SRC, type=0x9100) / Dot1Q(vlan=5) / Dot1Q(vlan=7) / udp(),
    # A lone outer tag.
    'outer': Ether(dst=DST, src=SRC, type=0x9100) / Dot1Q(vlan=5) / udp(),
    # VLAN 4095 at priority 0 and at priority 1.
    'vid4095': Ether(dst=DST, src=SRC) / Dot1Q(prio=0, vlan=4095) / udp(),
    'vid4095p1': Ether(dst=DST, src=SRC) / Dot1Q(prio=1, vlan=4095) / udp(),
    # Priorities 5 and 2 in VLAN 1.
    'prio5': Ether(dst=DST, src=SRC) / Dot1Q(prio=5, vlan=1) / udp(),
    'prio2': Ether(dst=DST, src=SRC) / Dot1Q(prio=2, vlan=1) / udp(),
    # Untagged.
    'untagged': Ether(dst=DST, src=SRC) / udp(),
    # 64 bytes on the wire with its FCS, tagged.
    'tagged64': Ether(dst=DST, src=SRC) / Dot1Q(vlan=1) / udp(),
    # 200 bytes with its FCS.
    'long200': Ether(dst=DST, src=SRC) / Dot1Q(vlan=1) / udp(b'x' * 150),
    # For the transmit tests, without FCS: untagged of 60 bytes, tagged (priority 3, VLAN 5) of
    # 64, 66 and 100 bytes, and a short untagged one.
    'tx_untagged60': Ether(dst=DST, src=SRC) / udp(b'u' * 18),
    'tx_tagged64': Ether(dst=DST, src=SRC) / Dot1Q(prio=3, vlan=5) / udp(b't' * 18),
    'tx_tagged66': Ether(dst=DST, src=SRC) / Dot1Q(prio=3, vlan=5) / udp(b't' * 20),
    'tx_tagged100': Ether(dst=DST, src=SRC) / Dot1Q(prio=3, vlan=5) / udp(b't' * 54),
    'tx_short': Ether(dst=DST, src=SRC) / udp(b's'),
}
SIZES = {'tagged64': 60, 'long200': 196}

for name, frame in FRAMES.items():
    # Frames for the wire are at least 64 bytes with their FCS, as a MAC takes no runt; the
    # transmit frames keep their sizes.
    data = padded(frame, SIZES.get(name, 0 if name.startswith('tx_') else 60))
    if name in SIZES:
        data = data[:SIZES[name]]
    print(name, data.hex())
