#!/usr/bin/python3
"""What the operator reads on a fresh board is true: the revision listing names the ports' PHYs,
the self-test and the traffic and loopback tests pass on a healthy board (taking the ports the
pair-link logic holds disabled for their run, and giving them back), a port truly down fails
them by name, a stopped test cleans up, and the tests whose work is not built say "<name>: not
available"."""

import os
import re
import select
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import TIMEOUT, Control, QelsimTest  # noqa: E402
from test_console import ASYNC_LINES, MENUS, Console  # noqa: E402

# Items not run by the walk: they reset the board, leave the menus (a shell, logout), run until a
# key, wait for a file on the console or stop feeding the watchdog.
NOT_RUN = {("system", "shell"), ("system", "crash"), ("system", "reset"), ("boot", "reset"),
           ("global", "exit"), ("global", "linux"), ("global", "wait"), ("manu", "loop"),
           ("emi", "rand"),
           ("dsw", "dswshell"), ("file", "xmodem"), ("file", "xpga"),
           ("debug/wdog", "stopfeed"), ("debug/wdog", "ena"), ("debug/wdog", "dis")}
# Items whose usage alone is their failure (with no words they did not run), and the one whose
# failure is the true answer on a fresh board (no download buffer to free).
USAGE_FAILS = {("roro", "reg"), ("file", "free")}
# The traffic chains that go out of the board through cables between external ports: on a board
# without them each fails and says, in one line, what it needs.
NEEDS_CABLES = {("traf", "pextn"): "  External  1 (0/0/48) =>   External  8 (0/0/49) needs a cable",
                ("traf", "emi"): "  External  1 (0/0/48) =>   External  8 (0/0/49) needs a cable",
                ("emi", "traf"): "  External  1 (0/0/48) =>   External  8 (0/0/49) needs a cable",
                ("path", "psnake"):
                    "  External  2 (0/0/50) =>   External  9 (0/0/51) needs a cable"}
# The questions of interactive items and the harmless answer to each.
ANSWERS = [(b"Enter username: ", b"\r"), (b"Enter password: ", b"\r"),
           (b"Re-enter password: ", b"\r"), (b"[y/n]: ", b"n\r"), (b"enter [e|<cr>]: ", b"\r")]


# The self-test loops frames through every port at each of its speeds and lengths, with a
# one-second fault-clearing wait per length: about 80 s of host time on a quiet host. A port
# menu's loopback item over every port waits out each port's link or receive time-outs.
SELF_TEST_TIMEOUT = 15 * TIMEOUT
# The port menus' loopback items (and the self-test) run over every port of their type; the walk
# runs them at one speed, one length and one frame each (lbspeed, lblen and lbcount, set before
# each such item).
LOOPBACK_MENUS = {"extn", "mgmt", "serdes"}
LOOPBACK_SETTINGS = ("/global/lbspeed 1000", "/global/lblen 64", "/global/lbcount 1")


RESULT = re.compile(r"^\S.*? \.+ (PASSED|FAILED|SKIPPED|STOPPED|DONE)\s*$", re.M)


def last_result(shown):
    """The result of the item: that of the last result line it showed."""
    found = RESULT.findall(shown)
    return found[-1] if found else None


def port_enables(info):
    """Each port's enable in a /ports/info listing: {sys port: "ENA"|"dis"}."""
    rows = [line.split() for line in info.splitlines()]
    return {r[0]: r[5] for r in rows if len(r) > 6 and r[0].isdigit() and r[4].startswith("(")}


