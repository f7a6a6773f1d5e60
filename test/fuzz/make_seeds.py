#!/usr/bin/python3
"""Writes the seeds that are made rather than recorded: XMODEM/YMODEM/MODEM7 streams as a sender
puts them on the line, S-record files, a FAT12 volume made by mkfs.fat and mtools, and the
frames of the receive path."""
import os
import subprocess
import sys
import tempfile
import zlib

import crcmod

HERE = os.path.dirname(os.path.abspath(__file__))
crc16 = crcmod.predefined.mkCrcFun('xmodem')


def write(folder, name, data):
    os.makedirs(os.path.join(HERE, 'seeds', folder), exist_ok=True)
    with open(os.path.join(HERE, 'seeds', folder, name), 'wb') as f:
        f.write(data)


def block(n, data, size=128, crc=True):
    data = data.ljust(size, b'\x1a')
    head = bytes([1 if size == 128 else 2, n & 0xff, 255 - (n & 0xff)])
    tail = crc16(data).to_bytes(2, 'big') if crc else bytes([sum(data) & 0xff])
    return head + data + tail


def xmodem():
    payload = bytes(range(256)) * 2
    eot = b'\x04\x04'
    # The first byte chooses the receive options (see xmodem_fuzz.cpp).
    streams = {
        'xmodem_crc': (1, b''.join(block(i + 1, payload[i * 128:(i + 1) * 128]) for i in range(4)) + eot),
        'xmodem_1k': (6, block(1, payload * 2, 1024) + eot),
        'xmodem_sum': (5, block(1, b'hello world\r\n', crc=False) + eot),
        'ymodem': (0, block(0, b'ONE.BIN\x00300 13000000000 100644\x00') + block(1, payload[:300], 1024) +
                   eot + block(0, b'')),
        'ymodem_g': (4, block(0, b'g.bin\x00200\x00') + block(1, payload[:200]) + b'\x04' + block(0, b'')),
        'modem7': (3, b'\x06' + b'IMAGE   BIN' + b'\x1a' + bytes([(sum(b'IMAGE   BIN') + 0x1a) & 0xff]) +
                   block(1, payload[:128], crc=False) + eot),
        'download': (0x80, block(1, payload[:128]) + block(2, payload * 2, 1024) + eot),
        'download_repeat': (0x81, block(1, payload[:128]) + block(1, payload[:128]) + block(3, payload[:128]) + eot),
    }
    for name, (choice, body) in streams.items():
        write('xmodem', name, bytes([choice]) + body)


def srec_line(kind, addr, addr_len, data):
    count = addr_len + len(data) + 1
    body = addr.to_bytes(addr_len, 'big') + bytes(data)
    total = (count + sum(body)) & 0xff
    return 'S%d%02X%s%02X\n' % (kind, count, body.hex().upper(), (~total) & 0xff)


def srec():
    text = (srec_line(0, 0, 2, b'hdr') + srec_line(1, 0x10, 2, b'\x01\x02\x03') +
            srec_line(2, 0x200, 3, bytes(range(32))) + srec_line(3, 0x400, 4, b'\xaa' * 16) +
            srec_line(5, 3, 2, b'') + srec_line(7, 0x100, 4, b''))
    write('srec', 'records', text.encode())
    write('srec', 'bad_checksum', (srec_line(1, 0, 2, b'ab')[:-3] + '00\n').encode())
    with tempfile.TemporaryDirectory() as d:
        src, out = os.path.join(d, 'in.bin'), os.path.join(d, 'out.srec')
        with open(src, 'wb') as f:
            f.write(bytes(range(256)) * 4)
        subprocess.run(['objcopy', '-I', 'binary', '-O', 'srec', src, out], check=True)
        with open(out, 'rb') as f:
            write('srec', 'objcopy', f.read())


def dosfs():
    with tempfile.TemporaryDirectory() as d:
        vol = os.path.join(d, 'vol12')
        subprocess.run(['mkfs.fat', '-C', '-n', 'QELVOL', '-i', '51454c31', vol, '64'], check=True,
                       stdout=subprocess.DEVNULL)
        a = os.path.join(d, 'a.txt')
        with open(a, 'wb') as f:
            f.write(b'hello\n')
        big = os.path.join(d, 'big.bin')
        with open(big, 'wb') as f:
            f.write(bytes(range(256)) * 20)
        env = dict(os.environ, MTOOLS_SKIP_CHECK='1')
        for args in (['mcopy', '-i', vol, a, '::/A.TXT'],
                     ['mcopy', '-i', vol, big, '::/a rather long file name.bin'],
                     ['mmd', '-i', vol, '::/subdir'],
                     ['mcopy', '-i', vol, a, '::/subdir/Inner Name.txt']):
            subprocess.run(args, check=True, env=env)
        with open(vol, 'rb') as f:
            write('dosfs', 'vol12', f.read())


