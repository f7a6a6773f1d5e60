#!/usr/bin/python3
"""The board's port map as the operator and the management module see it: the bring-up's port
steps and the unit start at start, the ports of the configuration table in a saved dump per
chassis, the management module's external-port switch as the chip's MAC and PHY show it, and the
monitor task's port watch (receive discards)."""

import os
import re
import select
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import TIMEOUT, Control, QelsimTest, wait_for_task  # noqa: E402
from test_console import Console, result_line  # noqa: E402

# The bring-up's steps in their order, with the result each gives on a new board; the unit start
# switches link scanning on.
BRINGUP = [("(    ) Device Mapping ", "DONE   "), ("(    ) Platform Init ", "PASSED "),
           ("(    ) Port Mapping ", "PASSED "), ("(0x20) SDK Driver Init ", "PASSED "),
           ("(    ) Device Count ", "PASSED "), ("(0x22) RORO Driver Init ", "PASSED "),
           ("(0x25) RORO SOC Init ", "PASSED "), ("(0x29) RORO Attach ", "PASSED "),
           ("(0x2b) RORO Setupchip ", "PASSED "), ("(0x2d) RORO Config ", "PASSED "),
           ("(0x10) I2C Test ", "PASSED "),
           ("(0x11) Flash CRC Test ", "PASSED "), ("(    ) Device Init ", "PASSED "),
           ("(    ) PortMap Init ", "DONE   "), ("(0x31) RORO Ports ", "PASSED "),
           ("(0x35) RORO Start ", "PASSED "), ("(0x7f) Platform Run ", "DONE   ")]
CELL_POOL = re.compile(rb"SYSLOG: (\d\d):(\d\d):(\d\d) Cell Buffer Pool is full for port (\w+)!")


def table_rows(dump):
    """The rows of the configuration table in a crash dump: (port, name, shutdown)."""
    rows = []
    for row in dump.split("\n"):
        m = re.fullmatch(r" +(\d+) +(\w+) +(\S+) +(full|half) +(yes|no) ", row)
        if m:
            rows.append((int(m.group(1)), m.group(2), m.group(5)))
    return rows


