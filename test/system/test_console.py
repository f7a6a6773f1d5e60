#!/usr/bin/python3
"""The console on a new board: the start-up step lines, the login, the menu listings of all 29
menus as the menu data file gives them, every keyword answering, the usage of every item that has
one, the command line's word lookup and history recall, and the line editor's keys, all read on
the console pseudo-terminal as an operator's terminal shows them (the tty turns each line feed
into CR LF)."""

import os
import re
import select
import socket
import sys
import time
import unittest

import yaml

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import TIMEOUT, QelsimTest  # noqa: E402

# The start-up steps, in order.
STEPS = ["diagCPLD_init()", "initWatchdog()", "diagStopInit()", "diagCLI_init()",
         "diagPOSTInit()", "xpgaUpdate()", "tarnix_vpd()", "sys_ip_init()", "config_load()",
         "PairLinkInit()", "packetStatInit()"]
# The step that starts the monitor task: from the next step on, a line of the monitor's own,
# "(hh:mm:ss) text", may stand inside a step's line, which the step then writes again in full.
MONITOR_STEP = "tarnix_vpd()"
MONITOR_LINE = re.compile(r"\(\d\d:\d\d:\d\d\) [^\r\n]*\r\n")
VPD_UPDATE = re.compile(r"VPD update: [^\r\n]*\r\n")
# Steps that print their own lines while they run.
# Steps whose own lines, or the monitor task's (running from the VPD step on), may stand between
# their STARTED and DONE lines.
PRINTING_STEPS = {"diagPOSTInit()", "xpgaUpdate()", "tarnix_vpd()", "config_load()"}
# The switch bring-up's self-test steps, after "diagPOSTInit()": POST code and title, each passing.
BRINGUP_STEPS = ["(    ) Platform Init ", "(0x20) SDK Driver Init ", "(0x22) RORO Driver Init ",
                 "(0x10) I2C Test ", "(0x11) Flash CRC Test ", "(    ) Device Init "]


def without_other_tasks(text):
    """The text without the lines of the monitor task and of the management address's VPD check,
    which may come between any two lines of the boot on a busy host."""
    return VPD_UPDATE.sub("", MONITOR_LINE.sub("", text))


def result_line(name, word):
    """A top-level result line: name, blank, dots to column 71, blank, the 7-character word."""
    return name + " " + "." * (70 - len(name)) + " " + word


# The menu tree, from the data file the firmware's tables are generated from.
MENUS_YAML = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "diag", "core",
                          "menus.yaml")


def load_menus():
    """Every menu of the data file, "Main" first: title, the path of keywords from "Main" (None
    when no item reaches it), and its items in order as (keyword, help, title of the submenu
    entered, type, manufacturing test, POST code, flags), "-" for none, "" for an empty text,
    None for no text; and by menu title and keyword, the usage (text, fewest words) of every
    item that has one."""
    with open(MENUS_YAML) as f:
        tree = yaml.safe_load(f)
    paths = {"diagHome_menu": ""}
    order = ["diagHome_menu"]
    for name in order:  # breadth first: the shortest path to each menu
        for item in tree[name]["items"]:
            sub = item.get("menu")
            if sub in tree and sub not in paths:
                paths[sub] = (paths[name] + "/" if paths[name] else "") + item["key"]
                order.append(sub)
    menus, usages = [], {}
    for name, menu in tree.items():
        rows = []
        for item in menu["items"]:
            if "heading" in item:
                rows.append(("", item["heading"], None, 0, "-", "-", "heading"))
                continue
            flags = item.get("flags", "-")
            if "menu" in item:
                rows.append((item["key"], None, tree[item["menu"]]["title"], 0, "-", "-", flags))
                continue
            post = "0x%02X" % item["post"] if "post" in item else "-"
            rows.append((item["key"], item["help"], None, 3 if "test" in item else 2,
                         str(item.get("number", "-")), post, flags))
            if "usage" in item:
                usages.setdefault((menu["title"], paths.get(name)), []).append(
                    (item["key"], item["usage"], item.get("fewest", 0)))
        entry = (menu["title"], paths.get(name), rows)
        menus.insert(0, entry) if name == "diagHome_menu" else menus.append(entry)
    return menus, usages


