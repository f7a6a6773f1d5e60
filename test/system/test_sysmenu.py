#!/usr/bin/python3
"""The System menu, the LED commands and the traffic entries as an operator sees them, and the
17E programming program sent by XMODEM-1K (lrzsz's sx) and played by "xpga"."""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import TIMEOUT, Control, QelsimTest, wait_for_task  # noqa: E402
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
        # "exit" ends the login.
        con.type("exit\r")
        con.expect("\r\nEnter username: ")
        ctl.close()

    def test_self_test_runs_as_one_step(self):
        con = self.logged_in()
        # "test" runs the self-test as one step: its loopbacks over every port take minutes.
        shown = con.command("/sys/test", "System", 15 * TIMEOUT)
        self.assertRegex(shown, r"\nPOST \.+ STARTED\n(.|\n)*\nPOST \.+ (PASSED|FAILED|SKIPPED)")

    def led_writes(self, ctl, con, command):
        """The LED command's writes of PHY register 0x10: {external MDIO address: data}."""
        ctl.ask("mdio log clear")
        ctl.ask("mdio log on")
        shown = con.command(command, "LEDs Test")
        log = ctl.ask("mdio log show")
        ctl.ask("mdio log off")
        writes = {}
        for line in log:
            m = re.fullmatch(r"write c22 (\S+) addr (\d+) reg 0x10 data 0x([0-9a-f]{4})", line)
            if m:
                self.assertEqual(m.group(1), "external0", line)
                writes[int(m.group(2))] = int(m.group(3), 16)
        return shown, writes

    def restart_in_chassis(self, con, ctl, bay_record):
        """The management module's bay record, then a warm restart that reads it; the control
        channel of the restarted board."""
        ctl.ask("mm bay " + bay_record)
        ctl.ask("reset warm")
        ctl.close()
        con.login()
        con.prompt()
        return Control(self.ctl)

    def test_ports_per_chassis(self):
        con = self.logged_in()
        ctl = Control(self.ctl)
        for bay_record, ports in ((None, list(range(1, 31))),
                                  ("0 1 1 0", list(range(1, 9)) + list(range(15, 25)))):
            if bay_record:
                ctl = self.restart_in_chassis(con, ctl, bay_record)  # ZQ-T, bay 1
            shown = con.command("sys/ports", "System").rstrip("\n").split("\n")
            # A board report line ("(hh:mm:ss) text") may fall inside the table on a busy host:
            # after the restart, the default management address's line once came there.
            shown = [r for r in shown if not re.match(r"\(\d\d:\d\d:\d\d\) ", r)]
            self.assertEqual(shown[0], "    System #      Type    # (m/u/ p)")
            rows = [re.fullmatch(r"    Port (..) - +(\w+) +\d+ \(0/0/ ?\d+\)", r) for r in shown[1:]]
            self.assertTrue(all(rows), shown)
            self.assertEqual([int(r.group(1)) for r in rows], ports)
        self.assertIn("    Port 17 -   External  1 (0/0/48)", shown)
        ctl.close()

    def test_leds_drive_the_external_phys(self):
        con = self.logged_in()
        ctl = Control(self.ctl)
        # External 1-14 (chip ports 48-53, 6-13) have their PHYs at external addresses 3-16.
        every = set(range(3, 17))
        for command, bits in (("led/on", 0x10), ("off", 0x08), ("reset", 0)):
            shown, writes = self.led_writes(ctl, con, command)
            self.assertEqual(set(writes), every, command)
            self.assertTrue(all(v & 0x18 == bits for v in writes.values()), (command, writes))
        # In a ZQ-S chassis's bay 3 only External 1-6 exist (chip ports 48, 50, 52, 6, 8, 10).
        ctl = self.restart_in_chassis(con, ctl, "0 3 0 3")
        con.command("led", "LEDs Test")
        shown, writes = self.led_writes(ctl, con, "on")
        self.assertEqual(set(writes), {3, 5, 7, 9, 11, 13})
        ctl.close()

    def link_scan_runs(self):
        """Whether the link-scan thread of unit 0 is in the task list."""
        ctl = Control(self.ctl)
        rows = ctl.ask("tasks")
        ctl.close()
        return any(r.split()[:1] == ["dswLINK.0"] for r in rows[1:])

    def test_leds_and_traffic_entries(self):
        con = self.logged_in()
        wait_for_task(self.ctl, "dswLINK.0")  # link scanning runs from the start
        shown = con.command("led/on", "LEDs Test")
        self.assertRegex(shown, r"LinkScan Disable \.+ PASSED")
        self.assertIn("   LEDs are set to ON\n", shown)
        self.assertEqual(con.command("cur", "LEDs Test"), "   LEDs are set to ON\n")
        # After "off" link scanning stays stopped, through "on" too, until "reset".
        self.assertIn("   LEDs are set to OFF\n", con.command("off", "LEDs Test"))
        deadline = self.deadline(10)
        while self.link_scan_runs():
            deadline.check(self, "link scanning still runs after off")
            time.sleep(0.1)
        self.assertIn("   LEDs are set to ON\n", con.command("on", "LEDs Test"))
        self.assertFalse(self.link_scan_runs())  # a start would be listed before the prompt
        shown = con.command("reset", "LEDs Test")
        self.assertRegex(shown, r"LinkScan Enable \.+ PASSED")
        self.assertIn("   LEDs are RESET\n", shown)
        wait_for_task(self.ctl, "dswLINK.0")
        shown = con.command("/traf/snake", "Traffic Tests")
        self.assertIn("<mac|phy|ext>", shown)
        self.assertRegex(shown, r"DONE")
        shown = con.command("/path/passthru", "Datapath Tests")
        self.assertIn("Extn  1 <=> Srds  1 ", shown)
        self.assertEqual(len(re.findall(r"Extn +\d+ <=> Srds +\d+ \.+ PASSED", shown)), 14)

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
        # 1,380 rows, each with its programming delay of at least a tick, whose wake-ups a loaded
        # host makes late in target time too: a longer limit than a command's.
        shown = con.prompt("File Download Utils", 4 * TIMEOUT)
        self.assertIn("QEL PLD 17E 8.1\n", shown)
        self.assertIn("USERCODE verification failed.  Continue programming......", shown)
        self.assertNotIn("Failed Due To", shown)
        state = dict(line.split(" ", 1) for line in ctl.ask("pld"))
        self.assertEqual((state["programs"], state["usercode"]), ("1380", "0x51454c81 (8.1)"))
        ctl.close()


if __name__ == "__main__":
    unittest.main()
