#!/usr/bin/python3
"""What the operator reads on a fresh board is true: the revision listing names the ports' PHYs,
the self-test passes where its steps are not built (each says so, none FAILED) and the fault LED
stays off, and the tests whose work is not built say "<name>: not available"."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import Control, QelsimTest  # noqa: E402
from test_console import Console  # noqa: E402


class OperatorView(QelsimTest):
    def logged_in(self):
        self.start()
        con = Console(self, self.console())
        con.login()
        con.prompt()
        return con

    def test_revs_self_test_and_unbuilt_tests(self):
        con = self.logged_in()
        revs = con.command("/system/revs", "System")
        phys = revs.split("---- PHY Devices ----\n")[1].split("---- MISC Devices ----")[0]
        rows = [line.split() for line in phys.splitlines() if line.strip()]
        names = [" ".join(r[:2]) for r in rows]
        for name in ("SerDes 1", "Management 1", "External 1", "External 14"):
            self.assertIn(name, names, revs)
        self.assertTrue(all(r[2] and r[3].startswith("rev=") for r in rows), revs)

        post = con.command("test", "System")
        self.assertNotIn("FAILED", post)
        self.assertIn("Rorori RX/TX Packet Memory Test: not available\n", post)
        ctl = Control(self.ctl)
        try:
            cpld = "\n".join(ctl.ask("cpld"))
        finally:
            ctl.close()
        self.assertIn("fault-led off", cpld.splitlines(), cpld)
        self.assertIn("post 0xff", cpld.splitlines(), cpld)

        pkt = con.command("/roro/pkt", "Rorori Complex Tests")
        self.assertIn("pkt: not available\n", pkt)
        self.assertNotIn("FAILED", pkt)


if __name__ == "__main__":
    unittest.main()