MENUS, USAGES = load_menus()


def listing(title, rows):
    """The lines a menu's listing shows."""
    lines = ["[%s Menu]" % title]
    for kw, help_, submenu, typ, test, post, flags in rows:
        if flags in ("hidden", "alias"):
            continue
        if flags == "heading":
            lines.append("- %s %s" % (help_, "-" * max(0, 75 - len(help_))) if help_ else "")
        elif submenu is not None:
            lines.append("    %-8s -  %-48s" % (kw, submenu + " Menu"))
        else:
            code = "" if post == "-" else " (0x%02x)" % int(post, 16)
            number = "" if test == "-" else " [%s]" % test
            lines.append("    %-8s - %c%-48s%-7s%-8s" % (kw, "*" if typ == 3 else " ", help_,
                                                        code, number))
    return lines


# The monitor task reports the POST-complete bit when its next pass sees it, at a time of its own
# that may fall inside any exchange after the start-up: taken out of what the console shows.
# The pair-link task's link-change lines ("**** Port EXT3 is  UP  ****") come whenever a link
# changes, as the start-up's enables and the blade partners' timers make them. The monitor's
# SNMP-enable line comes once, on its first pass after "sc2" is up, and the second network
# start's lines (its target name, the loopback interface's attach, the NFS line) once "sc2" is
# up, while the console task may already be at the login or inside a command.
ASYNC_LINES = re.compile(rb"\(\d\d:\d\d:\d\d\) Status Reg Changed\r\n|"
                         rb"Target Name: [^\r\n]*\r\n|"
                         rb"Attaching network interface [^\r\n]*\.\.\. done\.\r\n|"
                         rb"NFS client support not included\.\r\n|"
                         rb"SYSLOG: \d\d:\d\d:\d\d The power on and POST are complete!\r\n|"
                         rb"SYSLOG: \d\d:\d\d:\d\d \*\*\*\* [^\r\n]* \*\*\*\*\r\n|"
                         rb"Set VPD SM_EHCM_SNMP_ENA\r\n")

# Lines with their time of day that come before a command's echo are the monitor task's own
# reports (a failed sensor read on a heavily loaded host, say): the command has not run yet.
EARLY_REPORTS = re.compile(r"(?:\(\d\d:\d\d:\d\d\) [^\n]*\n)+")
# The log task's lines come whenever it runs, a low-priority task: on a loaded host the start-up's
# and the login's come after the prompt, even inside the next command's output. What a command
# shows is taken without them.
LOG_LINES = re.compile(r"SYSLOG: \d\d:\d\d:\d\d [^\n]*\n")


class Console:
    """The operator's side of the console: what was shown so far and keys to type."""

    def __init__(self, test, fd):
        self.test = test
        self.fd = fd
        self.buf = b""

    def type(self, keys):
        os.write(self.fd, keys if isinstance(keys, bytes) else keys.encode())

    def expect(self, text, timeout=TIMEOUT):
        """Everything shown up to and including `text` (a str, or bytes)."""
        want = text if isinstance(text, bytes) else text.encode()
        deadline = self.test.deadline(timeout)
        while want not in self.buf:
            deadline.check(self.test, f"no {want!r} in {self.buf[-2000:]!r}")
            ready, _, _ = select.select([self.fd], [], [], 1)
            if ready:
                self.buf = ASYNC_LINES.sub(b"", self.buf + os.read(self.fd, 65536))
        at = self.buf.index(want) + len(want)
        seen, self.buf = self.buf[:at], self.buf[at:]
        return seen

    def prompt(self, title="Main", timeout=TIMEOUT):
        """Everything shown up to the next command prompt, as text with plain line ends."""
        seen = self.expect("\r\nCLI [%s]# " % title, timeout)
        return seen.decode("latin-1").replace("\r\n", "\n")

    def command(self, line, title="Main", timeout=TIMEOUT):
        """Types a command line; what it showed between its echo and the next prompt."""
        self.type(line + "\r")
        shown = LOG_LINES.sub("", self.prompt(title, timeout))
        echo = line + "\n"
        early = EARLY_REPORTS.match(shown)
        if early and shown[early.end():].startswith(echo):
            shown = shown[early.end():]
        self.test.assertTrue(shown.startswith(echo), shown)
        return shown[len(echo):-len("\nCLI [%s]# " % title)]

    def login(self, name="admin", password="vortu"):
        self.expect("\r\nEnter username: ")
        self.type(name + "\r")
        self.expect("Enter password: ")
        self.type(password + "\r")

    def history(self):
        """The history listing: (number, line) pairs."""
        shown = self.command("history")
        rows = []
        for row in shown.split("\n"):
            if row:
                m = re.fullmatch(r"    ([ \d]\d+)   (.*)", row)
                self.test.assertIsNotNone(m, row)
                rows.append((int(m.group(1)), m.group(2)))
        return rows


