#!/usr/bin/python3
"""Writes programs for the CPLD programming player: the byte-code stream of JTAG operations the
firmware plays through the CPLD's JTAG register.

Each program has the version "____12.1" (no leading 'e'), is marked compressed (0xF1; every data
block uses method 0x00, bytes as they are), begins with a comment, sets vendor 1 and the end states
Pause-DR (after DR shifts) and Pause-IR (after IR shifts), is padded to its size with a header
block (opcode 0x64: skipped without a word on the console) and ends with 0x7F on its last byte.
Bits go out least significant bit of a value first, packed most significant bit of each byte first.

The device's rows and codes are those of the board model (host/board/pld.cpp): the programming
programs check the IDCODE, check the USERCODE (a match ends the program as a success), enable,
erase and poll the status register (100 ms waits, up to 1,200), program each row and poll (1 ms
waits, up to 10), verify every row, write the USERCODE and disable.

  mkvme.py --cpp OUT.cpp          the four programs the image embeds, as C++ arrays
  mkvme.py --program NAME OUT     one of them (17e-id, 5e-id, 17e, 5e) as a binary file
"""

import argparse
import sys

IDLE, IRPAUSE, DRPAUSE = 1, 2, 3

BYPASS, IDCODE, USERCODE, ENABLE, ERASE = 0xFF, 0x16, 0x17, 0x15, 0x03
PROGRAM_ROW, VERIFY_ROW, PROGRAM_USERCODE, DISABLE, STATUS = 0x67, 0x6A, 0x1A, 0x1E, 0x4A
USERCODE_TAG = 0x51454C00

DEVICES = {
    # name: IDCODE, rows, bits per row, factory version << 4 | release, seed, program size
    "17e": dict(idcode=0x1017E043, rows=1380, bits=2188, vr=0x81, seed=0x17E17E17, size=823161),
    "5e": dict(idcode=0x1005E043, rows=1120, bits=1096, vr=0x91, seed=0x5E5E5E5E, size=360285),
}
ID_SIZE = 161


def factory_byte(dev, row, i):
    """Byte i of a row, as the board model's factory array holds it."""
    d = DEVICES[dev]
    x = (row * 2654435761 + i * 40503 + d["seed"]) & 0xFFFFFFFF
    x ^= x >> 15
    x = (x * 0x2C1B3C6D) & 0xFFFFFFFF
    b = (x >> 12) & 0xFF
    nbytes = (d["bits"] + 7) // 8
    if i == nbytes - 1 and d["bits"] % 8:
        b &= (0xFF << (8 - d["bits"] % 8)) & 0xFF
    return b


def row_bytes(dev, row):
    n = (DEVICES[dev]["bits"] + 7) // 8
    return bytes(factory_byte(dev, row, i) for i in range(n))


