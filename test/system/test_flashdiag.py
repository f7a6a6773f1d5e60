#!/usr/bin/python3
"""The diagnostics flash commands on a new board's console: the chip as "flinfo" names it, a dump
of the factory boot image, and a byte written with "flbyte" that lands in the board's flash file."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import QelsimTest  # noqa: E402
from test_console import Console  # noqa: E402

SECTOR = 0x20000
TITLE = "Manufacturing EEPROM"


class FlashCommands(QelsimTest):
    def test_info_dump_and_byte(self):
        self.start()
        con = Console(self, self.console())
        con.login()
        con.prompt()
        shown = con.command("eeprom/flinfo", TITLE)
        self.assertEqual(shown, "SPA29GL128P : \n"
                                "            base = 0xbc000000\n"
                                "            size = 0x01000000\n"
                                "         sectors = 0x00000080\n"
                                "     sector_size = 0x00020000\n")
        # The factory boot image starts with its loader tag.
        shown = con.command("fldump bc000000 10", TITLE)
        self.assertIn("0xbc000000 51 45 4c 20 62 6f 6f 74 20 6c 6f 61 64 65 72 00 QEL boot loader.",
                      shown)
        shown = con.command("flbyte %x 5a" % (100 * SECTOR + 7), TITLE)
        self.assertIn("0x00c80007 5a", shown)
        with open(os.path.join(self.board, "flash.bin"), "rb") as f:
            f.seek(100 * SECTOR)
            self.assertEqual(f.read(9), b"\xff" * 7 + b"\x5a\xff")
        # Out of range: the absolute range in the message, and the command fails.
        shown = con.command("fldump ffffff 2", TITLE)
        self.assertIn("Invalid flash addr range 0xbcffffff to 0xbd000000\nError reading flash\n",
                      shown)


if __name__ == "__main__":
    unittest.main()
