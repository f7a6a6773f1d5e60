#!/usr/bin/python3
"""Makes an image file for one of the flash image slots: the 20-byte header (CRC, image length,
magic, version, 0; big-endian words), then the image. The image's last 16 bytes carry "Born: "
and the build date. The CRC is zlib's CRC-32 of the file from byte 4 on, XOR 0xFFFFFFFF (the
reflected CRC-32 from 0xFFFFFFFF without its final inversion).

    tools/mkslotimage.py [--slot boot|1|2|loader] [--size BYTES | --body FILE]
                         [--version A.B.C.D] [--date MM/DD/YYYY] [--seed N] OUT.img

Without --body the image is --size bytes (default 65536, at least 16) of a seeded pattern
followed by the build information; with --body the file's bytes are the image and the build
information is appended. The slot sets the magic: 0x1111F4F4 for "boot", 0xAABBCCDD otherwise.
"""

import argparse
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mkbootimage import add_version_date  # noqa: E402

MAGICS = {"boot": 0x1111F4F4, "1": 0xAABBCCDD, "2": 0xAABBCCDD, "loader": 0xAABBCCDD}
BUILD_INFO = 16


def pattern(size, seed):
    out = bytearray(size)
    x = seed & 0xFFFFFFFF
    for i in range(size):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = (x >> 16) & 0xFF
    return bytes(out)


def slot_image(body, magic, version, date):
    born = ("Born: " + date).encode().ljust(BUILD_INFO, b" ")[:BUILD_INFO]
    image = body + born
    rest = struct.pack(">IIII", len(image), magic, version, 0) + image
    crc = zlib.crc32(rest) ^ 0xFFFFFFFF
    return struct.pack(">I", crc) + rest


def main():
    p = argparse.ArgumentParser(description="Make an image file for a flash image slot.")
    p.add_argument("output", help="the image file to write")
    p.add_argument("--slot", choices=sorted(MAGICS), default="1", help="the slot (default 1)")
    p.add_argument("--size", type=int, default=65536,
                   help="image bytes, build information included (default 65536)")
    p.add_argument("--body", help="a file whose bytes are the image (before the build information)")
    add_version_date(p)
    p.add_argument("--seed", type=int, default=1, help="seed of the pattern (default 1)")
    args = p.parse_args()
    if args.body is not None:
        with open(args.body, "rb") as f:
            body = f.read()
    else:
        if args.size < BUILD_INFO:
            p.error("--size must be at least 16")
        body = pattern(args.size - BUILD_INFO, args.seed)
    data = slot_image(body, MAGICS[args.slot], args.version, args.date)
    with open(args.output, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
