#!/usr/bin/python3
"""Makes a 512 KB boot image for the boot sectors of the module's flash, byte for byte as the
factory programs it (host/board/bootimage.cpp makes the same bytes; a test holds them together).

Layout: the loader body from byte 0; the flash partition table ("PTBL", naming "boot" at flash
offset 0 and "vxworks" in sectors 128 to 254) at 0x70000, a 32 KB boundary; "Born: " and the build
date in the image's last 16 bytes; erased bytes up to the slot trailer in the last 20 bytes
(CRC, length, magic 0x1111F4F4, version, 0; big-endian words).

    tools/mkbootimage.py [--version A.B.C.D] [--date MM/DD/YYYY] [--no-partition-table] OUT.img

Write it to the board with the boot-flash writer (sal_flash_boot of a ".img" file), or convert it
to S-records first: objcopy -I binary -O srec OUT.img OUT.hex.
"""

import argparse
import datetime
import struct
import sys

IMAGE_SIZE = 0x80000
MAGIC = 0x1111F4F4
TABLE_OFFSET = 0x70000
TABLE_SIZE = 272
IMAGE_LENGTH = TABLE_OFFSET + TABLE_SIZE + 16
SECTOR = 0x20000
LOADER_TAG = b"QEL boot loader\0"
LOADER_SEED = 0x2545F491
PARTITIONS = [("boot", 0, IMAGE_SIZE), ("vxworks", 128 * SECTOR, 127 * SECTOR)]


def _crc_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table


CRC_TABLE = _crc_table()


def image_crc(data, crc=0xFFFFFFFF):
    """CRC-32 (reflected 0xEDB88320), no final inversion."""
    for b in data:
        crc = (crc >> 8) ^ CRC_TABLE[(crc ^ b) & 0xFF]
    return crc


def partition_table(entries):
    t = bytearray(TABLE_SIZE)
    t[0:4] = b"PTBL"
    for i, (name, offset, size) in enumerate(entries[:8]):
        e = 16 + 32 * i
        raw = name.encode()[:15]
        t[e:e + len(raw)] = raw
        struct.pack_into(">II", t, e + 16, offset, size)
    x = 0
    for (w,) in struct.iter_unpack(">I", bytes(t)):
        x ^= w
    struct.pack_into(">I", t, 12, x)  # makes the XOR of all 68 words zero
    return bytes(t)


def boot_image(version, date, with_table):
    img = bytearray(b"\xff" * IMAGE_SIZE)
    img[0:len(LOADER_TAG)] = LOADER_TAG
    x = LOADER_SEED
    for i in range(len(LOADER_TAG), IMAGE_LENGTH - 16):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        img[i] = (x >> 16) & 0xFF
    if with_table:
        img[TABLE_OFFSET:TABLE_OFFSET + TABLE_SIZE] = partition_table(PARTITIONS)
    born = ("Born: " + date).encode().ljust(16, b" ")[:16]
    img[IMAGE_LENGTH - 16:IMAGE_LENGTH] = born
    trailer = IMAGE_SIZE - 20
    struct.pack_into(">IIII", img, trailer + 4, IMAGE_LENGTH, MAGIC, version, 0)
    crc = image_crc(img[trailer + 4:trailer + 20])
    crc = image_crc(img[0:IMAGE_LENGTH], crc)
    struct.pack_into(">I", img, trailer, crc)
    return bytes(img)


def parse_version(text):
    parts = text.split(".")
    if len(parts) != 4 or not all(p.isdigit() and int(p) < 256 for p in parts):
        raise argparse.ArgumentTypeError("version must be A.B.C.D with parts 0 to 255")
    a, b, c, d = (int(p) for p in parts)
    return a << 24 | b << 16 | c << 8 | d


def parse_date(text):
    try:
        datetime.datetime.strptime(text, "%m/%d/%Y")
    except ValueError:
        raise argparse.ArgumentTypeError("date must be MM/DD/YYYY")
    return text


def add_version_date(p):
    """The --version and --date options of an image tool."""
    p.add_argument("--version", type=parse_version, default=parse_version("1.0.0.0"),
                   help="image version A.B.C.D (default 1.0.0.0)")
    p.add_argument("--date", type=parse_date,
                   default=datetime.date.today().strftime("%m/%d/%Y"),
                   help="build date MM/DD/YYYY after 'Born: ' (default today)")


def main():
    p = argparse.ArgumentParser(description="Make a 512 KB boot image for the module's flash.")
    p.add_argument("output", help="the image file to write")
    add_version_date(p)
    p.add_argument("--no-partition-table", action="store_true",
                   help="leave the loader bytes where the partition table would be")
    args = p.parse_args()
    data = boot_image(args.version, args.date, not args.no_partition_table)
    with open(args.output, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
