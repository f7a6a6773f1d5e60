#!/usr/bin/python3
"""The board's state across restarts, as the operator sees it on the console: the reset command,
the configuration record and its users in flash, the panic path with its crash dump, the syslog
ring, and the watchdog capture."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import QelsimTest  # noqa: E402
from test_console import Console  # noqa: E402


def syslog_free(text):
    """The text without the system task's event lines, which may come between any two lines."""
    return "\n".join(row for row in text.split("\n") if not row.startswith("SYSLOG: "))


class BoardState(QelsimTest):
    def boot(self, *extra):
        self.start(*extra)
        return Console(self, self.console())

    def login(self, con, name="admin", password="vortu"):
        """Logs in at the username prompt that has just been shown; the menu shown after."""
        con.type(name + "\r")
        con.expect("Enter password: ")
        con.type(password + "\r")
        return con.prompt()

    def test_reset_asks_and_restarts_with_the_reset_cause(self):
        con = self.boot()
        shown = con.expect("\r\nEnter username: ").decode("latin-1")
        self.assertIn("Last reset reason: Power on reset", shown)
        self.login(con)
        con.command("system", "System")
        con.type("reset\r")
        con.expect("Confirm reset [y/n]: ")
        con.type("n\r")
        con.prompt("System")
        con.type("reset\r")
        con.expect("Confirm reset [y/n]: ")
        con.type("y\r")
        con.expect("SYSLOG: ")
        shown = con.expect("Resetting the System ...\r\n")
        self.assertRegex(shown.decode("latin-1"), r"^\d\d:\d\d:\d\d Resetting the System \.\.\.")
        shown = con.expect("\r\nEnter username: ").decode("latin-1")
        self.assertIn("QEL OS (VxWorks)", shown)
        self.assertIn("Last reset reason: MP reset", shown)


if __name__ == "__main__":
    unittest.main(verbosity=2)
