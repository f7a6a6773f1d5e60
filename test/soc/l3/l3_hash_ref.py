#!/usr/bin/python3
"""Reference L3X buckets for the L3 hashing tests, from crcmod.

Reads lines "HEXKEY WIDTH" (the bytes hashed, the bucket width in bits) from the file named on
the command line and prints per line the six buckets of the L3X hash modes 0 to 5 in hexadecimal:
CRC-16 upper bits, CRC-16 lower bits, the key's low 24 bits, zero, CRC-32 upper bits, CRC-32
lower bits, each masked to the width. Both CRCs start at 0 with no final XOR and take each byte
low bit first (crcmod's reflected form); the chip's register is the unreflected one, so the
results are bit-reversed.

A line "arc HEXKEY" prints instead the CRC-16/ARC of the bytes (crcmod's predefined "crc-16"),
the hash of the route index's keys.
"""
import sys

import crcmod
import crcmod.predefined


def bitrev(value, width):
    return int(format(value, "0%db" % width)[::-1], 2)


def main():
    crc16 = crcmod.mkCrcFun(0x18005, initCrc=0, rev=True, xorOut=0)
    crc32 = crcmod.mkCrcFun(0x104C11DB7, initCrc=0, rev=True, xorOut=0)
    arc = crcmod.predefined.mkCrcFun("crc-16")
    with open(sys.argv[1]) as f:
        for line in f:
            hexkey, width = line.split()
            if hexkey == "arc":
                print("%x" % arc(bytes.fromhex(width)))
                continue
            data = bytes.fromhex(hexkey)
            width = int(width)
            mask = (1 << width) - 1
            c16 = bitrev(crc16(data), 16)
            c32 = bitrev(crc32(data), 32)
            modes = [c16 >> (16 - width), c16, data[0] | data[1] << 8 | data[2] << 16, 0,
                     c32 >> (32 - width), c32]
            print(" ".join("%x" % (m & mask) for m in modes))


main()
