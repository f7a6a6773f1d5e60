#!/usr/bin/python3
"""Mistyped numbers on the console: each command of the Global Commands, I2C, EEPROM and flash
menus that takes a number refuses a word that is not one with the command's usage (or with its
own error line where it has one) and changes nothing: the CPLD registers (read on the control
channel), the board's VPD file and its flash file are as they were. A bad number is never read
as 0 and PASSED, a word that is not an option is refused with the usage, and a command that
does nothing says why."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import TIMEOUT, Control, QelsimTest  # noqa: E402
from test_console import Console  # noqa: E402

GLOBAL = "Global Commands"
I2C = "I2C Utilities"
EEPROM = "Manufacturing EEPROM"
WRITE_USAGE = "<device> <offset> <byte1> [<byte2> [<byte3>]] ... (params in hex)"

# Command line, menu title, what it shows, the result word of its step line ("" for a utility).
CASES = [
    ("global/cpld zz 5", GLOBAL, "Usage : cpld <offset from 0xbdffff00> [<val>] (params in hex)\n",
     "DONE"),
    ("cpld 48 5z", GLOBAL, "Usage : cpld <offset from 0xbdffff00> [<val>] (params in hex)\n",
     "DONE"),
    ("sms 14 1z", GLOBAL, "Usage : sms <val1> <val2> [q]\n", "DONE"),
    ("/i2c/wr vpd 1z 41", I2C, "Bad Offset\nUsage : wr " + WRITE_USAGE + "\n", "DONE"),
    ("wvpd a2 10z 41", I2C, "Bad Offset\nUsage : wvpd " + WRITE_USAGE + "\n", ""),
    ("wr vpd 10 4g", I2C, "Bad hex value 4g\n", "FAILED"),
    ("/eeprom/weep vpd 1z 41", EEPROM, "Usage : weep <eeprom> <off> <byte1> [<byte2] [<byte3]]\n",
     "DONE"),
    ("weep vpd 10 4g", EEPROM, "EEP Write Error : bad hex value 4g\n", "FAILED"),
    ("copy vpd 1z vpd 0 10", EEPROM,
     "Usage : copy <dst eeprom> <dst off> <src eeprom> <src off> <len> (in hex)\n", ""),
    ("flbyte 1z 5a", EEPROM, "Usage : flbyte <addr> <data>\n", ""),
    ("flbyte 100 5z", EEPROM, "Usage : flbyte <addr> <data>\n", ""),
    ("fldump 1000000000", EEPROM, "Usage : fldump <addr> [<count>]\n", ""),
    ("reep vpd zz 4", EEPROM, "EEP Read Error : bad hex value zz\n", "FAILED"),
    ("reep vpd 10 4g", EEPROM, "EEP Read Error : bad hex value 4g\n", "FAILED"),
    ("/boot/conf z", "Boot", "Usage : conf [f|a|b]\n", ""),
    ("/dsw/schan 48 0 0", "DSW Low Level Utils", "schan: width 48 is not 32 or 64: nothing read\n"
     "Usage : schan 32|64 <unit> <addr> [<val>] (params in hex)\n", ""),
    ("/ports/info 99", "Port", "Error : system port # 99 does not exist\n", ""),
    ("/file/alloc -5", "File Download Utils",
     "Invalid size: -5\nUsage : alloc [<size in KB> (decimal)]\n", "FAILED"),
]
CPLD_REGS = [0x00, 0x14, 0x48]

# The monitor task's report lines (sensor reads, status changes) come at times of their own and may
# fall before a command's echo: taken out of what the console shows.
MONITOR_LINES = re.compile(r"\(\d\d:\d\d:\d\d\) [^\n]*\n")


class MonitoredConsole(Console):
    def prompt(self, title="Main", timeout=TIMEOUT):
        return MONITOR_LINES.sub("", super().prompt(title, timeout))


class BadNumbers(QelsimTest):
    def snapshot(self, ctl):
        regs = [ctl.ask("cpld reg %x" % r) for r in CPLD_REGS]
        with open(os.path.join(self.board, "vpd.bin"), "rb") as f:
            vpd = f.read()
        with open(os.path.join(self.board, "flash.bin"), "rb") as f:
            flash = f.read(0x200)  # where a number taken as 0 (or 0x100) would write
        return regs, vpd, flash

    def test_mistyped_numbers_change_nothing(self):
        self.start()
        con = MonitoredConsole(self, self.console())
        con.login()
        con.prompt()
        ctl = Control(self.ctl)
        before = self.snapshot(ctl)
        for line, title, text, word in CASES:
            with self.subTest(line=line):
                shown = con.command(line, title)
                self.assertIn(text, shown)
                self.assertNotIn("PASSED", shown)
                if word:
                    self.assertRegex(shown, r"\.+ %s *\n" % word)
        self.assertEqual(self.snapshot(ctl), before)
        ctl.close()

    def test_commands_that_do_nothing_say_why(self):
        self.start()
        con = MonitoredConsole(self, self.console())
        con.login()
        con.prompt()
        shown = con.command("/ports/reg/xavgipg", "Port Registers")
        self.assertIn("Skipped: the board has no XE or HG port, whose MAC_TXCTRL holds AVGIPG\n",
                      shown)
        self.assertRegex(shown, r"\.+ SKIPPED *\n")
        # The chip shell's sensors are known after a bus probe: before it, the command says so.
        con.type("/dsw/dswshell\r")
        con.expect("DSW.0> ")
        con.type("temperature\r")
        shown = con.expect("DSW.0> ").decode("latin-1")
        self.assertIn('No temperature sensors probed on unit 0: run "i2c probe" first.', shown)
        con.type("i2c probe\r")
        con.expect("DSW.0> ")
        con.type("temperature\r")
        shown = con.expect("DSW.0> ").decode("latin-1")
        self.assertRegex(shown, r"temperature -?\d+\.\dC")
        con.type("exit\r")
        con.prompt("DSW Low Level Utils")


if __name__ == "__main__":
    unittest.main()