def ptbl_table(entries, swapped=False):
    t = bytearray(272)
    t[0:4] = b'PTBL'
    for i, (name, offset, size) in enumerate(entries):
        e = 16 + 32 * i
        t[e:e + len(name)] = name.encode()
        t[e + 16:e + 20] = offset.to_bytes(4, 'big')
        t[e + 20:e + 24] = size.to_bytes(4, 'big')
    x = 0
    for i in range(0, 272, 4):
        x ^= int.from_bytes(t[i:i + 4], 'big')
    t[12:16] = x.to_bytes(4, 'big')
    if swapped:
        for i in range(0, 272, 4):
            t[i:i + 4] = t[i:i + 4][::-1]
    return bytes(t)


def ptbl():
    factory = [('boot', 0, 0x80000), ('vxworks', 128 * 0x20000, 127 * 0x20000)]
    write('ptbl', 'factory', ptbl_table(factory))
    write('ptbl', 'swapped', ptbl_table(factory, swapped=True))

    # The target keeps the XOR word of a table that moves the region only when the table's CRC
    # (_shr_crc32 from 0: the reflected CRC-32 register, its bytes swapped) ends in four zero
    # bits: the partition's size makes it so.
    def crc(data):
        return int.from_bytes(((~zlib.crc32(data, 0xFFFFFFFF)) & 0xFFFFFFFF).to_bytes(4, 'little'),
                              'big')
    low = next(t for t in (ptbl_table([('boot', 0, 0x100000), ('dosfs', 0, 0x400000 + k * 0x20000)])
                           for k in range(64)) if crc(t) & 15 == 0)
    write('ptbl', 'boot_and_fs_low', low)


def config_record(users):
    r = bytearray(1396)
    r[0:4] = (0xAABBCCDE).to_bytes(4, 'big')
    for i, (level, name, password) in enumerate(users):
        u = 996 + 40 * i
        r[u:u + 4] = (1).to_bytes(4, 'big')
        r[u + 4:u + 8] = level.to_bytes(4, 'big')
        r[u + 8:u + 8 + len(name)] = name.encode()
        r[u + 24:u + 24 + len(password)] = password.encode()
    return bytes(r)


def config():
    record = config_record([(1, 'admin', 'admin'), (2, 'guest', ''), (3, 'bob', 'pw')])
    area = bytearray(17256)
    area[0:4] = (0xAABBCCDD).to_bytes(4, 'big')
    area[4:8] = (2).to_bytes(4, 'big')
    for i, text in enumerate([b'System started', b'User "admin" logged in']):
        area[8 + 4 + 152 * i:8 + 4 + 152 * i + len(text)] = text
    area[8 + 152 * 100:8 + 152 * 100 + 12] = b'Task tShell0'
    write('config', 'record_and_dump', record + record + bytes(area))
    write('config', 'record_only', record)


def image_file(magic, body, version=0x01020304):
    rest = (len(body)).to_bytes(4, 'big') + magic.to_bytes(4, 'big') + version.to_bytes(4, 'big') + \
        bytes(4) + body
    crc = zlib.crc32(rest) ^ 0xFFFFFFFF
    return crc.to_bytes(4, 'big') + rest


def image():
    body = bytes((i * 7) & 0xff for i in range(3000)) + b'Born: 06/01/2024'

    # The target keeps a right CRC only when it ends in eight zero bits: the version makes it so.
    def written(magic, body):
        return next(f for f in (image_file(magic, body, v) for v in range(0x01020304, 0x01030000))
                    if f[3] == 0)
    # The first byte: slot, fit the header, trailer only (see image_fuzz.cpp).
    write('image', 'slot1', bytes([1]) + written(0xAABBCCDD, body))
    write('image', 'boot', bytes([0]) + written(0x1111F4F4, body))
    write('image', 'slot2_fitted', bytes([2 | 4]) + written(0xAABBCCDD, body[:500]))
    write('image', 'trailer_long', bytes([1 | 8]) + image_file(0xAABBCCDD, b'')[:4] +
          (0x7FFFFFFF).to_bytes(4, 'big') + (0xAABBCCDD).to_bytes(4, 'big') + bytes(8))


