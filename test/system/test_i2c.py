#!/usr/bin/python3
"""The I2C bus on a new board, as the operator and the lab bench see it: the devices the start-up
finds, a sensor read with the temperature the bench set, an absent sensor, and the serial number
written through the menu landing in the board's VPD file with its copies."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import Control, QelsimTest  # noqa: E402
from test_console import Console  # noqa: E402

I2C = "I2C Utilities"
EEPROM = "Manufacturing EEPROM"


class I2cBus(QelsimTest):
    def boot(self):
        self.start()
        con = Console(self, self.console())
        shown = con.expect("\r\nEnter username: ").decode("latin-1").replace("\r\n", "\n")
        con.type("admin\r")
        con.expect("Enter password: ")
        con.type("vortu\r")
        con.prompt()
        return con, shown

    def test_start_up_devices_and_a_sensor_read(self):
        con, shown = self.boot()
        # Slot 1: the VPD EEPROM at 0xa2; the board logic is not scanned with its path open.
        for line in ("  \"vpd\" @ 0xa2 => VPD              VPD      : rvpd/wvpd\n",
                     "  \"nv0\" @ 0xac => NVRam 0          SMS64    : ri2c/wi2c\n",
                     "  \"nv1\" @ 0xae => NVRam 1          SMS64    : ri2c/wi2c\n",
                     "  \"tp1\" @ 0x90 => Temp Probe 0     I2C      : ri2c/wi2c\n",
                     "  \"tp4\" @ 0x96 => In/Ex Temp       I2C      : ri2c/wi2c\n"):
            self.assertIn(line, shown)
        self.assertIn("ZQ Chassis IO Module Bay: 1\n", shown)
        ctl = Control(self.ctl)
        self.assertEqual(ctl.ask("i2c temp tp2 31.5"), ["tp2 31.5 C"])
        shown = con.command("i2c/rd tp2 0 2", I2C)
        self.assertIn("0x92 @ 0x0 = 0x1f80 [0001 1111 1000 0000] (. .)\n", shown)
        self.assertRegex(shown, r"Read  I2C Device \(use list\) \.+ PASSED")
        # A sensor taken off the bus: the start error and the device reported absent.
        ctl.ask("i2c absent tp2 on")
        shown = con.command("rd tp2 0", I2C)
        self.assertIn("I2C 0x92  Read Error @ 0x00 [0x01] (16b:0 vpd:0 sms:0)] : Start\n", shown)
        self.assertIn("I2C Device Absent\n", shown)
        self.assertRegex(shown, r"\.+ FAILED")
        shown = con.command("rd zz 0", I2C)
        self.assertIn("Bad Device Name/Addr\n", shown)
        ctl.close()

    def test_serial_number_lands_in_the_vpd_file(self):
        con, _ = self.boot()
        shown = con.command("eeprom/serial QEL987654321", EEPROM)
        self.assertIn("Serial:                  QEL987654321", shown)
        with open(os.path.join(self.board, "vpd.bin"), "rb") as f:
            vpd = f.read()
        self.assertEqual(len(vpd), 4096)
        self.assertEqual(vpd[0x70D:0x719], b"QEL987654321")
        self.assertEqual(vpd[90:96], b"QEL987")
        self.assertEqual(vpd[84:90], b"654321")
        shown = con.command("info", EEPROM)
        self.assertIn("Serial:                  QEL987654321", shown)


if __name__ == "__main__":
    unittest.main()
