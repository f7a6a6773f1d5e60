#!/usr/bin/python3
"""Reference CRCs from independent implementations, for the CRC tests.

Reads lines "KIND START HEXDATA" from the file named on the command line and prints one
hexadecimal result per line: KIND zlib32 is zlib's crc32 continued from START, KIND crc16 is
crcmod's reflected CRC-16 (polynomial 0x18005, no final XOR) started from START, KIND xmodem16
is crcmod's unreflected CRC-16 of polynomial 0x11021 (XMODEM when START is 0) started from START.
"""
import sys
import zlib

import crcmod


# crcmod parameters (polynomial, reflected) of the CRC-16 kinds.
CRC16_KINDS = {"crc16": (0x18005, True), "xmodem16": (0x11021, False)}


def main():
    crc16_fns = {}
    with open(sys.argv[1]) as f:
        for line in f:
            kind, start, data = (line.split() + [""])[:3]
            start = int(start, 16)
            data = bytes.fromhex(data)
            if kind == "zlib32":
                print("%08x" % zlib.crc32(data, start))
            elif kind in CRC16_KINDS:
                fn = crc16_fns.get((kind, start))
                if fn is None:
                    poly, rev = CRC16_KINDS[kind]
                    fn = crcmod.mkCrcFun(poly, initCrc=start, rev=rev, xorOut=0)
                    crc16_fns[(kind, start)] = fn
                print("%04x" % fn(data))
            else:
                sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
