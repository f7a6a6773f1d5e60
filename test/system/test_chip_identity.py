#!/usr/bin/python3
"""A board whose switch chip reads a device id the driver does not know (the board setting
chip-device-id): the probe creates no unit, the start-up's attach of unit 0 is refused and its
step shown FAILED, and the start-up goes on with the board's own steps. Without a chip unit the
chip's I2C controller is out of reach, so the start-up then waits at the VPD read, retrying it as
it does for a VPD that does not answer; qelsim keeps running."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import QelsimTest, wait_for_task  # noqa: E402


class UnsupportedChip(QelsimTest):
    def test_attach_step_fails_and_the_start_up_goes_on(self):
        qelsim = self.start("--set", "chip-device-id=0x1234")
        console = self.console()
        seen = self.read_until(console, "\r\nReading VPD - Manufacturing section\r\n")
        seen = seen.decode("latin-1")
        # The probe found nothing to name; the attach says why its step failed.
        self.assertNotIn("ICS unit 0:", seen)
        self.assertRegex(seen, r"\(0x20\) SDK Driver Init  \.+ PASSED")
        self.assertRegex(seen, r"#sysconf_attach\(unit\) +start  sysconf_attach: dsw device init "
                               r"failed\r\n")
        self.assertRegex(seen, r"#sysconf_attach\(unit\) +fail")
        self.assertRegex(seen, r"\(0x22\) RORO Driver Init  \.+ FAILED")
        # The steps after it ran: the I2C bus has no chip unit to attach to.
        after = seen[seen.index("RORO Driver Init"):]
        self.assertIn("soc i2c attach\r\n", after)
        self.assertRegex(after, r"diagFlash_init\(\) \.+ DONE")
        self.assertRegex(after, r"\(0x11\) Flash CRC Test  \.+ PASSED")
        # Still up: the console task is alive and the control channel answers.
        self.assertIsNone(qelsim.poll())
        wait_for_task(self.ctl, "qelCLI")
        self.assertNotIn("runtime error", self.stderr())


if __name__ == "__main__":
    unittest.main(verbosity=2)