def number(n):
    """7 bits a byte, least significant group first, bit 7 set on every byte but the last."""
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def value_bits(value, nbits):
    """A value's bits in shift order: bit 0 first, packed most significant bit first."""
    out = bytearray((nbits + 7) // 8)
    for j in range(nbits):
        if value >> j & 1:
            out[j // 8] |= 0x80 >> (j % 8)
    return bytes(out)


class Program:
    def __init__(self, comment):
        self.b = bytearray(b"____12.1")
        self.b.append(0xF1)
        text = comment.encode("ascii")
        self.b += bytes([0x63]) + number(len(text)) + text
        self.b += bytes([0x56, 0x01, 0x02, DRPAUSE, 0x03, IRPAUSE])

    @staticmethod
    def block(kind, data):
        return bytes([kind, 0x00]) + data

    def shift(self, opcode, nbits, tdi=None, tdo=None, mask=None):
        out = bytes([opcode]) + number(nbits)
        if tdi is not None:
            out += self.block(0x13, tdi)
        if tdo is not None:
            out += self.block(0x14, tdo)
        if mask is not None:
            out += self.block(0x15, mask)
        return out + bytes([0x70])

    def ir(self, code, idle=False):
        self.b += self.shift(0x11, 8, tdi=value_bits(code, 8))
        if idle:
            self.state(IDLE)  # through Update-IR: the instruction acts now

    def dr(self, nbits, **blocks):
        self.b += self.shift(0x12, nbits, **blocks)

    def state(self, s):
        self.b += bytes([0x10, s])

    def poll(self, count, wait):
        body = bytes([0x10, IDLE, 0x1B]) + number(3) + bytes([0x1A]) + number(wait)
        body += self.shift(0x12, 1, tdo=b"\x80", mask=b"\x80") + bytes([0x59])
        self.b += bytes([0x66]) + number(count) + number(len(body)) + body

    def finish(self, size):
        rest = size - len(self.b) - 1  # the final 0x7F
        for width in (1, 2, 3):
            n = rest - 1 - width
            if n >= 0 and len(number(n)) == width:
                self.b += bytes([0x64]) + number(n) + bytes(n)
                break
        else:
            raise SystemExit("mkvme: %d bytes left cannot be padded" % rest)
        self.b.append(0x7F)
        assert len(self.b) == size, (len(self.b), size)
        return bytes(self.b)


def id_program(dev):
    d = DEVICES[dev]
    p = Program("QEL PLD %s identification" % dev.upper())
    p.ir(IDCODE)
    p.dr(32, tdo=value_bits(d["idcode"], 32), mask=b"\xff" * 4)
    return p.finish(ID_SIZE)


def full_program(dev):
    d = DEVICES[dev]
    code = USERCODE_TAG | d["vr"]
    p = Program("QEL PLD %s %d.%d" % (dev.upper(), d["vr"] >> 4, d["vr"] & 15))
    p.ir(IDCODE)
    p.dr(32, tdo=value_bits(d["idcode"], 32), mask=b"\xff" * 4)
    p.b.append(0x61)  # USERCODE verification: a match ends the program as a success
    p.ir(USERCODE)
    p.dr(32, tdo=value_bits(code, 32), mask=b"\xff" * 4)
    p.ir(ENABLE, idle=True)
    p.ir(ERASE, idle=True)
    p.ir(STATUS)
    p.poll(1200, 0x8064)
    rows = [row_bytes(dev, r) for r in range(d["rows"])]
    for r in rows:
        p.ir(PROGRAM_ROW)
        p.dr(d["bits"], tdi=r)
        p.ir(STATUS)
        p.poll(10, 0x8001)
    p.ir(ENABLE, idle=True)
    p.ir(VERIFY_ROW)
    for r in rows:
        p.state(IDLE)  # through Update-DR: the next row
        p.dr(d["bits"], tdo=r)
    p.ir(PROGRAM_USERCODE)
    p.dr(32, tdi=value_bits(code, 32))
    p.state(IDLE)
    p.ir(DISABLE, idle=True)
    return p.finish(d["size"])


PROGRAMS = {
    "17e-id": ("vme_17e_id_data", lambda: id_program("17e")),
    "5e-id": ("vme_5e_id_data", lambda: id_program("5e")),
    "17e": ("vme_17e_data", lambda: full_program("17e")),
    "5e": ("vme_5e_data", lambda: full_program("5e")),
}


def write_cpp(path):
    lines = ["// Generated by tools/mkvme.py: the CPLD programs the image plays.",
             '#include "diag/board/vme.h"', ""]
    for name, make in PROGRAMS.values():
        data = make()
        lines.append("extern const uint8_t %s[] =" % name)
        for at in range(0, len(data), 32):
            chunk = data[at:at + 32]
            lines.append('    "' + "".join("\\%03o" % c for c in chunk) + '"')
        lines[-1] += ";"
        lines.append("static_assert(sizeof(%s) == %d + 1);" % (name, len(data)))
        lines.append("")
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cpp")
    ap.add_argument("--program", nargs=2, metavar=("NAME", "OUT"))
    a = ap.parse_args()
    if a.cpp:
        write_cpp(a.cpp)
    if a.program:
        name, out = a.program
        if name not in PROGRAMS:
            sys.exit("mkvme: programs: " + ", ".join(PROGRAMS))
        with open(out, "wb") as f:
            f.write(PROGRAMS[name][1]())
    if not a.cpp and not a.program:
        ap.error("nothing to write")


if __name__ == "__main__":
    main()