class OperatorView(QelsimTest):
    def logged_in(self):
        self.start()
        con = Console(self, self.console())
        con.login()
        con.prompt()
        return con

    def test_revs_and_unbuilt_tests(self):
        con = self.logged_in()
        revs = con.command("/system/revs", "System")
        phys = revs.split("---- PHY Devices ----\n")[1].split("---- MISC Devices ----")[0]
        rows = [line.split() for line in phys.splitlines() if line.strip()]
        names = [" ".join(r[:2]) for r in rows]
        for name in ("SerDes 1", "Management 1", "External 1", "External 14"):
            self.assertIn(name, names, revs)
        self.assertTrue(all(r[2] and r[3].startswith("rev=") for r in rows), revs)

        # The packet-memory test runs its four pattern steps over the packet engine's buffers
        # (shown one level deeper at a higher verbosity) and passes.
        pkt = con.command("/roro/pkt", "Rorori Complex Tests")
        self.assertRegex(pkt, r"Rorori RX/TX Packet Memory Test[ .]*PASSED")
        self.assertNotIn("FAILED", pkt)
        bist = con.command("/roro/bist", "Rorori Complex Tests")
        self.assertIn("bist: this chip has no built-in self-test engine\n", bist)
        self.assertIn("SKIPPED", bist)
        # Every manufacturing test is built: the list marks none as not available, and 2.5
        # passes.
        listed = con.command("/manu/list", "Manufacturing Test")
        self.assertIn("  [ 2.5] - Rorori RX/TX Packet Memory Test\n", listed)
        self.assertNotIn("(not available)", listed)
        ran = con.command("/manu/run 2.5", "Manufacturing Test")
        self.assertRegex(ran, r"TEST 2\.5 Rorori RX/TX Packet Memory Test[ .]*PASSED")
        self.assertNotIn("FAILED", ran)

    def test_self_test_of_a_fresh_board(self):
        con = self.logged_in()
        post = self.run_item(con, "/system/test", "System", SELF_TEST_TIMEOUT)
        post = post[post.index("\n") + 1:post.rindex("\nCLI [")]
        # The quick datapath test takes the ports the pair-link logic holds disabled (the blade
        # ports without a partner, the standby management port) for its run: nothing fails.
        failed = [line for line in post.splitlines() if line.rstrip().endswith("FAILED")]
        self.assertEqual(failed, [], post)
        self.assertRegex(post, r"\(0x4a\) Quick Datapath Test  \.+ PASSED")
        self.assertRegex(post, r"\nPOST \.+ PASSED")
        self.assertIn("**** SWITCH MUST BE RESET ! ****", post)  # the closing box stays
        self.assertRegex(post, r"Rorori RX/TX Packet Memory Test[ .]*PASSED")
        self.assertNotIn("not available", post)
        ctl = Control(self.ctl)
        try:
            cpld = ctl.ask("cpld")
        finally:
            ctl.close()
        self.assertIn("fault-led off", cpld, cpld)
        self.assertIn("post 0xff", cpld, cpld)

    def test_traffic_and_loopback_tests_of_a_fresh_board(self):
        con = self.logged_in()
        before = port_enables(self.run_item(con, "/ports/info", "Port"))
        self.run_item(con, "/traf/secs 2", "Traffic Tests")
        for line, title in (("/traf/test", "Traffic Tests"), ("/traf/snake mac", "Traffic Tests"),
                            ("/traf/mgmt mac", "Traffic Tests"),
                            ("/extn/ext 1", "External Ports Tests")):
            shown = self.run_item(con, line, title, SELF_TEST_TIMEOUT)
            with self.subTest(item=line):
                self.assertEqual(last_result(shown), "PASSED", shown)
        # A management port loops back externally only through a plug: the test says so.
        shown = self.run_item(con, "/mgmt/ext 1", "Management Module Ports Tests")
        self.assertIn("Management  1 (0/0/47) @ 100Mb needs a loopback plug on the far end\n",
                      shown)
        self.assertEqual(last_result(shown), "SKIPPED", shown)
        # The tests gave the ports back as they found them.
        self.assertEqual(port_enables(self.run_item(con, "/ports/info", "Port")), before)
        # With the plug on its far end, the management port loops at its own speed.
        ctl = Control(self.ctl)
        try:
            self.assertEqual(ctl.ask("port 47 far plug"), ["port 47 far plug"])
            shown = self.run_item(con, "/mgmt/ext 1", "Management Module Ports Tests")
            self.assertEqual(last_result(shown), "PASSED", shown)
        finally:
            ctl.close()

    def test_a_missing_phy_leaves_the_board_up(self):
        # Blade 1's SerDes PHY stops answering (it reads all ones, which reads as link up): link
        # scan's update of the port fails. Any reset ends qelsim here.
        self.start("--exit-on-reset")
        con = Console(self, self.console())
        con.login()
        con.prompt()
        ctl = Control(self.ctl)
        try:
            self.assertEqual(ctl.ask("phy 37 int absent on"), ["phy 37 absent on"])
            # The failed update is reported once and the change kept: nothing more through the
            # error rule's delay (10 s of the board's time), no port taken out of link scan.
            con.expect("Port ge36: dsw_port_update failed: ")
            later = self.watch(con, 8)
            self.assertNotIn("dsw_port_update failed", later)
            self.assertNotIn("temporarily removed from linkscan", later)
            for setting in LOOPBACK_SETTINGS:
                self.run_item(con, setting, "Global Commands")
            # The external loopback goes out through that PHY: with the plug in place the test
            # fails and says why, rather than asking for a plug; after the quick datapath test
            # (which loops every port at its MAC, with the PHY powered down, and runs to its end)
            # just the same.
            self.assertEqual(ctl.ask("port 37 far plug"), ["port 37 far plug"])
            for line in ("/serdes/ext 1", "/traf/test", "/serdes/ext 1"):
                title = "Traffic Tests" if line.startswith("/traf") else "SerDes Ports Tests"
                shown = self.run_item(con, line, title, SELF_TEST_TIMEOUT)
                with self.subTest(item=line):
                    if line == "/traf/test":
                        self.assertRegex(shown, r"Reset Datapath \.+ PASSED")
                        self.assertEqual(last_result(shown), "PASSED", shown)
                        continue
                    self.assertIn("    SerDes  1 (0/0/37): its PHY does not answer\n", shown)
                    self.assertNotIn("needs a loopback plug", shown)
                    self.assertEqual(last_result(shown), "FAILED", shown)
            # External 1's PHY gone: each test that reaches it fails and names the port.
            self.assertEqual(ctl.ask("phy 48 ext absent on"), ["phy 48 absent on"])
            for line in ("/extn/pid", "/extn/phy 1", "/extn/ext 1"):
                shown = self.run_item(con, line, "External Ports Tests", SELF_TEST_TIMEOUT)
                with self.subTest(item=line):
                    self.assertIn("  External  1 (0/0/48): its PHY does not answer\n", shown)
                    self.assertEqual(last_result(shown), "FAILED", shown)
            self.assertIsNone(self.procs[0].poll(), self.ended())
            self.assertIn("fault-led off", "\n".join(ctl.ask("cpld")))
        finally:
            ctl.close()

    def watch(self, con, seconds):
        """What the console shows over `seconds` (as the board counts them, TargetDeadline)."""
        deadline = self.deadline(seconds)
        while not deadline.passed():
            ready, _, _ = select.select([con.fd], [], [], 0.2)
            if ready:
                con.buf = ASYNC_LINES.sub(b"", con.buf + os.read(con.fd, 65536))
        shown, con.buf = con.buf, b""
        return shown.decode("latin-1").replace("\r\n", "\n")

    def test_a_test_stopped_by_a_key_cleans_up(self):
        con = self.logged_in()
        self.run_item(con, "/traf/secs 2", "Traffic Tests")
        for key in (b" ", b"\x03", b"\x1a"):  # Space, Ctrl-C, Ctrl-Z
            with self.subTest(key=key):
                # The key comes while the loopback engine starts: every step after it is
                # skipped but the clean-up's.
                con.type("/traf/srds mac\r")
                con.expect("diagDSW_lb_init(sp->dsw_unit", SELF_TEST_TIMEOUT)
                con.type(key)
                shown = con.prompt("Traffic Tests", SELF_TEST_TIMEOUT)
                self.assertRegex(shown, r"LB CleanUp \.+ PASSED")
                self.assertRegex(shown, r"Reset Datapath \.+ PASSED")
                self.assertEqual(last_result(shown), "STOPPED", shown)
                shown = self.run_item(con, "/traf/self e 1 mac", "Traffic Tests",
                                      SELF_TEST_TIMEOUT)
                self.assertNotIn("alread", shown)
                self.assertEqual(last_result(shown), "PASSED", shown)

    def run_item(self, con, line, title, timeout=TIMEOUT):
        """Types an item's line and answers its questions; what it showed up to the prompt."""
        con.type(line + "\r")
        prompt = ("\r\nCLI [%s]# " % title).encode()
        deadline = self.deadline(timeout)
        answered = 0
        while prompt not in con.buf:
            deadline.check(self, "%s: no prompt in %r" % (line, con.buf))
            if any(p.poll() is not None for p in self.procs):
                self.fail("%s: no prompt in %r%s" % (line, con.buf[-3000:], self.ended()))
            for question, answer in ANSWERS:
                if con.buf.endswith(question) and answered < 8:
                    con.type(answer)
                    con.buf += b"\n"  # answered: not the end of the buffer any more
                    answered += 1
            ready, _, _ = select.select([con.fd], [], [], 0.2)
            if ready:
                con.buf = ASYNC_LINES.sub(b"", con.buf + os.read(con.fd, 65536))
        at = con.buf.index(prompt) + len(prompt)
        shown, con.buf = con.buf[:at], con.buf[at:]
        return shown.decode("latin-1").replace("\r\n", "\n")

    def test_every_item_answers_without_a_failure_for_unbuilt_work(self):
        # Every item of every menu, with no words (those that need some print their usage): it
        # shows something, never FAILED but where the board lacks the cables an item needs (and
        # then it says so), and the board stays up to the next item. The tally of the items that
        # answer "not available": none (what is left, the README's "What the system does not do
        # yet", lies below the menus).
        con = self.logged_in()
        ran = 0
        unavailable = []
        failed = []
        for title, path, rows in MENUS:
            if path is None:
                continue
            for kw, _, submenu, _, _, _, flags in rows:
                if not kw or submenu is not None or flags == "alias" or (path, kw) in NOT_RUN:
                    continue
                line = "/" + (path + "/" if path else "") + kw
                long_run = path in LOOPBACK_MENUS or (path, kw) == ("system", "test")
                if long_run:
                    for setting in LOOPBACK_SETTINGS:
                        self.run_item(con, setting, "Global Commands")
                shown = self.run_item(con, line, title,
                                      SELF_TEST_TIMEOUT if long_run else TIMEOUT)
                body = shown[shown.index("\n") + 1:shown.rindex("\nCLI [")] if "\n" in shown else ""
                if "not available" in body:
                    unavailable.append(line)
                if "FAILED" in body and (path, kw) not in USAGE_FAILS:
                    failed.append((path, kw))
                with self.subTest(item=line):
                    self.assertTrue(body.strip(), "%s printed nothing" % line)
                    if (path, kw) in NEEDS_CABLES:
                        self.assertIn(NEEDS_CABLES[path, kw] + " between the two ports\n", body)
                ran += 1
        self.assertGreater(ran, 250)
        self.assertEqual(unavailable, [])
        # The tally: what fails on this board is what its missing cables explain.
        self.assertEqual(sorted(failed), sorted(NEEDS_CABLES))
        self.assertIsNone(self.procs[0].poll(), "qelsim ended")


if __name__ == "__main__":
    unittest.main()
