#!/usr/bin/python3
"""Reference CRCs from independent implementations, for the CRC tests.

Reads lines "KIND START HEXDATA" from the file named on the command line and prints one
hexadecimal result per line: KIND zlib32 is zlib's crc32 continued from START, KIND crc16 is
crcmod's reflected CRC-16 (polynomial 0x18005, no final XOR) started from START.
"""
import sys
import zlib

import crcmod


def main():
    crc16_by_start = {}
    with open(sys.argv[1]) as f:
        for line in f:
            kind, start, data = (line.split() + [""])[:3]
            start = int(start, 16)
            data = bytes.fromhex(data)
            if kind == "zlib32":
                print("%08x" % zlib.crc32(data, start))
            elif kind == "crc16":
                fn = crc16_by_start.get(start)
                if fn is None:
                    fn = crcmod.mkCrcFun(0x18005, initCrc=start, rev=True, xorOut=0)
                    crc16_by_start[start] = fn
                print("%04x" % fn(data))
            else:
                sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
