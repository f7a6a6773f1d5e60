#!/usr/bin/python3
"""The chip shell's board-device commands as an operator sees them: the qelsim board detected as
the DIR56218 board with only its sensors, bench parts fitted before the firmware starts (the
"i2c-bench" setting) and while it runs (the control channel), and BSAFE on the security module."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import Control  # noqa: E402
from test_chip_shell import ChipShell  # noqa: E402


class BoardDevices(ChipShell):
    """The chip shell's session helpers; only the tests defined here run (load_tests)."""

    def ask(self, line):
        ctl = Control(self.ctl)
        try:
            return ctl.ask(line)
        finally:
            ctl.close()

    def test_the_qelsim_board_alone(self):
        con = self.shell()
        self.assertEqual(self.line(con, "bb board"),
                         "Baseboard: DID evurad DIR56218k48 Platform (type 17)\n")
        self.assertEqual(self.line(con, "bb clock"),
                         "Baseboard clock configuration function not supported.\n"
                         "use clocks or xclocks command instead.\n")
        self.assertEqual(self.line(con, "clocks"),
                         "CLOCKS: cannot open I2C device pll0: Entry not found\n")
        self.assertEqual(self.line(con, "xpoe ver"),
                         "XPoe: cannot open I2C device poe0: Entry not found\n")
        shown = self.line(con, "temp")
        for sensor in ("temp0", "temp1", "temp2", "temp3"):
            self.assertIn(sensor + ": temperature ", shown)

    def test_bench_parts_and_the_security_module(self):
        con = self.shell("--set", "i2c-bench=fit pcf8574 0x27;pins 0x27 0x11;fit 24c64 0x50")
        # Detection sees the bench's baseboard-id expander from the first probe on.
        self.assertEqual(self.line(con, "bb board"),
                         "Baseboard: Derade DUR5665_P48 Platform (type 10)\n")
        self.assertEqual(self.line(con, "nvram r 0x10 2"),
                         "NVram: using device nvram0\nReading 2 bytes at address 0x10\n"
                         "\t0x10 0x11 \nRead 2 bytes total\n")
        self.assertEqual(self.line(con, "muxsel"),
                         "MUXsel: cannot open I2C device lpt0: Entry not found\n")
        # A part fitted now is there after the next probe.
        self.assertEqual(self.ask("i2c fit pcf8574 0x20"), ["fitted pcf8574@0x20"])
        self.assertEqual(self.line(con, "i2c probe"), "I2C: detected 7 devices\n")
        self.assertEqual(self.line(con, "muxsel 5"),
                         "bit 2 set\nbit 0 set\nWrite I2C MuxSel = 0x5 (0b00000101)\n")
        self.assertIn("pcf8574@0x20: pins 0xff, written [00 05]", self.ask("i2c parts"))
        self.assertEqual(self.line(con, "bsafe 0"),
                         "bsafe_open: unit=0, flags=0x0\nReturn code: 0x0\n")
        self.assertEqual(self.line(con, "bsafe 0x8000"),
                         "bsafe_open: unit=0, flags=0x8000\nuser_nop: start\n"
                         "user_nop: done, ret=0x0\nReturn code: 0x0\n")
        self.assertEqual(self.line(con, "bsafe"),
                         "Usage (BSAFE): bsafe <magic-flags>\n\t   This function is under "
                         "development.\n")


def load_tests(loader, tests, pattern):
    names = [n for n in loader.getTestCaseNames(BoardDevices) if n in vars(BoardDevices)]
    return unittest.TestSuite(BoardDevices(n) for n in names)


if __name__ == "__main__":
    unittest.main()
