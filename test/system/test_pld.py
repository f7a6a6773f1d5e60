#!/usr/bin/python3
"""The CPLD upgrade at start-up against the board's programmable logic device: a fresh board only
identifies its device; a version at or below the device's limit is upgraded at every start until
a power-on brings the new version into effect; a device that stays busy fails the upgrade; no
device is left alone."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.environ.get("QEL_SOURCE_DIR", "."), "tools"))
from qelsys import TIMEOUT, Control, QelsimTest  # noqa: E402
import mkvme  # noqa: E402

NOTICE = ("*** Notice : Card MUST be Removed and Re-Installed for XPGA Upgrade to take effect "
          "!!!! ***")
HEADER = 32  # pld.bin: the header, then the 17E array, then the 5E array


def pld_state(ctl):
    return dict(line.split(" ", 1) for line in ctl.ask("pld"))


class CpldUpgrade(QelsimTest):
    def boot_output(self, fd):
        """What the console showed up to the login prompt, with plain line ends: a boot with the
        programming of the device and every port's bring-up steps takes longer than most."""
        seen = self.read_until(fd, "Enter username: ", 3 * TIMEOUT)
        return seen.decode("latin-1").replace("\r\n", "\n")

    def restart(self, ctl, fd, how):
        self.assertEqual(ctl.ask("reset " + how), ["resetting (%s)" % how])
        ctl.close()
        shown = self.boot_output(fd)
        return Control(self.ctl), shown

    def pld_bin(self):
        with open(os.path.join(self.board, "pld.bin"), "rb") as f:
            return f.read()

    def array(self, dev):
        data = self.pld_bin()
        d17 = mkvme.DEVICES["17e"]
        at = HEADER if dev == "17e" else HEADER + d17["rows"] * ((d17["bits"] + 7) // 8)
        d = mkvme.DEVICES[dev]
        n = (d["bits"] + 7) // 8
        return [data[at + r * n:at + (r + 1) * n] for r in range(d["rows"])]

    def test_17e_upgrade_until_power_on(self):
        self.start()
        fd = self.console()
        shown = self.boot_output(fd)
        # A fresh 17E at 8.1: the identification program alone.
        self.assertIn("QEL PLD 17E identification\n", shown)
        self.assertNotIn("Performing upgrade", shown)
        self.assertNotIn("QEL PLD 17E 8.1", shown)
        ctl = Control(self.ctl)
        self.assertEqual(pld_state(ctl)["programs"], "0")
        self.assertEqual(ctl.ask("cpld reg 20"), ["0x20 = 0x81"])

        # An outside programmer wrote 8.0; the next power-on brings it into effect.
        self.assertEqual(ctl.ask("pld version 8.0"), ["version 8.0"])
        ctl, shown = self.restart(ctl, fd, "cold")
        self.assertIn("XPGA(17E) Version 8.0 detected. Performing upgrade...", shown)
        self.assertIn("USERCODE verification failed.  Continue programming......", shown)
        self.assertIn(NOTICE, shown)
        self.assertGreaterEqual(shown.count("."), 80)  # the progress dots
        state = pld_state(ctl)
        self.assertEqual((state["erases"], state["programs"], state["verifies"]),
                         ("1", "1380", "1380"))
        self.assertEqual(state["usercode"], "0x51454c81 (8.1)")
        self.assertEqual(state["in-effect"], "8.0")
        rows = self.array("17e")
        for r in range(0, 1380, 97):
            self.assertEqual(rows[r], mkvme.row_bytes("17e", r), r)

        # A warm restart keeps 8.0 in effect: the upgrade starts again and its USERCODE check
        # ends it early, as a success.
        ctl, shown = self.restart(ctl, fd, "warm")
        self.assertEqual(ctl.ask("cpld reg 20"), ["0x20 = 0x80"])
        self.assertIn("XPGA(17E) Version 8.0 detected. Performing upgrade...", shown)
        self.assertIn("USERCODE verification passed.  Programming aborted. ", shown)
        self.assertIn(NOTICE, shown)
        self.assertEqual(pld_state(ctl)["programs"], "0")

        # A power-on: 8.1 in effect, no upgrade.
        ctl, shown = self.restart(ctl, fd, "cold")
        self.assertEqual(ctl.ask("cpld reg 20"), ["0x20 = 0x81"])
        self.assertNotIn("Performing upgrade", shown)
        ctl.close()

    def test_5e_limit_busy_device_and_no_device(self):
        self.start("--set", "pld-device=5e")
        fd = self.console()
        shown = self.boot_output(fd)
        self.assertIn("QEL PLD 5E identification\n", shown)
        self.assertIn("\nFailed Due To verification fail\n", shown)  # not a 17E
        self.assertNotIn("Performing upgrade", shown)  # 9.1 is above the limit
        ctl = Control(self.ctl)
        # A device that never reports ready: the erase's polling gives up.
        ctl.ask("pld version 9.0")
        self.assertEqual(ctl.ask("pld busy never"), ["busy never"])
        ctl, shown = self.restart(ctl, fd, "cold")
        self.assertIn("XPGA(5E) Version 9.0 detected. Performing upgrade...", shown)
        self.assertIn("XPGA Upgrade FAILED", shown)
        self.assertNotIn(NOTICE, shown)
        # The same board once the device answers again: 9.0 is upgraded.
        self.assertEqual(ctl.ask("pld busy normal"), ["busy normal"])
        ctl, shown = self.restart(ctl, fd, "cold")
        self.assertIn("XPGA(5E) Version 9.0 detected. Performing upgrade...", shown)
        self.assertIn(NOTICE, shown)
        rows = self.array("5e")
        for r in range(0, 1120, 101):
            self.assertEqual(rows[r], mkvme.row_bytes("5e", r), r)
        # No device: both identifications fail, nothing is logged, nothing changes.
        self.assertEqual(ctl.ask("pld device none"), ["device none"])
        before = self.pld_bin()
        ctl, shown = self.restart(ctl, fd, "cold")
        self.assertEqual(shown.count("\nFailed Due To verification fail\n"), 2)
        self.assertNotIn("XPGA", re.sub(r"xpgaUpdate\(\)", "", shown))
        self.assertEqual(pld_state(ctl)["device"], "none")
        after = self.pld_bin()
        self.assertEqual(before[HEADER:], after[HEADER:])
        ctl.close()


if __name__ == "__main__":
    unittest.main()
