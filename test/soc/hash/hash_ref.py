#!/usr/bin/python3
"""Reference hash CRCs for the table-hashing tests.

Reads one hexadecimal data string per line from the file named on the command line and prints,
per line, the chip's hash CRC-32 (zlib's CRC-32 from 0xFFFFFFFF without its final XOR, bits
reversed) and its hash CRC-16 (crcmod's reflected CRC-16 of polynomial 0x18005, bits reversed),
both in hexadecimal.
"""
import sys
import zlib

import crcmod


def bitrev(value, width):
    return int(format(value, "0%db" % width)[::-1], 2)


def main():
    crc16 = crcmod.mkCrcFun(0x18005, initCrc=0, rev=True, xorOut=0)
    with open(sys.argv[1]) as f:
        for line in f:
            data = bytes.fromhex(line.strip())
            c32 = bitrev(zlib.crc32(data, 0xFFFFFFFF) ^ 0xFFFFFFFF, 32)
            c16 = bitrev(crc16(data), 16)
            print("%08x %04x" % (c32, c16))


main()
