#!/usr/bin/python3
# An XMODEM-1K sender with CRC on a noisy line, on standard input and output:
#   noisy_sender.py SEED DATAFILE
# Each frame it writes may, by a generator seeded with SEED, carry one damaged byte: a byte
# changed, dropped or sent twice (never more than one per frame). It resends on NAK, or after a
# silence far longer than the receiver's own time-outs (the receiver answers every frame, and an
# emulated receiver on a busy host answers late), and stops at a CAN.
import os
import random
import select
import sys
import tty

STX, EOT, ACK, NAK, CAN, SUB = 2, 4, 6, 0x15, 0x18, 0x1A


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def get(timeout):
    r, _, _ = select.select([0], [], [], timeout)
    if not r:
        return None
    b = os.read(0, 1)
    return b[0] if b else None


def noisy(frame, rng):
    kind = rng.choice(['clean', 'clean', 'change', 'drop', 'twice'])
    if kind == 'clean':
        return frame
    i = rng.randrange(len(frame))
    if kind == 'change':
        return frame[:i] + bytes([frame[i] ^ rng.randrange(1, 256)]) + frame[i + 1:]
    if kind == 'drop':
        return frame[:i] + frame[i + 1:]
    return frame[:i + 1] + frame[i:]


tty.setraw(0)
rng = random.Random(int(sys.argv[1]))
with open(sys.argv[2], 'rb') as f:
    data = f.read()
while get(30) != ord('C'):
    pass
block = 1
for i in range(0, len(data), 1024):
    part = data[i:i + 1024].ljust(1024, bytes([SUB]))
    crc = crc16(part)
    frame = bytes([STX, block & 0xFF, 255 - (block & 0xFF)]) + part + bytes([crc >> 8, crc & 0xFF])
    for attempt in range(30):
        os.write(1, noisy(frame, rng))
        reply = get(30)
        if reply == ACK:
            break
        if reply == CAN:
            sys.exit(1)
    else:
        sys.exit(1)
    block += 1
for attempt in range(10):
    os.write(1, bytes([EOT]))
    if get(30) == ACK:
        break
