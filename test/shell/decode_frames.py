#!/usr/bin/python3
"""Frames for the packet decoder's tests, made by scapy, each with the fields tshark reads from
the same bytes: one line per frame, its name, its bytes in hexadecimal and the fields as
name=value (numbers in decimal, addresses as tshark prints them), tab-separated."""
import os
import struct
import subprocess
import sys
import tempfile

from scapy.all import ARP, ICMP, IP, LLC, SNAP, TCP, UDP, Dot1Q, Ether, Raw

DST, SRC = '02:00:00:00:00:01', '02:00:00:00:00:05'


def padded(frame, size=60):
    data = bytes(frame)
    return data + bytes(size - len(data)) if len(data) < size else data


def ip(**kw):
    return IP(src='10.0.0.5', dst='10.0.0.1', id=0x1234, ttl=64, **kw)


FRAMES = [
    ('echo', padded(Ether(dst=DST, src=SRC) / ip() / ICMP(type=8, id=7, seq=1))),
    ('tagged', bytes(Ether(dst=DST, src=SRC) / Dot1Q(prio=3, vlan=5) / ip() /
                     UDP(sport=1024, dport=2048) / Raw(b'qel'))),
    ('snap', bytes(Ether(dst=DST, src=SRC) / Dot1Q(vlan=5, type=36) / LLC(dsap=0xaa, ssap=0xaa, ctrl=3) /
                   SNAP(OUI=0, code=0x0800) / ip() / ICMP(type=0))),
    ('length38', bytes(Ether(dst=DST, src=SRC, type=0x0026)) + bytes(ip() / ICMP(type=8))),
    ('runt13', bytes(Ether(dst=DST, src=SRC))[:13]),
    ('lldp', bytes(Ether(dst=DST, src=SRC, type=0x88cc) / Raw(bytes(range(46))))),
    ('udp', padded(Ether(dst=DST, src=SRC) / ip() / UDP(sport=53, dport=53))),
    ('proto30', padded(Ether(dst=DST, src=SRC) / ip(proto=30) / Raw(b'abcd'))),
    ('arp', padded(Ether(dst='ff:ff:ff:ff:ff:ff', src=SRC) /
                   ARP(op=1, hwsrc=SRC, psrc='10.0.0.5', pdst='10.0.0.1'))),
    ('arp300', padded(Ether(dst='ff:ff:ff:ff:ff:ff', src=SRC) /
                      ARP(op=300, hwsrc=SRC, psrc='10.0.0.5', pdst='10.0.0.1'))),
    ('synack', padded(Ether(dst=DST, src=SRC) / ip() /
                      TCP(sport=80, dport=1024, seq=1000, ack=2000, flags='SA', window=512))),
    ('xtp', padded(Ether(dst=DST, src=SRC, type=0x817d))),
    ('powerla', padded(Ether(dst=DST, src=SRC, type=0x8191))),
    ('tag15', bytes(Ether(dst=DST, src=SRC) / Dot1Q(vlan=5) / ip())[:15]),
]

FIELDS = ['eth.dst', 'eth.src', 'eth.type', 'eth.len', 'vlan.priority', 'vlan.id', 'ip.version',
          'ip.hdr_len', 'ip.dsfield', 'ip.len', 'ip.id', 'ip.flags', 'ip.ttl', 'ip.proto',
          'ip.checksum', 'ip.src', 'ip.dst', 'icmp.type', 'icmp.code', 'icmp.checksum',
          'tcp.srcport', 'tcp.dstport', 'tcp.seq_raw', 'tcp.ack_raw', 'tcp.hdr_len', 'tcp.flags',
          'tcp.checksum', 'tcp.urgent_pointer', 'arp.hw.type', 'arp.opcode', 'arp.src.hw_mac',
          'arp.src.proto_ipv4', 'arp.dst.hw_mac', 'arp.dst.proto_ipv4']


def number(value):
    try:
        return str(int(value, 0))
    except ValueError:
        return value


def main():
    with tempfile.TemporaryDirectory() as tmp:
        pcap = os.path.join(tmp, 'frames.pcap')
        with open(pcap, 'wb') as f:  # classic pcap, Ethernet link type, each frame as it is
            f.write(struct.pack('<IHHiIII', 0xa1b2c3d4, 2, 4, 0, 0, 65535, 1))
            for _, data in FRAMES:
                f.write(struct.pack('<IIII', 0, 0, len(data), len(data)) + data)
        cmd = ['tshark', '-r', pcap, '-T', 'fields', '-E', 'separator=\t', '-E', 'occurrence=f']
        for f in FIELDS:
            cmd += ['-e', f]
        out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    rows = out.rstrip('\n').split('\n')
    if len(rows) != len(FRAMES):
        sys.exit('tshark read %d frames of %d' % (len(rows), len(FRAMES)))
    for (name, data), row in zip(FRAMES, rows):
        values = row.split('\t')
        fields = ['%s=%s' % (f, number(v)) for f, v in zip(FIELDS, values) if v != '']
        print('\t'.join([name, data.hex()] + fields))


main()
