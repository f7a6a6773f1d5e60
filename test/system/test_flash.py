#!/usr/bin/python3
"""The boot flash of a new board: its file in the board folder with the factory contents, the
flash file system found at start-up on the console, and the bench's "flash" command."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import Control, QelsimTest, wait_for_task  # noqa: E402

FLASH_SIZE = 32 * 1024 * 1024
SECTOR = 0x20000


class Flash(QelsimTest):
    def boot(self):
        self.start()
        console = self.console()
        return self.read_match(console, rb"Made on [^\r\n]*\r\n").decode(errors="replace")

    def test_new_board_and_its_file_system(self):
        seen = self.boot()
        self.assertIn("Found flash vxworks filesystem partition at offset 0x00070000  Partiion size"
                      " : 0x00fe0000 Partition offset : 0x01000000\r\n", seen)
        self.assertIn("FileSystem size 16256 KB\r\n", seen)
        path = os.path.join(self.board, "flash.bin")
        self.assertEqual(os.path.getsize(path), FLASH_SIZE)
        with open(path, "rb") as f:
            flash = f.read()
        self.assertEqual(flash[:16], b"QEL boot loader\0")
        length, magic = struct.unpack(">II", flash[0x80000 - 16:0x80000 - 8])
        self.assertEqual(magic, 0x1111F4F4)
        self.assertEqual(flash[length - 16:length - 10], b"Born: ")
        self.assertEqual(flash[0x90000], 0)  # empty boot line: the default is in force
        self.assertEqual(flash[0x90400:0x90406], bytes([0x02, 0x00, 0x51, 0x45, 0x4C, 0x01]))
        # The first start made the volume in sectors 128 to 254: a boot sector at 128.
        self.assertEqual(flash[128 * SECTOR + 510:128 * SECTOR + 512], b"\x55\xaa")
        self.assertEqual(flash[255 * SECTOR:], b"\xff" * SECTOR)

    def test_flash_bench_command(self):
        self.start()
        wait_for_task(self.ctl, "qelCLI")
        ctl = Control(self.ctl)
        status = ctl.ask("flash")
        self.assertIn("power on", status)
        self.assertIn("ids 0x0001 0x227e 0x2221 0x2201", status)
        self.assertIn("cut off", status)
        self.assertEqual(ctl.ask("flash fault erase hang 3"), ["erase hang 3"])
        self.assertEqual(ctl.ask("flash fault program fail"), ["program fail all"])
        self.assertEqual(ctl.ask("flash cut 10"), ["cut after 10"])
        status = ctl.ask("flash status")
        self.assertIn("fault erase hang 3", status)
        self.assertIn("fault program fail all", status)
        self.assertIn("cut after 10", status)
        self.assertEqual(ctl.ask("flash fault clear"), ["faults cleared"])
        self.assertEqual(ctl.ask("flash cut off"), ["cut off"])
        self.assertTrue(ctl.ask("flash cut 0")[0].startswith("error: usage: flash"))
        self.assertTrue(any(line.startswith("flash ") for line in ctl.ask("help")))
        ctl.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
