#!/usr/bin/python3
"""What the operator reads on a fresh board is true: the revision listing names the ports' PHYs,
the self-test passes where its steps are not built (each says so) and fails only the quick
datapath test, and the tests whose work is not built say "<name>: not available"."""

import os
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
# Items whose usage alone is their failure (with no words they did not run), and those whose
# failure is the true answer on a fresh board (no download buffer to free; no cables or plugs
# for the traffic chains nor for the SerDes ports' external loopback, which has no PHY to loop
# it, and the standby management port disabled for the quick test and the self-test that runs
# it).
USAGE_FAILS = {("roro", "reg"), ("file", "free"), ("traf", "test"), ("traf", "pextn"),
               ("traf", "emi"), ("emi", "traf"), ("path", "psnake"), ("system", "test"),
               ("serdes", "ext")}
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
        # The one failure of a fresh board is the quick datapath test's: Management 1, the
        # standby management port, is disabled, so its chain cannot be set up.
        failed = [line.split(" .")[0] for line in post.splitlines()
                  if line.rstrip().endswith("FAILED")]
        self.assertEqual(failed, ["Setup Datapath", "(0x4a) Quick Datapath Test ", "POST",
                                  "System Power On Self Test Execute"], post)
        self.assertIn("\nERROR : Port Disabled or Link Down ... \n", post)
        self.assertRegex(post, r"Rorori RX/TX Packet Memory Test[ .]*PASSED")
        self.assertNotIn("not available", post)
        ctl = Control(self.ctl)
        try:
            cpld = "\n".join(ctl.ask("cpld"))
        finally:
            ctl.close()
        self.assertIn("fault-led on", cpld.splitlines(), cpld)
        self.assertIn("post 0x4a", cpld.splitlines(), cpld)

    def run_item(self, con, line, title, timeout=TIMEOUT):
        """Types an item's line and answers its questions; what it showed up to the prompt."""
        con.type(line + "\r")
        prompt = ("\r\nCLI [%s]# " % title).encode()
        deadline = self.deadline(timeout)
        answered = 0
        while prompt not in con.buf:
            deadline.check(self, "%s: no prompt in %r" % (line, con.buf))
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
        # shows something, never FAILED, and the board stays up to the next item. The tally of
        # the items that answer "not available": none (what is left, the README's "What the
        # system does not do yet", lies below the menus).
        con = self.logged_in()
        ran = 0
        unavailable = []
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
                with self.subTest(item=line):
                    self.assertTrue(body.strip(), "%s printed nothing" % line)
                    if (path, kw) not in USAGE_FAILS:
                        self.assertNotIn("FAILED", body)
                ran += 1
        self.assertGreater(ran, 250)
        self.assertEqual(unavailable, [])
        self.assertIsNone(self.procs[0].poll(), "qelsim ended")


if __name__ == "__main__":
    unittest.main()
