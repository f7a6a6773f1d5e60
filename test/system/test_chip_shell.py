#!/usr/bin/python3
"""The chip command shell as an operator sees it: entered from the register menu's dswshell item,
statements and their results, unit lines, the history, help, unimplemented commands, Ctrl-C and
leaving back to the menu."""

import os
import re
import shutil
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import Control, QelsimTest  # noqa: E402
from test_console import LOG_LINES, Console  # noqa: E402

PROMPT = "DSW.0> "
MENU = "DSW Low Level Utils"


class ChipShell(QelsimTest):
    def shell(self, *extra):
        self.start(*extra)
        con = Console(self, self.console())
        con.login()
        con.prompt()
        con.type("/dsw/dswshell\r")
        con.expect("/dsw/dswshell\r\n" + PROMPT)
        # Scripts are looked for on the flash only (the home directory is the boot host's).
        self.assertEqual(self.line(con, "setenv path flash:"), "")
        return con

    def line(self, con, text):
        """Types a shell line; what it showed between its echo and the next prompt."""
        con.type(text + "\r")
        shown = con.expect(PROMPT).decode("latin-1")
        self.assertTrue(shown.startswith(text + "\r\n"), shown)
        return shown[len(text) + 2:-len(PROMPT)].replace("\r\n", "\n")

    def test_register_menu_dumps_a_table_through_the_shell(self):
        # The debug menu's table dump prints through the chip shell's own table dump.
        self.start()
        con = Console(self, self.console())
        con.login()
        con.prompt()
        index = re.search(r"\nVLAN_TAB = (\d+)", con.command("/dsw/debug/tabindex", "Debug"))
        self.assertIsNotNone(index)
        refused = con.command(f"dumptbl 0 {index.group(1)} 999 1 1 0", "Debug")
        copy = re.search(r"Error, copyno out of range: min=(\d+) max=\d+", refused)
        self.assertIsNotNone(copy, refused)
        shown = con.command(f"dumptbl 0 {index.group(1)} {copy.group(1)} 1 1 0", "Debug")
        self.assertNotIn("not available", shown)
        self.assertRegex(shown, r"^VLAN\.\w+\[1\]: <[^>]*VALID=1")

    def test_datapath_vlan_list_names_the_ports_through_the_shell(self):
        # The VLAN list shows each bitmap as the chip shell's port names, then in hexadecimal.
        self.start()
        con = Console(self, self.console())
        con.login()
        con.prompt()
        shown = con.command("/path/utils/vlans", "Datapath Utilities")
        vlan = re.search(r"\nvlan 1 unit 0\tports (\S+) \((0x[0-9a-f]+)\), "
                         r"untagged (\S+) \((0x[0-9a-f]+)\)\n", shown)
        self.assertIsNotNone(vlan, shown)
        self.assertRegex(vlan.group(1), r"^(cpu|ge)", shown)
        self.assertNotRegex(vlan.group(3), r"^0x", shown)

    def test_statements_units_help_and_leaving(self):
        con = self.shell()
        self.assertEqual(self.line(con, "echo a; nosuch; echo b"), "a\nUnknown command: nosuch\nb\n")
        # Along the default path (".", the factory boot host's directory, a host outside the
        # networks the board may reach) a mistyped word is only an unknown command.
        self.assertEqual(self.line(con, "setenv path"), "")
        self.assertEqual(self.line(con, "nosuch"), "Unknown command: nosuch\n")
        self.assertEqual(self.line(con, "setenv path flash:"), "")
        self.assertEqual(self.line(con, "echo $?"), "0\n")
        self.line(con, "5")
        self.assertEqual(self.line(con, "echo $?"), "0\n")
        self.line(con, "0")
        self.assertEqual(self.line(con, "echo $?"), "-1\n")
        self.assertTrue(self.line(con, "check").startswith("Usage (CHecK): Parameters: check [SYNC]"))
        self.assertEqual(self.line(con, "*:echo u$unit"), "u0\n")
        shown = self.line(con, "0:echo $devname $pcidev $pcirev $rorori")
        self.assertRegex(shown, r"^\S+ 0xb218 0x01 1\n$")
        self.assertEqual(self.line(con, "12:echo"), "Error: Bad unit specification\n")
        self.assertEqual(self.line(con, "5:echo"), "Error: Unit 5 out of range\n")
        self.assertEqual(self.line(con, "1::"), "Error: Unit 1 out of range\n")
        self.assertEqual(self.line(con, "0::"), "Override default SOC device set to 0\n")
        self.assertEqual(self.line(con, "0:"), "Default SOC device set to 0\n")
        self.assertEqual(self.line(con, "echo x y"), "x y\n")
        self.assertEqual(self.line(con, "echo !!"), "echo echo x y\necho x y\n")
        self.assertEqual(self.line(con, "echo !$"), "echo y\ny\n")
        # The up-arrow recalls the console's own history, which the shell's lines do not join:
        # the menu line that entered the shell comes back, not "echo !$".
        con.type("\x1b[A\r")
        shown = con.expect(PROMPT).decode("latin-1")
        self.assertIn("Unknown command: /dsw/dswshell\r\n", shown)
        self.assertNotIn("echo", shown)
        shown = self.line(con, "?")
        self.assertIn("Commands common to all modes:\n", shown)
        self.assertNotIn("BKPmon", shown)
        shown = self.line(con, "help quit")
        self.assertEqual(shown, 'Usage (quit): is an alias for "EXIT"\n'
                                "Usage: Not available for command: EXIT\n")
        self.assertEqual(self.line(con, "help nosuch exit; echo $?"),
                         "Usage: Command not found: nosuch\n"
                         "Usage: Not available for command: EXIT\n-1\n")
        shown = self.line(con, "dump ?")
        self.assertTrue(shown.startswith("Usage (Dump): Usages:\n\tDUMP [File=<name>]"), shown)
        # Ctrl-C at the prompt: the loop goes on with -5 in "?".
        con.type("\x03")
        con.expect("Interrupt")
        con.expect(PROMPT)
        self.assertEqual(self.line(con, "echo $?"), "-5\n")
        # EXIT in the middle of a line leaves after the first statement.
        con.type("echo a; exit; echo b\r")
        shown = con.expect("CLI [%s]# " % MENU).decode("latin-1")
        self.assertEqual(shown, "echo a; exit; echo b\r\na\r\n\r\nCLI [%s]# " % MENU)
        # "~" leaves as well.
        con.type("dswshell\r")
        con.expect(PROMPT)
        con.type("~\r")
        con.expect("EOF\r\n")
        con.expect("CLI [%s]# " % MENU)

    def tftpd(self):
        """tftpd-hpa on a free loopback port serving a fresh folder: (folder, port)."""
        if os.geteuid() != 0 or shutil.which("in.tftpd") is None:
            self.skipTest("tftpd-hpa as root")
        root = os.path.join(self.dir, "tftp")
        os.mkdir(root)
        os.chmod(root, 0o777)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        p = subprocess.Popen(["/usr/sbin/in.tftpd", "-L", "-s", root, "-a", "127.0.0.1:%d" % port],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        self.procs.append(p)
        deadline = time.monotonic() + 10
        while subprocess.run(["ss", "-uln", "sport = :%d" % port], capture_output=True,
                             text=True).stdout.count("127.0.0.1") == 0:
            self.assertLess(time.monotonic(), deadline, "tftpd did not bind")
            time.sleep(0.05)
        return root, port

    def test_remote_scripts_and_interrupting_one(self):
        root, port = self.tftpd()
        with open(os.path.join(root, "t.soc"), "w") as f:
            f.write("echo [$1] [$2]\necho two\n0\necho four\n")
        with open(os.path.join(root, "long.soc"), "w") as f:
            f.write("echo started\n" + "noecho $unit 'a b' c d\n" * 100000)
        con = self.shell("--set", "tftp-port=%d" % port)
        # "tftp%@host:file": the empty password keeps the boot line's from making it FTP; the
        # name is single-quoted because '@' starts a variable reference.
        self.line(con, "local 1 outer")
        self.assertEqual(self.line(con, "rcload 'tftp%@127.0.0.1:t.soc' A B; echo $1"),
                         "[A] [B]\ntwo\n"
                         "Error: file tftp%@127.0.0.1:t.soc: line 3 (error code -1): "
                         "script terminated\nouter\n")
        # Ctrl-C in the middle of a long script, once its first line has run: "Interrupt", -5
        # and the prompt.
        con.type("rcload 'tftp%@127.0.0.1:long.soc'\r")
        con.expect("\r\nstarted\r\n")
        con.type("\x03")
        con.expect("\r\nInterrupt\r\n")
        con.expect(PROMPT)
        self.assertEqual(self.line(con, "echo $?"), "-5\n")


    def test_detach_stops_what_uses_the_unit_and_attach_brings_it_back(self):
        # Link scan, counter collection, the pair-link task and the monitor's sensor reads over
        # the chip's I2C bus all reach unit 0 on their own: the detach stops them first (no task
        # touches the detached unit's freed locks), the attach starts them again.
        con = self.shell()
        ctl = Control(self.ctl)
        self.addCleanup(ctl.close)

        def temp3():
            return next(r for r in ctl.ask("mm") if r.startswith("temp3 "))

        def tasks():
            return {row.split()[0] for row in ctl.ask("tasks")[1:]}

        def typed(text, prompt):
            con.type(text + "\r")
            shown = con.expect(prompt).decode("latin-1").replace("\r\n", "\n")
            return LOG_LINES.sub("", shown)[len(text) + 1:-len(prompt)]

        def settles(read, want):
            deadline = self.deadline()
            while (got := read()) != want:
                deadline.check(self, f"{got!r}, not {want!r}")
                time.sleep(0.2)

        ctl.ask("i2c temp tp3 40")
        settles(temp3, "temp3 40")
        self.assertIn("Linkscan enabled", self.line(con, "linkscan"))
        self.assertLessEqual({"dswLINK.0", "dswCNTR.0", "qel_pairlink", "I2C"}, tasks())
        self.assertEqual(typed("detach", "DSW.-1> "), "")
        # A few of the monitor's passes: the sensors keep their last reading, nothing reports.
        ctl.ask("i2c temp tp3 41")
        deadline = self.deadline(3)
        while not deadline.passed():
            time.sleep(0.2)
        self.assertEqual(temp3(), "temp3 40")
        self.assertEqual(typed("echo still", "DSW.-1> "), "still\n")
        running = tasks()
        self.assertFalse({"dswLINK.0", "dswCNTR.0"} & running, running)
        self.assertLessEqual({"qel_pairlink", "I2C"}, running)
        shown = typed("attach 0", "DSW.0> ")
        self.assertNotIn("rror", shown)
        self.assertNotIn("failed", shown)
        self.assertIn("Linkscan enabled", self.line(con, "linkscan"))
        self.assertLessEqual({"dswLINK.0", "dswCNTR.0", "qel_pairlink", "I2C"}, tasks())
        settles(temp3, "temp3 41")
        self.assertNotIn("Assertion", con.buf.decode("latin-1"))

if __name__ == "__main__":
    unittest.main()
