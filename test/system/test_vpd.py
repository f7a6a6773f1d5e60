#!/usr/bin/python3
"""The VPD, the management module and the power-on self-test as the console and the lab bench
show them: the chassis and bay that start-up reads from the management module's VPD section, the
POST outcome in the CPLD, its LEDs and the syslog, the boot menu's choices in the NVRAM EEPROM and
the flash, the MAC address commands in the VPD file, the monitor's temperatures in the CPLD, and
start-up with a VPD that is not ready or a sensor that is absent, a VPD that cannot be read at the
network start, and a new management address that waits for the management interface while the
monitor goes on."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import TIMEOUT, Control, QelsimTest, wait_for_task  # noqa: E402
from test_console import Console  # noqa: E402

LOGIN = "\r\nEnter username: "


class VpdTest(QelsimTest):
    def boot(self, *extra):
        self.start(*extra)
        con = Console(self, self.console())
        return con, con.expect(LOGIN).decode("latin-1").replace("\r\n", "\n")

    @staticmethod
    def log_in(con):
        """Logs in at the login prompt that `con` has shown."""
        con.type("admin\r")
        con.expect("Enter password: ")
        con.type("vortu\r")
        con.prompt()

    def ask(self, line):
        ctl = Control(self.ctl)
        try:
            return ctl.ask(line)
        finally:
            ctl.close()

    def cpld(self):
        return dict(l.split(" ", 1) for l in self.ask("cpld"))

    def vpd(self, at, n):
        with open(os.path.join(self.board, "vpd.bin"), "rb") as f:
            f.seek(at)
            return f.read(n)

    def reboot(self, con):
        """A cold reset from the bench; what the next start-up shows up to the login."""
        self.ask("reset cold")
        return con.expect(LOGIN).decode("latin-1").replace("\r\n", "\n")

    def test_new_board_start_up_chassis_and_post(self):
        con, shown = self.boot()
        self.assertIn("Reading VPD - done\n", shown)
        self.assertIn("ZQ Chassis IO Module Bay: 1\n", shown)
        self.assertIn('  "vpd" @ 0xa2 => VPD', shown)  # the devices that answer
        self.assertIn("No POST errors (0xff)", shown)
        state = self.cpld()
        self.assertEqual(state["post"], "0xff")
        self.assertEqual(state["ok-led"], "on")
        self.assertEqual(state["fault-led"], "off")
        # The update of the switch's own data is in the file.
        self.assertEqual(self.vpd(2, 2), b"\x01\x06")
        self.assertEqual(self.vpd(1700, 1)[0] & 0x20, 0x20)

        # The management module's bay records: each kind gives its chassis; an index past the
        # section gives the plain chassis in the bay the CPLD names.
        cases = [("2 3 1 2", "ZQ-HT Chassis IO Module Bay: 3\n"),
                 ("0 2 0 3", "ZQ-S Chassis IO Module Bay: 2\n"),
                 ("4 4 1 0", "ZQ-T Chassis IO Module Bay: 4\n"),
                 ("1 1 0 7", "Invalid Chassis SubType (7) detected, assuming ZQ\n"
                             "ZQ Chassis IO Module Bay: 1\n")]
        for record, line in cases:
            self.ask("mm bay " + record)
            self.assertIn(line, self.reboot(con), record)
        self.ask("mm write 907 1c")  # bay index 28 at VPD 2311
        shown = self.reboot(con)
        self.assertIn("Invalid Bay Index (28) detected, assuming ZQ\n"
                      "ZQ Chassis IO Module Bay: 1\n", shown)

    def test_boot_choices_mac_and_monitor(self):
        con, _ = self.boot()
        self.log_in(con)
        shown = con.command("eeprom/mac 00 11 22 33 44 55", "Manufacturing EEPROM")
        self.assertIn("00:11:22:33:44:55", shown)
        for at in (111, 117, 159):
            self.assertEqual(self.vpd(at, 6), bytes([0, 0x11, 0x22, 0x33, 0x44, 0x55]), at)
        shown = con.command("MMmac 0a:0b:0c:0d:0e:0f", "Manufacturing EEPROM")
        self.assertIn("0A:0B:0C:0D:0E:0F", shown)
        self.assertEqual(self.vpd(2750, 6), bytes([10, 11, 12, 13, 14, 15]))

        shown = con.command("cd/boot/conf active", "Boot")
        self.assertEqual(shown, "Next boot will use switch ACTIVE (a) config block.\n")
        with open(os.path.join(self.board, "nvram0.bin"), "rb") as f:
            self.assertEqual(f.read(3)[2:], b"a")
        shown = con.command("conf x", "Boot")
        self.assertEqual(shown, "Usage : conf [f|a|b]\n")
        with open(os.path.join(self.board, "nvram0.bin"), "rb") as f:
            self.assertEqual(f.read(3)[2:], b"a")
        # A new board's next-boot choice is image 1, as the factory sets it.
        self.assertEqual(con.command("image", "Boot"), "Next boot will use switch software image1\n")
        shown = con.command("image loader", "Boot")
        self.assertEqual(shown, "Next boot will use switch loader image. "
                                "THIS IMAGE IS FOR MANUFACTURING ONLY.\n")
        shown = con.command("image 2", "Boot")
        self.assertEqual(shown, "Next boot will use switch software image2\n")
        shown = con.command("image 7", "Boot")
        self.assertEqual(shown, "Wrong image type!\n")

        # The monitor writes the two board temperatures into the CPLD once a second.
        self.ask("i2c temp tp3 25.5")
        self.ask("i2c temp tp4 -11")
        deadline = self.deadline(TIMEOUT)
        while True:
            t3, t4 = self.ask("cpld reg 60")[0], self.ask("cpld reg 64")[0]
            if t3 == "0x60 = 0x1a" and t4 == "0x64 = 0xf6":
                break
            deadline.check(self, (t3, t4))
            time.sleep(0.2)

    def passes(self, con, n):
        """The monitor's next n passes as the console shows them, with sensor tp4 absent: each
        pass ends with the line of the sensor that does not answer, stamped with the board's
        time. Returns (seconds, dots at a line start, text) for each pass."""
        out = []
        for _ in range(n):
            text = con.expect(b"Temperature Sensor tp4 => 0x82\r\n").decode("latin-1")
            h, m, s = re.findall(r"\((\d\d):(\d\d):(\d\d)\) Temperature Sensor tp4", text)[-1]
            out.append((int(h) * 3600 + int(m) * 60 + int(s), len(re.findall(r"(?:^|\n)\.", text)),
                        text))
        return out

    def test_new_address_is_applied_while_the_monitor_goes_on(self):
        # "sc2" is up once the start-up has ended: a new address is applied and acknowledged
        # (CPLD 0x44 bit 0x04) at once.
        con, _ = self.boot("--set", "i2c-bench=absent tp4 on")
        self.ask("mm new-ip 10.0.0.5 255.255.255.0 10.0.0.1")
        shown = con.expect(" Received: IP address 10.0.0.5, Mask 255.255.255.0, "
                           "Gateway 10.0.0.1 \r\n")
        deadline = self.deadline(TIMEOUT)
        while not int(self.ask("cpld reg 44")[0].split("= ")[1], 16) & 0x04:
            deadline.check(self, "new address never acknowledged")
            time.sleep(0.2)
        self.assertNotIn(b"Waiting for ip interface to be up.", shown + con.expect(b"\r\n"))
        # The monitor goes on: no dot a pass, one pass a second of the board's time. The stamps
        # have whole seconds and a pass's length varies a little around the second (its sleep of
        # 60 ticks ends at a tick, its reads take their time): two stamps can share a second
        # beside a step of two, and four steps span three to five seconds.
        seen = self.passes(con, 5)
        self.assertEqual([dots for _, dots, _ in seen], [0] * 5, seen)
        steps = [(b - a) % 86400 for (a, _, _), (b, _, _) in zip(seen, seen[1:])]
        self.assertTrue(all(d <= 2 for d in steps) and 3 <= sum(steps) <= 5, steps)

        # The temperature reaches the CPLD within two passes.
        self.ask("i2c temp tp3 80")
        self.passes(con, 2)
        self.assertEqual(self.ask("cpld reg 60"), ["0x60 = 0x50"])
        # The external ports follow the management module's request, on and off.
        for word in ("on", "off"):
            self.ask("mm ports " + word)
            seen = self.passes(con, 2)
            self.assertIn("Control Reg Changed", seen[0][2] + seen[1][2], word)
            self.assertEqual([dots for _, dots, _ in seen], [0, 0], seen)

        # The applied request shows as such to the management module.
        self.assertIn("ip-applied yes", self.ask("mm"))

    def test_sensor_bus_fault_fails_the_i2c_step(self):
        # The main bus is down through the basic self-test; back up, the VPD reads again.
        self.start("--set", "i2c-bench=segment main down")
        con = Console(self, self.console())
        con.expect("(0x10) I2C Test  " + "." * 54 + " FAILED \r\n")
        con.expect("Error reading VPD - Manufacturing section\r\n")
        self.ask("i2c segment main up")
        shown = con.expect(LOGIN).decode("latin-1").replace("\r\n", "\n")
        self.assertIn("Critical POST error (0x10)", shown)
        state = self.cpld()
        self.assertEqual(state["post"], "0x10")
        self.assertEqual(state["fault-led"], "on")
        self.assertEqual(state["ok-led"], "off")

    def test_vpd_not_ready_waits_and_absent_sensor(self):
        self.start("--set", "i2c-bench=vpd-ready never;absent tp2 on")
        con = Console(self, self.console())
        # The first comes after the self-test's port steps: a boot's wait.
        con.expect("Error reading VPD - Manufacturing section\r\n", timeout=3 * TIMEOUT)
        con.expect("Error reading VPD - Manufacturing section\r\n")  # tried again
        self.ask("i2c vpd-ready normal")
        shown = con.expect(LOGIN).decode("latin-1").replace("\r\n", "\n")
        self.assertIn("Reading VPD - done\n", shown)
        self.assertNotIn("  tp2 @", shown)

    def test_new_address_asked_during_start_up_waits_for_the_interface(self):
        # Asked before "sc2" is up, the new address waits for it, is applied once it is up and
        # acknowledged (CPLD 0x44 bit 0x04).
        self.start()
        con = Console(self, self.console())
        con.expect("Reading VPD - done")
        self.ask("mm new-ip 10.0.0.5 255.255.255.0 10.0.0.1")
        con.expect(LOGIN, timeout=3 * TIMEOUT)
        deadline = self.deadline(TIMEOUT)
        while not int(self.ask("cpld reg 44")[0].split("= ")[1], 16) & 0x04:
            deadline.check(self, "new address never acknowledged")
            time.sleep(0.2)
        self.assertIn("ip-applied yes", self.ask("mm"))
        self.log_in(con)
        self.assertRegex(con.command("system/if/cur", "interface"),
                         r"sc2 \(unit number 2\):\n.*UP BROADCAST.*\n"
                         r"     Internet address: 10\.0\.0\.5\n"
                         r"     Netmask 0xffffff00 Subnetmask 255\.255\.255\.0\n")

    def test_bring_up_copies_the_system_mac(self):
        # Between two runs the manufacturing record's system MAC (offset 111) changes and offset
        # 159 is erased: the next bring-up writes the system MAC there again.
        p = self.start()
        con = Console(self, self.console())
        con.expect(LOGIN, timeout=3 * TIMEOUT)
        p.kill()
        p.wait()
        mac = bytes([0x02, 0x00, 0x51, 0x45, 0x4c, 0x77])
        with open(os.path.join(self.board, "vpd.bin"), "r+b") as f:
            f.seek(111)
            f.write(mac)
            f.seek(159)
            f.write(b"\xff" * 6)
        os.remove(os.path.join(self.dir, "pty"))  # the next run names its own console
        self.start()
        con = Console(self, self.console())
        con.expect(LOGIN, timeout=3 * TIMEOUT)
        # The bring-up's task writes it, and the console's login may come before its last byte.
        deadline = self.deadline(TIMEOUT)
        while self.vpd(159, 6) != mac:
            deadline.check(self, f"offset 159 holds {self.vpd(159, 6)!r}, not {mac!r}")
            time.sleep(0.1)

    def test_vpd_unreadable_at_the_network_start(self):
        # The VPD read at start-up, then its segment down: the bring-up and the management
        # interface's start find no system MAC and no default address, and "sc2" comes up with
        # the built-in defaults all the same.
        self.start()
        con = Console(self, self.console())
        con.expect("Reading VPD - done")
        self.ask("i2c segment vpd down")
        shown = con.expect(LOGIN, timeout=3 * TIMEOUT).decode("latin-1").replace("\r\n", "\n")
        at = shown.index("Error: Failed to read system mac from VPD.\n")
        at = shown.index("Error: Can't read system MAC from VPD..\n", at)
        shown.index("Error: cannot read default IP info from VPD\n", at)
        self.ask("i2c segment vpd up")
        self.log_in(con)
        # Without its address record it has none yet (a new one comes from the management
        # module).
        self.assertRegex(con.command("system/if/cur", "interface"),
                         r"sc2 \(unit number 2\):\n.*UP BROADCAST.*\n"
                         r"     Internet address: 0\.0\.0\.0\n")


if __name__ == "__main__":
    unittest.main()