class PortMap(QelsimTest):
    def boot(self, *extra):
        self.start(*extra)
        return Console(self, self.console())

    def test_start_up_steps_and_tasks(self):
        con = self.boot()
        shown = con.expect("\r\nEnter username: ").decode("latin-1")
        at = shown.index(result_line("diagPOSTInit()", "DONE   "))
        for name, word in BRINGUP:
            started = shown.find(result_line(name, "STARTED"), at)
            self.assertGreaterEqual(started, at, f"step {name} not in order in {shown[at:]!r}")
            at = shown.find(result_line(name, word), started)
            self.assertGreater(at, started, f"step {name} not {word} in {shown[started:]!r}")
        # Each port of the unit is initialised as a step of its own, into software link scan;
        # the External ports' PHYs take their settings.
        for name, word in (("  External  1 (0/0/48) Init", "PASSED "),
                           ("    SerDes 14 (0/0/28) Init", "PASSED ")):
            self.assertRegex(shown, re.escape(name) + r" \.+ " + word)
        # The diagnostic layer's start road: the SDK banner, no driver variables for this chip,
        # the board's 20 PHY addresses (chip port 3 has none) and the unit initialisation's steps.
        self.assertIn("\r\nSDK 5.4.5\r\n", shown)
        driver = shown[shown.index(result_line("(0x20) SDK Driver Init ", "STARTED")):
                       shown.index(result_line("(0x20) SDK Driver Init ", "PASSED "))]
        for step in ("sysconf_init()", "sysconf_probe()"):
            self.assertRegex(driver, "#" + re.escape(step) + r" +pass ")
        self.assertNotIn("diag_property(", driver)
        self.assertEqual(len(re.findall(r"PHY Map \( 0/[ \d]\d\) [ \d]\d\r\n", shown)), 20)
        self.assertNotIn("PHY Map ( 0/ 3)", shown)
        soc = shown[shown.index(result_line("(0x25) RORO SOC Init ", "STARTED")):]
        for step in ("soc_reset_init(unit)", "soc_misc_init( unit)", "soc_mmu_init( unit)",
                     "diag_dma_init( unit)", "dsw_init( unit)", "diag_links(unit, false)",
                     "dsw_vlan_port_remove(unit, DSW_VLAN_DEFAULT, PBMP_CMIC(unit))",
                     "dsw_linkscan_register(unit, diag_linkscan_handler)"):
            text = re.escape(step[:50]) + r"[^\r\n]*"
            self.assertRegex(soc, "(?s)#" + text + r" +start .*?#" + text + r" +pass ")
        # The unit start: link scanning every 250 ms, every port into VLAN 1, the links up.
        start = shown[shown.index(result_line("(0x35) RORO Start ", "STARTED")):]
        for step in ("dsw_linkscan_enable_set(unit, LINKSCAN_TIMEOUT)",
                     "dsw_vlan_port_add(unit, DSW_VLAN_DEFAULT, PBMP_ALL(unit), PBMP_PORT_A",
                     "diag_links(unit, true)"):
            self.assertRegex(start, "(?s)#" + re.escape(step) + r" +start .*?#" + re.escape(step)
                             + r" +pass ")
        self.assertIn("External Links UP Unit 0\r\n", start)
        self.assertIn("No POST errors (0xff)", shown)
        ctl = Control(self.ctl)
        self.assertIn("post 0xff", ctl.ask("cpld"))
        wait_for_task(self.ctl, "dswCNTR.0")
        wait_for_task(self.ctl, "dswLINK.0")

    def test_basic_self_test_runs_by_name_from_the_target_shell(self):
        con = self.boot()
        con.login()
        con.prompt()
        con.type("system\r")
        con.prompt("System")
        con.type("shell\r")
        con.expect("-> ")
        con.type("diagPOST_basic\r")
        shown = con.expect("-> ").decode("latin-1")
        at = 0
        for name in ("(0x10) I2C Test ", "(0x11) Flash CRC Test "):
            at = shown.find(name, at)
            self.assertGreaterEqual(at, 0, f"no {name!r} in {shown!r}")
            self.assertRegex(shown[at:], re.escape(name) + r" *\.+ PASSED")

    def test_pair_link_enables_a_blade_partner_for_five_seconds(self):
        con = self.boot()
        con.login()
        con.prompt()
        ctl = Control(self.ctl)
        # The module's management module turns the External ports on; the pair-link start has
        # run once the console's start-up ends (its lines come in the syslog).
        ctl.ask("mm ports on")
        ctl.ask("port 52 far peer")  # EXT3's cable; SerDes 3 has no blade behind it
        # Read raw: the console helper takes the link-change lines out.
        shown, deadline = con.buf.decode("latin-1"), self.deadline(TIMEOUT)
        while "**** Disabling port EXT3 ****" not in shown:
            deadline.check(self, shown[-2000:])
            ready, _, _ = select.select([con.fd], [], [], 1)
            if ready:
                shown += os.read(con.fd, 65536).decode("latin-1")
        at = 0
        for line in ("**** Port EXT3 is  UP  ****", "**** Enabling port INT3 ****",
                     "**** Disabling port EXT3 ****"):
            at = shown.find(line, at)
            self.assertGreaterEqual(at, 0, f"no {line!r} in {shown!r}")
        self.wait_for_mac(ctl, 52, "receive off")

    def test_saved_dump_lists_the_ports_of_the_chassis(self):
        # At this time scale each start-up's console takes most of a minute: two waits each.
        con = self.boot("--time-scale", "2")
        con.expect(result_line("(0x35) RORO Start ", "STARTED"))
        con.login()
        con.prompt()
        ctl = Control(self.ctl)
        ctl.ask("port 48 far peer")  # EXT1's cable
        # A new board's management module keeps the external ports off; it turns them on and off
        # again, each port through the configuration record: EXT1's link comes up and frames
        # pass, then its PHY goes down with the MAC's receiver. Then the module moves to a ZQ-T
        # chassis, which the crash's restart reads.
        for state, was, now, mac in (("on", "dis", "en", "frames pass"),
                                     ("off", "en", "dis", "frames blocked")):
            ctl.ask("mm ports " + state)
            for port in range(17, 31):
                con.expect('User "admin": Configuration change - port %d set from %sabled to %sabled.'
                           % (port, was, now))
            shown = self.wait_for_mac(ctl, 48, mac)
            if state == "off":
                self.assertIn("receive off", shown)
                self.assertIn("PHY down", shown)
        ctl.ask("mm bay 0 1 1 0")
        con.type("system\r")
        con.prompt("System")
        con.type("crash\r")
        con.expect(result_line("(0x35) RORO Start ", "STARTED"))
        shown = con.expect("\r\nEnter username: ").decode("latin-1")
        self.assertIn("ZQ-T Chassis IO Module Bay: 1", shown)
        con.type("admin\rvortu\r")
        con.prompt()
        con.command("system", "System")
        rows = table_rows(con.command("cdump", "System"))
        expected = [(p, ("INT%d" % p) if p <= 8 else ("MGT%d" % (p - 14)) if p <= 16
                     else "EXT%d" % (p - 16), "yes" if p >= 17 else "no")
                    for p in list(range(1, 9)) + list(range(15, 25))]
        self.assertEqual(rows, expected)

    def test_monitor_reports_receive_discards_at_most_every_31_seconds(self):
        con = self.boot()
        con.expect("\r\nEnter username: ")
        ctl = Control(self.ctl)
        seen = b""

        def report(port):
            nonlocal seen
            while True:
                m = CELL_POOL.search(seen)
                if m:
                    seen = seen[m.end():]
                    self.assertEqual(m.group(4).decode(), port)
                    return int(m.group(1)) * 3600 + int(m.group(2)) * 60 + int(m.group(3))
                seen += con.expect(b"\r\n")

        ctl.ask("counter 48 RDISC 1")
        first = report("EXT1")
        ctl.ask("counter 48 RDISC 2")  # again at once: held off
        second = report("EXT1")
        self.assertGreaterEqual((second - first) % 86400, 30)
        ctl.ask("counter 13 RDISC 7")  # system port 30
        report("EXT14")


if __name__ == "__main__":
    unittest.main()