def vpd():
    mfg = bytearray(b'\xff' * 1024)
    mfg[0:4] = bytes([0x03, 0xFE, 262 >> 8, 262 & 0xff])
    mfg[111:117] = bytes([0x00, 0x11, 0x22, 0x33, 0x44, 0x55])
    switch = bytearray(1024)
    mm = bytearray(1024)
    for k, (bay, t, subtype) in ((0, (1, 0, 2)), (2, (3, 1, 2)), (27, (4, 1, 32))):
        at = 2328 - 2048 + 26 * k
        mm[at], mm[at + 8], mm[at + 9] = bay, t, subtype
    for name, index in (('bay_record_2', 2), ('bay_record_last', 27), ('bay_index_past', 28)):
        mm[2311 - 2048] = index
        write('vpd', name, bytes(mfg) + bytes(switch) + bytes(mm))


def shell_words():
    lines = {
        'quotes': b"echo 'a b' \"d $x\" $x ${x}y \\  \\; $? $?x; second",
        'refs': b"echo $self $semi @q $?feature_led_proc $?nothing ${",
        'pbmp': b'all,~cpu,ge0-3,1,25,27,ge:2,fe0-fe46:2',
        'ip6': b'1:2:3:4:5:6:7:8',
        'keys': b'Int=rand(3,9) Hex Bool=of String=abc IP=10.0.0.1 Choice=? PortMode=1000full,100 '
                b'Port=any MAC=0x1 PBM=ge2 MP=2.4 IP6=1:2:3:4:5:6:7:8 extra',
        'errors': b"echo 'open\\",
    }
    for name, line in lines.items():
        write('shell_words', name, line)


def shell_control():
    # A byte 160 + k stands for the k-th word of the target's list; other text is its raw bytes.
    words = ['if ', 'for ', 'loop ', 'case ', 'expr ', 'echo ', 'noecho ', 'else ', 'i=', 'j=',
             '$i', '$j', '&&', '||', ' * ', '$?', "'", '"', '; ', 'j']
    raw = set('0123456789 +-*/%&|^<>=()~!,;\'"\\${}?')

    def line(*parts):
        out = b''
        for part in parts:
            if part in words:
                out += bytes([160 + words.index(part)])
            else:
                assert set(part) <= raw, part
                out += part.encode()
        return out

    lines = {
        'precedence': line('expr ', '1|1^1;', 'expr ', '3^1&2;', 'expr ', '1&2==2;', 'expr ',
                           '~0+2*(3-1)<<1>>1%7/2!=0'),
        'wide': line('expr ', '99999999999999999999+1;', 'expr ', '1+4294967296'),
        'for': line('for ', 'i=', '0,3 ', "'", 'echo ', '$i', "' ", "'", 'expr ', '$i', "-1'"),
        'for_format': line('for ', 'j=', '9,0,-3,%05', 'if ', "'", 'noecho ', '$j', "'"),
        'loop_forever': line('loop ', "* '", 'noecho ', "1'"),
        'loop_nested': line('loop ', "9 '", 'loop ', '99 \\"', 'expr ', '$?', '+1\\"', "'"),
        'if': line('if ', "1 '", 'echo ', "1' ", 'else ', "'", 'echo ', "2' ", '&&', " 0 '",
                   'echo ', "3'"),
        'case': line('expr ', '5; ', 'case ', "$? 4 '", 'echo ', "4' 5 '", 'echo ', "5' * '",
                     'echo ', "6'"),
        'counts': line('loop ', '4294967297 ', 'noecho ', '; ', 'loop ', '-1 ', 'noecho ', '; ',
                       'for ', 'i=', "0,99999999999 '1'"),
    }
    for name, text in lines.items():
        write('shell_control', name, text)


