#!/usr/bin/python3
"""The chip's hash CRC-32 of each key given in hexadecimal, computed by crcmod: polynomial
0x04C11DB7, start 0, no final XOR, bytes taken low bit first and the register not reflected (the
bit reversal of crcmod's reflected result). One hexadecimal result a line."""
import sys

import crcmod

crc = crcmod.mkCrcFun(0x104C11DB7, initCrc=0, rev=True, xorOut=0)


def bitrev32(v):
    return int(f'{v:032b}'[::-1], 2)


for key in sys.argv[1:]:
    print(f'{bitrev32(crc(bytes.fromhex(key))):08x}')