class ConsoleTest(QelsimTest):
    def boot(self, *extra):
        self.start(*extra)
        return Console(self, self.console())

    def logged_in(self, *extra):
        con = self.boot(*extra)
        con.login()
        con.prompt()
        return con

    def test_a_tcp_client_that_hangs_up_ends_the_login(self):
        """A TCP console client logs in and disconnects, at the menu prompt and in the middle of a
        command's question, the next client coming a moment later or at once: the next client is
        at the login prompt, not in the session."""
        port_file = os.path.join(self.dir, "pty")
        self.start("--console", "tcp:0")  # the port goes where the pty's path would

        def client():
            deadline = self.deadline()
            while not (os.path.exists(port_file) and open(port_file).read().endswith("\n")):
                deadline.check(self, "no console port")
                time.sleep(0.05)
            s = socket.create_connection(("127.0.0.1", int(open(port_file).read())))
            self.addCleanup(s.close)
            return Console(self, s.fileno()), s

        con, s = client()
        con.login()
        con.prompt()
        # The client that comes at once meets the old session only when it wins a race with the
        # board's key reader: three rounds of that make a lost hang-up show.
        rounds = [("the menu prompt", True), ("a question", True)]
        rounds += [("the menu prompt", False), ("a question", False)] * 3
        for leave_in, pause in rounds:
            with self.subTest(leave_in=leave_in, pause=pause):
                if leave_in == "a question":
                    con.type("system\r")
                    con.prompt("System")
                    con.type("reset\r")
                    con.expect("Confirm reset [y/n]: ")
                s.shutdown(socket.SHUT_RDWR)
                s.close()
                if pause:
                    # A terminal server's line stays down a moment before its next client: one
                    # second of the board's time, in which its key reader (ten looks a second)
                    # sees it go.
                    wait = self.deadline(1.0 / (self.clock.number("time-scale") or 1.0))
                    while not wait.passed():
                        time.sleep(0.02)
                # Without the pause the next client comes before the board has read the end: the
                # hang-up waits for it all the same.
                con, s = client()
                # Whatever the board said to nobody is gone; a name typed now is a login's.
                con.type("\r")
                con.expect("\r\nEnter username: ")
                con.type("admin\r")
                con.expect("Enter password: ")
                con.type("vortu\r")
                # A new login, in the menu the last one left (as after "exit"); the question it
                # left went with it, answered no (no reset).
                shown = con.expect("]# ").decode("latin-1")
                self.assertIn("\r\nCLI [", shown)
                self.assertNotIn("Confirm reset", shown)

    def test_start_up_steps_and_login(self):
        con = self.boot()
        shown = con.expect("\r\nEnter username: ").decode("latin-1")
        # Each step: its STARTED line, then the same line rewritten after a carriage return with
        # its result word, 79 columns each, in the documented order.
        at = shown.index("\r\nInitializing Production Mode ...\r\n")
        monitor = False
        for name in STEPS:
            step = result_line(name, "STARTED") + "\r" + result_line(name, "DONE   ") + "\r\n"
            self.assertEqual(len(result_line(name, "DONE   ")), 79)
            if monitor and name not in PRINTING_STEPS:
                # Nothing but the monitor's lines between the step's STARTED and DONE lines.
                found = shown.find(result_line(name, "STARTED"), at)
                self.assertGreaterEqual(found, at, f"step {name} not in order in {shown[at:]!r}")
                at = found + len(result_line(name, "STARTED"))
                step = result_line(name, "DONE   ") + "\r\n"
                between = shown[at:shown.find(step, at)]
                self.assertEqual(MONITOR_LINE.sub("", between).strip("\r\n"), "",
                                 f"step {name} not in order in {shown[found:]!r}")
            elif name in PRINTING_STEPS:
                # Its own lines stand between the step's STARTED and DONE lines.
                found = shown.find(result_line(name, "STARTED"), at)
                self.assertGreaterEqual(found, at, f"step {name} not in order in {shown[at:]!r}")
                # The monitor task, started by the VPD step, may print before this line ends.
                step = result_line(name, "DONE   ")
                at = found
                if name == "config_load()":
                    # A new board's configuration load says that it takes the factory record; the
                    # lines of other tasks (the monitor's, the management address's VPD check)
                    # may come between its two on a busy host.
                    own = without_other_tasks(shown[at:shown.find(step, at)])
                    self.assertIn("\r\nEmpty or bad config found.\r\nLoading factory default!\r\n",
                                  own)
            found = shown.find(step, at)
            self.assertGreaterEqual(found, at, f"step {name} not in order in {shown[at:]!r}")
            at = found + len(step)
            monitor = monitor or name == MONITOR_STEP
            if name == "initWatchdog()":
                self.assertTrue(shown[at:].startswith("Watchdog initialized.\r\n"))
        self.assertTrue(shown.endswith("\r\n\r\nEnter username: "), shown[-200:])
        at = shown.index(result_line("diagPOSTInit()", "DONE   "))
        for name in BRINGUP_STEPS:
            started = shown.find(result_line(name, "STARTED"), at)
            self.assertGreaterEqual(started, at, f"step {name} not in order in {shown[at:]!r}")
            at = shown.find(result_line(name, "PASSED "), started)
            self.assertGreater(at, started, f"step {name} did not pass in {shown[started:]!r}")

        # A wrong password, then a name of 16 characters: the 16th rings the bell and is not
        # kept; then the administrator with the factory password.
        con.type("admin\r")
        con.expect("admin\r\nEnter password: ")
        con.type("Vortu\r")
        shown = con.expect("\r\nEnter username: ")
        self.assertEqual(shown, b"\r\nInvalid userid/password ! Please try again.\r\n"
                                b"\r\nEnter username: ")
        con.type("adminXXXXXXXXXXY\r")
        self.assertEqual(con.expect("Enter password: "),
                         b"adminXXXXXXXXXX\x07\r\nEnter password: ")
        con.type("vortu\r")
        con.expect("\r\nEnter username: ")
        con.type("admin\r")
        con.expect("Enter password: ")
        con.type("vortu\r")
        shown = con.prompt()
        self.assertNotIn("vortu", shown)  # a password is never echoed
        # After the password's line end, the main menu's listing and the prompt.
        # The system task's event line for the login may come anywhere in between.
        self.assertEqual([row for row in shown.split("\n") if not row.startswith("SYSLOG: ")],
                         ["", ""] + listing("Main", MENUS[0][2]) + ["", "CLI [Main]# "])

    def test_every_menu_lists_as_documented(self):
        con = self.logged_in()
        self.assertEqual(len(MENUS), 29)
        for title, path, rows in MENUS:
            with self.subTest(menu=title, path=path):
                # The listing starts on a new line and ends with its last line end.
                shown = con.command("/" + path, title)
                self.assertEqual(shown.split("\n"), [""] + listing(title, rows) + [""])

    def test_every_keyword_answers(self):
        # Each command answers its help option with its help page and runs nothing; each menu
        # keyword, aliases too, enters its menu. A keyword is answered by the first item that it
        # is a prefix of ("pi" in the PHY menu by "pinfo").
        con = self.logged_in()
        for title, path, rows in MENUS:
            with self.subTest(menu=title, path=path):
                self.assertIsNotNone(path, "no item enters " + title)
                con.command("/" + path, title)
                for kw, *_ in rows:
                    if not kw:
                        continue
                    _, help_, submenu, *_ = next(r for r in rows if r[0].startswith(kw))
                    if submenu is not None:
                        shown = con.command(kw, submenu)
                        self.assertTrue(shown.startswith("\n[%s Menu]\n" % submenu), shown)
                        con.command("..", title)
                    else:
                        self.assertEqual(con.command(kw + " -?", title),
                                         "\n%s\n\nSorry, No Diagnostics Help Available.\n" % help_)

    def test_usage_of_every_item_that_has_one(self):
        # Too few words, or a first word that starts with '?', print the usage line of the item
        # that the keyword reaches and run nothing (a test's usage stands inside its result
        # line).
        con = self.logged_in()
        self.assertTrue(USAGES)
        rows_of = {(title, path): rows for title, path, rows in MENUS}
        for (title, path), items in USAGES.items():
            con.command("/" + path, title)
            reached = {kw: next(r[0] for r in rows_of[(title, path)] if r[0].startswith(kw))
                       for kw, _, _ in items}
            usage_of = {kw: (usage, fewest) for kw, usage, fewest in items}
            for kw, _, _ in items:
                usage, fewest = usage_of[reached[kw]]
                line = "Usage : %s %s\n" % (reached[kw], usage)
                asked = [kw + " ?", kw + " ?" + " 1" * fewest]
                if fewest:
                    asked.append(" ".join([kw] + ["1"] * (fewest - 1)))
                for typed in asked:
                    with self.subTest(menu=title, typed=typed):
                        shown = con.command(typed, title)
                        self.assertIn(line, shown)
                        self.assertNotIn("not available", shown)

    def test_word_lookup_and_menu_moves(self):
        con = self.logged_in()
        # A global command is found by its whole keyword only.
        self.assertEqual(con.command("ping"), "Usage: ping <a.b.c.d> [<count>] \n")
        self.assertEqual(con.command("pin"), "Unknown command \n")
        # A command in another menu runs and its menu becomes the current one.
        heading = "    System #      Type    # (m/u/ p)\n"
        self.assertTrue(con.command("sys/ports", "System").startswith(heading))
        self.assertTrue(con.command("por", "System").startswith(heading))
        # "..", "/" and "cd" move back and list the menu arrived at.
        shown = con.command("..")
        self.assertTrue(shown.startswith("\n[Main Menu]\n"), shown)
        con.command("s/users", "Users")
        self.assertTrue(con.command("cd").startswith("\n[Main Menu]\n"))
        con.command("boot", "Boot")
        self.assertTrue(con.command("/").startswith("\n[Main Menu]\n"))
        self.assertTrue(con.command("copper", "External Ports Tests")
                        .startswith("\n[External Ports Tests Menu]\n"))
        con.command("/", "Main")

    def test_history_recall(self):
        con = self.logged_in()
        con.command("xyz")
        self.assertEqual(con.command("!!"), "xyz\nUnknown command \n")
        self.assertEqual(con.command("!!"), "xyz\nUnknown command \n")
        self.assertEqual(con.command("!nothing"), "nothing: Event not found.\n")
        rows = con.history()
        self.assertEqual([l for _, l in rows][-7:],
                         ["xyz", "!!", "xyz", "!!", "xyz", "!nothing", "history"])
        n = rows[0][0]
        self.assertEqual(con.command("!%d" % n), "xyz\nUnknown command \n")
        self.assertEqual(con.command("!%d" % (n + 1)), "%d: Event not found.\n" % (n + 1))
        # An image command's password is kept masked; the command still runs.
        self.assertEqual(con.command("boot/gimage srv file.bin user s3cret 1", "Boot"),
                         "FTP transfer failed: server unreachable \n")
        rows = self.history_of(con, "Boot")
        self.assertEqual(rows[-2][1], "boot/gimage srv file.bin user **** 1")
        self.assertNotIn("s3cret", str(rows))
        # The history keeps the last 32 lines.
        for i in range(40):
            con.command("line%d" % i, "Boot")
        rows = self.history_of(con, "Boot")
        self.assertEqual(len(rows), 32)
        self.assertEqual([n for n, _ in rows], list(range(rows[0][0], rows[0][0] + 32)))
        self.assertEqual([l for _, l in rows], ["line%d" % i for i in range(9, 40)] + ["history"])

    def history_of(self, con, title):
        shown = con.command("history", title)
        return [(int(r[:6]), r[9:]) for r in shown.split("\n") if r]

    def test_line_editing_keys(self):
        con = self.logged_in()
        # Key sequences as typed (Enter after each) and the line the console took.
        cases = [
            (b"abc\x01X", "Xabc"),                # Ctrl-A: to the start
            (b"abc\x05", "abc"),                  # Ctrl-E: the bell only
            (b"abc\x02\x02Z", "aZbc"),            # Ctrl-B: one left
            (b"abc\x02\x02\x04", "ac"),           # Ctrl-D: delete under the cursor
            (b"abc\x01\x06Z", "aZbc"),            # Ctrl-F: one right
            (b"abcd\x08", "abc"),                 # backspace
            (b"abcd\x7f", "abc"),                 # delete key
            (b"abc\x02\x7f", "ac"),               # delete before the cursor, mid-line
            (b"abc\x1b[D\x1b[DZ", "aZbc"),        # left arrow
            (b"abc\x1b[D\x1b[D\x1b[CZ", "abZc"),  # right arrow
            (b"ab\x1b[1;5DZ", "aZb"),             # parameters skipped
            (b"abc\x1b\x7f", "ab"),               # ESC backspace
            (b"a\tb\x80c", "abc"),                # tab and high bytes: the bell only
            (b"abcd\x1b[A", -1),                  # up arrow: the previous line
            (b"\x10\x10\x10", -3),                 # Ctrl-P three times
            (b"\x10\x10\x10\x0e\x01Q", "Q%s"),     # Ctrl-N one back, then edited
            (b"\x1b[A\x1b[A\x1b[B\x1b[B\x1b[B", -1),  # down beyond the newest: no change
        ]
        expected = []
        for keys, line in cases:
            # Recalled lines: the line that many entries back, or one edited.
            if isinstance(line, int):
                line = expected[line]
            elif "%s" in line:
                line = line % expected[-2]
            with self.subTest(keys=keys):
                con.type(keys + b"\r")
                shown = con.expect(b"\r\nCLI [Main]# ")
                self.assertIn(b"Unknown command \r\n", shown)
                if keys in (b"abc\x05", b"a\tb\x80c"):
                    self.assertIn(b"\x07", shown)
                expected.append(line)
        # Ctrl-C ends the line with what was typed; 0xFF ends the read with an error.
        con.type(b"abc\x03")
        self.assertIn(b"abc <break>\r\n", con.expect(b"\r\nCLI [Main]# "))
        expected.append("abc")
        con.type(b"zz\xff")
        self.assertIn(b"zzuartGetS error\r\n", con.expect(b"\r\nCLI [Main]# "))
        rows = con.history()
        self.assertEqual([l for _, l in rows], expected + ["history"])

    def test_yes_no_question_on_a_looping_test(self):
        con = self.logged_in()
        con.type("wait 0 100000 -l\r")
        con.expect("Enter ANY KEY to STOP ...\r\n")
        con.type("k")
        con.expect("Continue Loop (y/n) ? [y] ")
        con.type("n")
        shown = con.prompt()
        self.assertIn(result_line("Test the Wait Timeout", "PASSED ")[:57], shown)

    def test_linux_command_is_the_targets(self):
        con = self.logged_in()
        con.type("linux\r")
        con.expect("\r\nLinux system command (use 'q' to quit)\r\n\r\n> ")
        marker = os.path.join(self.dir, "ran-on-host")
        con.type("touch %s\r" % marker)
        con.expect("\r\n> ")
        con.type("q\r")
        con.prompt()
        self.assertFalse(os.path.exists(marker))

    def test_administrator_password_is_a_board_setting(self):
        con = self.boot("--set", "admin-password=Zq9-x")
        con.login()
        self.assertIn(b"Invalid userid/password ! Please try again.",
                      con.expect("\r\nEnter username: "))
        con.type("admin\r")
        con.expect("Enter password: ")
        con.type("Zq9-x\r")
        self.assertNotIn("Zq9-x", con.prompt())


if __name__ == "__main__":
    unittest.main(verbosity=2)