def snmp():
    """SNMP requests as net-snmp's tools send them: v1 and v2c get, get-next, get-bulk, a set."""
    def tlv(tag, body):
        n = len(body)
        head = bytes([n]) if n < 128 else bytes([0x81, n]) if n < 256 else bytes([0x82, n >> 8, n & 255])
        return bytes([tag]) + head + body

    def integer(v):
        return tlv(0x02, v.to_bytes(max(1, (v.bit_length() + 8) // 8), 'big', signed=True))

    def oid(text):
        parts = [int(x) for x in text.split('.')]
        body = bytearray([40 * parts[0] + parts[1]])
        for p in parts[2:]:
            chunk = [p & 0x7F]
            p >>= 7
            while p:
                chunk.append(0x80 | (p & 0x7F))
                p >>= 7
            body += bytes(reversed(chunk))
        return tlv(0x06, bytes(body))

    def message(version, community, pdu, names, a=0, b=0, value=b'\x05\x00'):
        vbs = b''.join(tlv(0x30, oid(n) + value) for n in names)
        body = integer(4711) + integer(a) + integer(b) + tlv(0x30, vbs)
        return tlv(0x30, integer(version) + tlv(0x04, community) + tlv(pdu, body))

    write('snmp', 'v1_get_sysdescr', message(0, b'public', 0xA0, ['1.3.6.1.2.1.1.1.0']))
    write('snmp', 'v2c_getnext_system', message(1, b'public', 0xA1, ['1.3.6.1.2.1.1']))
    write('snmp', 'v2c_getbulk', message(1, b'public', 0xA5, ['1.3.6.1.2.1.1', '1.3.6.1.4.1'], 1, 8))
    write('snmp', 'v1_set_syscontact',
          message(0, b'private', 0xA3, ['1.3.6.1.2.1.1.4.0'], value=tlv(0x04, b'ops')))
    write('snmp', 'v2c_get_bad_community', message(1, b'nobody', 0xA0, ['1.3.6.1.2.1.1.3.0']))


def rx():
    """Frames for the receive path: a port byte, then per frame its kind, length and bytes (see
    rx_fuzz.cpp). The last byte of a source address chooses the callouts' answers."""
    def mac(text):
        return bytes(int(x, 16) for x in text.split(':'))

    def eth(src_last, ethertype, payload, tags=()):
        head = mac('ff:ff:ff:ff:ff:ff' if ethertype == 0x0806 else '02:00:00:00:00:01')
        head += mac('02:00:00:00:00:00')[:5] + bytes([src_last])
        for tpid, tci in tags:
            head += tpid.to_bytes(2, 'big') + tci.to_bytes(2, 'big')
        return head + ethertype.to_bytes(2, 'big') + payload

    def checksum(header):
        s = sum(int.from_bytes(header[i:i + 2], 'big') for i in range(0, len(header), 2))
        while s >> 16:
            s = (s & 0xffff) + (s >> 16)
        return (~s & 0xffff).to_bytes(2, 'big')

    def ipv4_udp(payload):
        udp = (1024).to_bytes(2, 'big') + (2048).to_bytes(2, 'big') + \
            (8 + len(payload)).to_bytes(2, 'big') + bytes(2) + payload
        ip = bytearray(bytes([0x45, 0]) + (20 + len(udp)).to_bytes(2, 'big') + bytes(4) +
                       bytes([64, 17]) + bytes(2) + bytes([10, 0, 0, 5, 10, 0, 0, 1]))
        ip[10:12] = checksum(bytes(ip))
        return bytes(ip) + udp

    arp = (1).to_bytes(2, 'big') + (0x0800).to_bytes(2, 'big') + bytes([6, 4, 0, 1]) + \
        mac('02:00:00:00:00:05') + bytes([10, 0, 0, 5]) + bytes(6) + bytes([10, 0, 0, 1])

    def frame(body, kind=0):
        return bytes([kind]) + len(body).to_bytes(2, 'big') + body

    def prio(p, vid=1):
        return [(0x8100, p << 13 | vid)]

    udp = ipv4_udp(b'qel')
    seeds = {
        'arp': (5, [frame(eth(0x00, 0x0806, arp))]),
        'ipv4_udp': (5, [frame(eth(0x01, 0x0800, udp))]),
        # Each channel once, with each of the callouts' answers.
        'tagged': (7, [frame(eth(a, 0x0800, udp, prio(p, vid)))
                       for a, p, vid in ((0x02, 2, 1), (0x03, 5, 5), (0x08, 7, 4095), (0x0c, 0, 4095),
                                         (0x0e, 6, 1))]),
        'qinq': (9, [frame(eth(0x00, 0x0800, udp, [(0x9100, 5), (0x8100, 7)])),
                     frame(eth(0x01, 0x0800, udp, [(0x9100, 5)]))]),
        'too_short': (3, [frame(eth(0x00, 0x0800, udp)[:40], 6), frame(eth(0x00, 0x0800, udp), 5)]),
        # Longer than a receive buffer on each channel, and about the MAC's largest frame.
        'too_long': (12, [frame(eth(0x00, 0x0800, ipv4_udp(bytes(1100)), prio(p))) for p in (1, 4, 6)] +
                     [frame(eth(0x00, 0x0800, udp), 7 | 4 << 3), frame(eth(0x00, 0x0800, udp), 7 | 12 << 3)]),
        # Queue 5 holds two packets.
        'queue_full': (20, [frame(eth(0x01, 0x0800, udp, prio(5))) for _ in range(8)]),
    }
    for name, (port, frames) in seeds.items():
        write('rx', name, bytes([port - 1]) + b''.join(frames))


if __name__ == '__main__':
    rx()
    shell_words()
    shell_control()
    snmp()
    vpd()
    image()
    config()
    ptbl()
    xmodem()
    srec()
    dosfs()
    sys.exit(0)
