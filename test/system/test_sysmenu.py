#!/usr/bin/python3
"""The System menu, the LED commands and the traffic entries as an operator sees them, and the
17E programming program sent by XMODEM-1K (lrzsz's sx) and played by "xpga"."""

import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import Control, QelsimTest  # noqa: E402
from test_console import Console  # noqa: E402

TOOLS = os.path.join(os.environ.get("QEL_SOURCE_DIR", "."), "tools")


class SystemMenu(QelsimTest):
    def logged_in(self, *extra):
        self.start(*extra)
        con = Console(self, self.console())
        con.login()
        con.prompt()
        return con

    def test_information_clock_and_settings(self):
        con = self.logged_in()
        info = con.command("sys/info", "System")
        for line in ("System:                  TARNIX\n", "VXWorks:                 5.5\n",
                     "Diagnostic Version:      0.0.0.18\n", "PLD Firmware:            8.1\n",
                     "Slot ID:                 1\n", "Management Module:       A\n",
                     "\n---- Active Image Build Data ----\n"):
            self.assertIn(line, info)
        self.assertRegex(info, r"Compile date: \w{3} \d\d \d{4}, \d\d:\d\d:\d\d\n")
        date = con.command("date", "System")
        self.assertRegex(date, r"^\d\d/\d\d/\d\d\n$")
        # No real-time clock: the date is not set, and the command says so.
        self.assertEqual(con.command("setdate 2 29 2011", "System"), "Need Set-Time\n" + date)
        for bad in ("settime 24 0", "settime 1 60", "setdate 1 1 2100", "setdate 13 1 11",
                    "setdate 1 0 11"):
            self.assertEqual(con.command(bad, "System"), "Error : bad value\n", bad)
        self.assertEqual(con.command("settime", "System"),
                         "settime <hour(0-23)> <minute> [<seconds>]\n")
        self.assertEqual(con.command("menu x", "System"), "menu is currently normal\n")
        self.assertEqual(con.command("menu q", "System"), "menu is currently quiet\n")
        self.assertEqual(con.command("menu", "System"),
                         "menu [quiet|normal|verbose] (currently quiet)\n")
        con.command("menu n", "System")
        # The temperatures the bench sets.
        ctl = Control(self.ctl)
        self.assertEqual(ctl.ask("i2c temp tp2 31.5"), ["tp2 31.5 C"])
        deg = con.command("deg", "System")
        self.assertIn("    Temperature Sensor 1 .......................... 31.5 C\n", deg)
        self.assertEqual(deg.count("    Temperature Sensor "), 4)
        shown = con.command("if/cfg 10.0.0.5 255.255.255.255 0.0.0.0", "interface")
        self.assertEqual(shown, "Error: invalid netmask.\n")
        self.assertIn("usage: cfg <ipaddr> <netmask> <gateway>", con.command("cfg 1.2.3.4",
                                                                             "interface"))
        self.assertEqual(con.command("ping", "interface"), "Usage: ping <a.b.c.d> [<count>] \n")
        # "test" runs the self-test as one step.
        shown = con.command("/sys/test", "System")
        self.assertRegex(shown, r"\nPOST \.+ STARTED\n(.|\n)*\nPOST \.+ (PASSED|FAILED|SKIPPED)")
        # "exit" ends the login.
        con.type("exit\r")
        con.expect("\r\nEnter username: ")
        ctl.close()

    def test_leds_and_traffic_entries(self):
        con = self.logged_in()
        shown = con.command("led/on", "LEDs Test")
        self.assertIn("LinkScan Disable", shown)
        # Link scanning stops, so the LEDs stay on instead of showing the links.
        self.assertIn("   LEDs are set to ON\n", shown)
        self.assertEqual(con.command("cur", "LEDs Test"), "   LEDs are set to ON\n")
        shown = con.command("/traf/snake", "Traffic Tests")
        self.assertIn("<mac|phy|ext>", shown)
        self.assertRegex(shown, r"DONE")
        shown = con.command("/path/passthru", "Datapath Tests")
        self.assertIn("Extn  1 <=> Srds  1 ", shown)
        self.assertEqual(len(re.findall(r"Extn +\d+ <=> Srds +\d+ \.+ SKIPPED", shown)), 14)

    @unittest.skipUnless(shutil.which("sx"), "lrzsz is not installed")
    def test_xmodem_download_plays_by_xpga(self):
        program = os.path.join(self.dir, "17e.vme")
        subprocess.run(["/usr/bin/python3", os.path.join(TOOLS, "mkvme.py"), "--program", "17e",
                        program], check=True)
        con = self.logged_in()
        ctl = Control(self.ctl)
        ctl.ask("pld version 8.0")  # the stored USERCODE: the program runs to its end
        con.command("file/alloc 1024", "File Download Utils")
        con.type("xmodem\r")
        con.expect("Waiting for the <Enter> key ....")
        con.type("\r")
        con.expect("Initiate the transfer now.")
        sx = subprocess.run(["sx", "-k", program], stdin=con.fd, stdout=con.fd,
                            stderr=subprocess.DEVNULL, timeout=240)
        self.assertEqual(sx.returncode, 0)
        shown = con.prompt("File Download Utils")
        self.assertRegex(shown, r"1K Xmodem Download \.+ PASSED")  # sx took the text before
        con.type("xpga\r")
        con.expect("Confirm Program the XPGA [y/n]: ")
        con.type("y\r")
        shown = con.prompt("File Download Utils")
        self.assertIn("QEL PLD 17E 8.1\n", shown)
        self.assertIn("USERCODE verification failed.  Continue programming......", shown)
        self.assertNotIn("Failed Due To", shown)
        state = dict(line.split(" ", 1) for line in ctl.ask("pld"))
        self.assertEqual((state["programs"], state["usercode"]), ("1380", "0x51454c81 (8.1)"))
        ctl.close()


if __name__ == "__main__":
    unittest.main()
