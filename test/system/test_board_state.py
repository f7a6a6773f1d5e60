#!/usr/bin/python3
"""The board's state across restarts, as the operator sees it on the console: the reset command,
the configuration record and its users in flash, the panic path with its crash dump, the syslog
ring, and the watchdog capture."""

import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import QELSIM, Control, QelsimTest  # noqa: E402
from test_console import Console, without_other_tasks  # noqa: E402

SECTOR = 0x20000
CONFIG_AT = 95 * SECTOR  # the configuration record
COPY_AT = 98 * SECTOR    # its second copy, written first by a save
CRASH_AT = 96 * SECTOR   # the crash dump: configuration copy, then the syslog area a sector on
CONFIG_MAGIC = 0xAABBCCDE
FACTORY_NOTE = "Empty or bad config found.\r\nLoading factory default!\r\n"
DUMP_NOTE = "| NOTE: A system dump exists in FLASH.      |"


def users_of(record):
    """The in-use entries of a stored configuration record: (level, name, password)."""
    users = []
    for u in range(10):
        in_use, level, name, password = struct.unpack_from(">II16s16s", record, 996 + 40 * u)
        if in_use:
            users.append((level, name.split(b"\0")[0].decode(), password.split(b"\0")[0].decode()))
    return users


def syslog_free(text):
    """The text without the system task's event lines, which may come between any two lines."""
    return "\n".join(row for row in text.split("\n") if not row.startswith("SYSLOG: "))


class BoardState(QelsimTest):
    def boot(self, *extra):
        self.start(*extra)
        return Console(self, self.console())

    def flash(self, at, length):
        with open(os.path.join(self.board, "flash.bin"), "rb") as f:
            f.seek(at)
            return f.read(length)

    def boot_to_login(self, con):
        """The start-up up to the login prompt, as text with plain line ends kept as shown. Two
        waits: at the slower time scales the ports' bring-up alone prints for most of a minute."""
        shown = con.expect("(0x35) RORO Start ")
        return self.login_and_reason(con, shown)

    def login_and_reason(self, con, shown=b""):
        """Up to the login prompt and the syslog's reset-reason line, which the system task prints
        once the network start it runs has ended: that may be after the prompt."""
        shown += con.expect("\r\nEnter username: ")
        if b"Last reset reason: " not in shown:
            shown += con.expect("Last reset reason: ") + con.expect("\r\n")
        return shown.decode("latin-1")

    def type_add(self, con, name, password, again=None):
        """The add command's answers: a name and the password twice."""
        con.type("add\r")
        con.expect("Enter username: ")
        con.type(name + "\r")
        con.expect("Enter password: ")
        con.type(password + "\r")
        con.expect("Re-enter password: ")
        con.type((password if again is None else again) + "\r")

    def add_user(self, con, name, password, again=None):
        self.type_add(con, name, password, again)
        return con.prompt("Users")

    def login(self, con, name="admin", password="vortu"):
        """Logs in at the username prompt that has just been shown; the menu shown after."""
        con.type(name + "\r")
        con.expect("Enter password: ")
        con.type(password + "\r")
        return con.prompt()

    def test_reset_asks_and_restarts_with_the_reset_cause(self):
        con = self.boot()
        shown = self.login_and_reason(con)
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
        shown = self.login_and_reason(con)
        self.assertIn("QEL OS (VxWorks)", shown)
        self.assertIn("Last reset reason: MP reset", shown)


    def test_a_second_qelsim_on_the_board_folder_is_refused(self):
        """The first holds the folder for its life, restarts included; a second exits 1 naming
        it; once the first has ended, one starts. A new folder and its files are owner-only."""
        first = self.start()
        con = Console(self, self.console())
        con.expect("\r\nEnter username: ")
        self.assertEqual(os.stat(self.board).st_mode & 0o777, 0o700)
        for name in os.listdir(self.board):
            self.assertEqual(os.stat(os.path.join(self.board, name)).st_mode & 0o777, 0o600, name)
        self.login(con)
        con.command("system", "System")
        con.type("reset\r")
        con.expect("Confirm reset [y/n]: ")
        con.type("y\r")
        con.expect("\r\nEnter username: ")
        second = subprocess.run([QELSIM, "--board", self.board, "--console", "pty"],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(second.returncode, 1)
        self.assertIn(f"board folder {self.board} is in use by process {first.pid}".encode(),
                      second.stderr)
        first.kill()
        first.wait()
        os.unlink(os.path.join(self.dir, "pty"))
        self.start()
        Console(self, self.console()).expect("\r\nEnter username: ")

    def test_a_board_part_that_cannot_be_made_stops_qelsim(self):
        """A board folder on a 4 MB file system (no room for the 32 MB flash), or a part's name
        taken by a folder: qelsim exits 1 with the reason before the image runs; a board folder
        that holds its parts starts."""
        def vpd_taken():
            os.makedirs(os.path.join(self.board, "vpd.bin"))
            return [QELSIM, "--board", self.board, "--console", "pty"]

        def small_disk():
            # A file system of its own in a mount namespace of its own (root only).
            os.makedirs(self.board)
            return ["unshare", "-m", "sh", "-c",
                    'mount -t tmpfs -o size=4m tmpfs "$0" && exec "$1" --board "$0" '
                    '--console pty', self.board, QELSIM]

        cases = [(vpd_taken, "board file {}/vpd.bin is not a file of"),
                 (small_disk, "cannot create board file {}/flash.bin: No space left on device")]
        for command, reason in cases:
            with self.subTest(reason=reason):
                if command is small_disk and os.geteuid() != 0:
                    self.skipTest("a file system of its own needs root")
                shutil.rmtree(self.board, ignore_errors=True)
                r = subprocess.run(command(), stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=60)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(("qelsim: " + reason.format(self.board)).encode(), r.stderr)
                self.assertNotIn(b"flashInit", r.stdout + r.stderr)
        shutil.rmtree(self.board)
        self.start()
        Console(self, self.console()).expect("\r\nEnter username: ")

    def test_new_board_saves_the_factory_record_once(self):
        con = self.boot()
        shown = self.boot_to_login(con)
        # Other tasks' lines may come between the note's two on a busy host.
        self.assertIn(FACTORY_NOTE, without_other_tasks(shown))
        record = self.flash(CONFIG_AT, 1396)
        self.assertEqual(struct.unpack_from(">I", record)[0], CONFIG_MAGIC)
        self.assertEqual(users_of(record), [(1, "admin", "vortu")])
        self.assertEqual(self.flash(CONFIG_AT + 1396, 64), b"\xff" * 64)  # the rest stays erased
        self.assertNotIn(DUMP_NOTE, shown)
        ctl = Control(self.ctl)
        ctl.ask("reset warm")
        ctl.close()
        shown = self.boot_to_login(con)
        self.assertNotIn("Empty or bad config found.", shown)
        self.assertNotIn("Loading factory default!", shown)

    def test_users_added_by_the_administrator_survive_a_restart(self):
        con = self.boot()
        self.boot_to_login(con)
        self.login(con)
        con.command("system/users", "Users")
        shown = self.add_user(con, "bob", "s3cret")
        self.assertIn("New user added: bob", shown)
        self.assertNotIn("s3cret", shown)
        # Refusals leave the table as it was.
        for name, first, again, error in (
                ("bob", "x1", "x1", "Error: This username is already in use."),
                ("eve", "a" * 16, "a" * 16, "Error: password too long. Maximum length is 15"),
                ("eve", "abc", "abd", "Error: Your password and retyped password do not match.")):
            self.assertIn(error, self.add_user(con, name, first, again))
        self.assertEqual(users_of(self.flash(CONFIG_AT, 1396)),
                         [(1, "admin", "vortu"), (3, "bob", "s3cret")])
        shown = con.command("remove admin", "Users")
        self.assertIn("Error: Cannot remove built-in user admin.", shown)

        ctl = Control(self.ctl)
        ctl.ask("reset warm")
        ctl.close()
        self.boot_to_login(con)
        self.login(con, "bob", "s3cret")
        con.command("system/users", "Users")
        shown = con.command("cur", "Users")
        self.assertEqual(shown.split("\n")[:4], ["id       Username    ",
                                                 "===  ================",
                                                 " 1             admin",
                                                 " 2               bob"])
        self.assertNotIn("vortu", shown)
        for line in ("add", "edit bob", "remove bob"):
            self.assertIn("Error: Only built-in admin can modify user table.",
                          con.command(line, "Users"))

    def test_the_administrator_edits_and_removes_users(self):
        con = self.boot()
        self.boot_to_login(con)
        self.login(con)
        con.command("system/users", "Users")
        self.add_user(con, "bob", "pw1")

        def edit(line, answers):
            con.type(line + "\r")
            for prompt, answer in answers:
                con.expect(prompt)
                con.type(answer + "\r")
            return syslog_free(con.prompt("Users"))

        # The administrator is asked for a password only.
        shown = edit("edit admin", [("Enter new password for user admin: ", "n3w"),
                                    ("Re-enter password: ", "n3w")])
        self.assertNotIn("Enter new username", shown)
        self.assertIn("Success", shown)
        # An empty name keeps it; another user's name is refused.
        shown = edit("edit bob", [("Enter new username [bob]: ", ""),
                                  ("Enter new password for user bob: ", "pw2"),
                                  ("Re-enter password: ", "pw2")])
        self.assertIn("Success", shown)
        shown = edit("edit bob", [("Enter new username [bob]: ", "admin")])
        self.assertIn("Error: this username is already taken.", shown)
        shown = edit("edit bob", [("Enter new username [bob]: ", "rob"),
                                  ("Enter new password for user rob: ", "pw2"),
                                  ("Re-enter password: ", "pw2")])
        self.assertIn("Success", shown)
        self.assertIn('Error: No such user: "nobody"\n', con.command("edit nobody", "Users"))
        self.assertIn('Error: No such user: "nobody".\n', con.command("remove nobody", "Users"))
        self.assertIn("Usage: edit <username>", con.command("edit a b", "Users"))
        self.assertEqual(users_of(self.flash(CONFIG_AT, 1396)),
                         [(1, "admin", "n3w"), (3, "rob", "pw2")])
        shown = syslog_free(con.command("remove rob", "Users"))
        self.assertEqual(users_of(self.flash(CONFIG_AT, 1396)), [(1, "admin", "n3w")])
        log = syslog_free(con.command("/system/log", "System"))
        for event in ('Password changed for user "admin" by admin.',
                      'Username changed for user "bob" [now "rob"] by admin.',
                      'User "rob" removed by admin'):
            self.assertIn(event, log)

    def test_a_user_change_is_logged_once_it_is_saved(self):
        """A password edit is logged once the record holds it; a save that fails (a flash that
        will not program, in every sector or in the record's alone) says so, logs the failure
        and leaves the old password in force, now and after a restart; a save cut short by a
        power cut has logged nothing."""
        con = self.boot()
        self.boot_to_login(con)
        self.login(con)
        con.command("system/users", "Users")
        ctl = Control(self.ctl)

        def type_edit(password):
            con.type("edit admin\r")
            con.expect("Enter new password for user admin: ")
            con.type(password + "\r")
            con.expect("Re-enter password: ")
            con.type(password + "\r")

        def loaded_users():
            """The users the next start loads: the record's, else its second copy's."""
            record = self.flash(CONFIG_AT, 1396)
            if struct.unpack_from(">I", record)[0] != CONFIG_MAGIC:
                record = self.flash(COPY_AT, 1396)
            return users_of(record)

        def changes():
            m = re.search(r"erases (\d+) programs (\d+)", " ".join(ctl.ask("flash status")))
            return int(m.group(1)) + int(m.group(2))

        before = changes()
        type_edit("n3w")
        con.expect('Password changed for user "admin" by admin.')
        self.assertEqual(users_of(self.flash(CONFIG_AT, 1396)), [(1, "admin", "n3w")])
        self.assertIn("\nSuccess\n", con.prompt("Users"))
        per_save = changes() - before

        for where in ("", " 95"):
            with self.subTest(failing=where or "all"):
                self.assertEqual(ctl.ask("flash fault program fail" + where),
                                 ["program fail " + (where.strip() or "all")])
                type_edit("x9")
                shown = con.prompt("Users")
                self.assertEqual(ctl.ask("flash fault clear"), ["faults cleared"])
                self.assertIn("Error: cannot write configuration to flash !\n", shown)
                self.assertIn("\n Failed to save new config on flash.\n", shown)
                self.assertNotIn("Password changed", shown)
                self.assertNotIn("Success", shown)
                self.assertEqual(loaded_users(), [(1, "admin", "n3w")])
        log = syslog_free(con.command("/system/log", "System"))
        self.assertEqual(log.count('Change of user "admin" not made: the configuration save '
                                   "failed."), 2)
        # The table in memory kept the old password too.
        con.type("exit\r")
        con.expect("\r\nEnter username: ")
        con.type("admin\r")
        con.expect("Enter password: ")
        con.type("n3w\r")
        con.prompt("System")

        con.command("users", "Users")
        type_edit("p4")
        self.assertIn("\nSuccess\n", con.prompt("Users"))
        self.assertEqual(ctl.ask(f"flash cut {per_save // 4}"), [f"cut after {per_save // 4}"])
        type_edit("z7")
        shown = self.boot_to_login(con)
        self.assertNotIn("Password changed", shown)
        self.assertEqual(loaded_users(), [(1, "admin", "p4")])
        self.login(con, "admin", "p4")
        ctl.close()

    def test_crash_saves_a_dump_shown_after_the_restart(self):
        # Time runs slower here: the save must fit in the watchdog's period, as on the board.
        con = self.boot("--time-scale", "2")
        self.boot_to_login(con)
        self.login(con)
        con.command("system", "System")
        con.command("time", "System")
        con.type("crash\r")
        shown = con.expect("System  reset from  PANIC.\r\n").decode("latin-1")
        self.assertIn("Crash dump:\r\n\r\nLatest cli commands processed:\r\n", shown)
        self.assertIn("   time\r\n", shown)
        self.assertIn("   crash\r\n", shown)
        self.assertIn("Task stack trace:\r\n----------------\r\n", shown)
        trace = shown[shown.index("Task stack trace:"):shown.index("System  reset from")]
        # Routines and offsets only, as on the target: no host file or folder.
        self.assertRegex(trace, r"\r\n 0 0x[0-9a-f]+")
        self.assertNotIn("/", trace)
        shown = self.boot_to_login(con)
        self.assertIn("Last reset reason: MP reset", shown)
        self.assertIn(DUMP_NOTE, shown)
        self.login(con)
        con.command("system", "System")
        dump = syslog_free(con.command("cdump", "System"))
        self.assertTrue(dump.startswith("\nConfiguration before crash:\n"), dump)
        self.assertIn("| Port  | Name  | Speed  | Duplex | Shutdown |", dump)
        self.assertIn("\nLatest syslog messages before crash:\n", dump)
        self.assertRegex(dump, r"\n 0 \d\d:\d\d:\d\d Start Up\n")
        self.assertRegex(dump, r"\n \d \d\d:\d\d:\d\d User admin successfuly logged in\.\n")
        self.assertIn("\nLatest cli commands processed:\n", dump)
        self.assertIn("   crash\n", dump)
        saved = dump[dump.index("Task stack trace:"):]
        self.assertIn("\n 0 0x", saved)
        self.assertNotIn("/", saved)
        log = syslog_free(con.command("log", "System"))
        self.assertRegex(log, r"^ 0 \d\d:\d\d:\d\d Start Up\n")
        self.assertNotIn("successfuly", log.split("\n")[0])
        self.assertEqual(syslog_free(con.command("cldmp", "System")), "Crash dump cleared\n")
        self.assertEqual(self.flash(CRASH_AT + SECTOR, 4), b"none")
        self.assertEqual(syslog_free(con.command("cdump", "System")),
                         " No crash dump saved in flash.\n")

    def test_a_host_fault_in_firmware_is_the_task_exception(self):
        """A bad pointer in firmware code (the target shell's sysSerialPrintString(1)) takes the
        task's exception: the crash dump, the reset, the dump kept; qelsim goes on (same pid)."""
        p = self.start("--time-scale", "2")
        con = Console(self, self.console())
        self.boot_to_login(con)
        self.login(con)
        con.command("system", "System")
        con.type("shell\r")
        con.expect("-> ")
        con.type("sysSerialPrintString(1)\r")
        shown = con.expect("System  reset from  PANIC.\r\n").decode("latin-1")
        trace = shown[shown.index("Task stack trace:"):shown.index("System  reset from")]
        self.assertIn("sysSerialPrintString", trace)
        self.assertNotIn("std::", trace)
        self.assertNotIn("/", trace)
        shown = self.boot_to_login(con)
        self.assertIn(DUMP_NOTE, shown)
        self.assertIsNone(p.poll())
        self.login(con)
        con.command("system", "System")
        dump = syslog_free(con.command("cdump", "System"))
        self.assertIn("sysSerialPrintString", dump[dump.index("Task stack trace:"):])
        self.assertNotIn("fault in host code", self.stderr())

    def set_time_scale(self, factor):
        ctl = Control(self.ctl)
        try:
            self.assertEqual(ctl.ask("time-scale %g" % factor), ["%g" % factor])
        finally:
            ctl.close()

    def test_a_crash_at_time_scale_10_keeps_its_dump(self):
        """Both ways to a panic (the crash command and a bad pointer in the target shell) at time
        scale 10, where the panic's save and the watchdog's pre-reset window are closest: the dump
        is saved and shown after the restart. The board boots at time scale 1 (its bring-up holds
        the watchdog's feeder for seconds of host time on a loaded host, more than the window at
        the suite's scale on a host at twice its cores' load) and crashes at 10."""
        ways = [("sysSerialPrintString(1)", "shell", "-> ", "sysSerialPrintString"),
                ("crash", None, None, "   crash\n")]
        con = self.boot("--time-scale", "1")
        slow = 300  # seconds of host time for a start at time scale 1 on a loaded host
        con.expect("(0x35) RORO Start ", slow)
        self.login_and_reason(con)
        self.login(con)
        for line, enter, prompt, mark in ways:
            with self.subTest(crash=line):
                con.command("/system", "System")
                if enter:
                    con.type(enter + "\r")
                    con.expect(prompt)
                self.set_time_scale(10)
                con.type(line + "\r")
                shown = con.expect("System  reset from  PANIC.\r\n", slow).decode("latin-1")
                self.set_time_scale(1)
                self.assertNotIn("No crash dump saved", shown)
                shown = con.expect("(0x35) RORO Start ", slow)
                shown = self.login_and_reason(con, shown)
                self.assertIn(DUMP_NOTE, shown)
                self.login(con)
                con.command("/system", "System")
                dump = syslog_free(con.command("cdump", "System"))
                self.assertIn("Task stack trace:", dump)
                self.assertIn(mark, dump[dump.index("Latest cli commands processed:"):])
                self.assertEqual(syslog_free(con.command("cldmp", "System")),
                                 "Crash dump cleared\n")

    def test_stopped_feeding_lets_the_watchdog_save_a_dump_and_reset(self):
        # At a time scale at which the save fits in the pre-reset window.
        con = self.boot("--time-scale", "3")
        self.boot_to_login(con)
        self.login(con)
        con.command("debug/wdog", "Watchdog debug")
        con.type("stopfeed\r")
        shown = con.expect("Crash info saved. Waiting for watchdog reset..\r\n").decode("latin-1")
        self.assertIn("Watchdog feeding stopped.", shown)
        self.assertIn("Watchdog RESET...", shown)
        shown = self.boot_to_login(con)
        self.assertIn("Last reset reason: Watchdog reset", shown)
        self.assertIn(DUMP_NOTE, shown)
        self.login(con)
        con.command("system", "System")
        dump = syslog_free(con.command("cdump", "System"))
        self.assertIn("\t\t !!!! WATCHDOG RESET !!!!\n", dump)
        rows = dump[dump.index("WATCHDOG RESET"):].split("\n")
        self.assertEqual(rows[1].split(), ["Name", "ID", "Pri", "State", "stackSize", "stackCur",
                                           "stackHigh"])
        tasks = {r.split()[0]: r.split() for r in rows[2:] if len(r.split()) == 7}
        self.assertEqual(tasks["qelCLI"][2], "250")
        self.assertEqual(tasks["qelCLI"][4], "128")  # KB
        self.assertEqual(tasks["Wdog"][2:4], ["0", "READY"])

    def test_a_stopped_process_does_not_fire_the_watchdog(self):
        """qelsim stopped for 30 s of host time (SIGSTOP, as a host that pages or is stopped by
        hand): twice the watchdog's two windows of target time at the suite's scale, had target
        time followed the host clock meanwhile. The board goes on as before: target time moved
        on by no more than a second, the feeder feeds again and no reset comes."""
        p = self.start()
        con = Console(self, self.console())
        self.login_and_reason(con)
        ctl = Control(self.ctl)
        before = float(ctl.ask("target-time")[0])
        os.kill(p.pid, signal.SIGSTOP)
        try:
            time.sleep(30)
        finally:
            os.kill(p.pid, signal.SIGCONT)
        self.assertLess(float(ctl.ask("target-time")[0]) - before, 1.0)
        # A watchdog that ran out meanwhile gives its warning (the crash save) at once: three
        # seconds of target time later there is none, nor a reset.
        shown = con.buf
        deadline = self.deadline(3)
        while not deadline.passed():
            if select.select([con.fd], [], [], 0.1)[0]:
                shown += os.read(con.fd, 4096)
        self.assertNotIn(b"Crash info", shown)
        self.assertNotIn(b"Watchdog RESET", shown)
        self.assertIn("watchdog enabled", ctl.ask("cpld")[-1])
        self.assertIsNone(p.poll())

    def test_power_cut_during_a_configuration_save(self):
        """A cut at chosen points of a user table save: the board boots with the old record or
        the new one (from the record or its second copy), never a damaged or the factory one."""
        con = self.boot()
        self.boot_to_login(con)
        self.login(con)
        con.command("system/users", "Users")
        ctl = Control(self.ctl)

        def changes():
            status = " ".join(ctl.ask("flash status"))
            m = re.search(r"erases (\d+) programs (\d+)", status)
            return int(m.group(1)) + int(m.group(2))

        before = changes()
        self.add_user(con, "ann", "pw1")
        per_save = changes() - before
        self.assertGreater(per_save, 4)
        old = [(1, "admin", "vortu"), (3, "ann", "pw1")]
        for k in sorted({1, 2, per_save // 4, per_save // 2, per_save // 2 + 1, per_save - 1}):
            with self.subTest(cut_after=k):
                self.assertEqual(ctl.ask(f"flash cut {k}"), [f"cut after {k}"])
                self.type_add(con, "zed", "pw2")
                shown = self.boot_to_login(con)
                ctl.close()
                ctl = Control(self.ctl)
                record = self.flash(CONFIG_AT, 1396)
                if struct.unpack_from(">I", record)[0] != CONFIG_MAGIC:
                    record = self.flash(COPY_AT, 1396)
                users = users_of(record)
                self.assertNotIn(FACTORY_NOTE, without_other_tasks(shown))
                self.assertIn(users, (old, old + [(3, "zed", "pw2")]))
                # Back to the old table for the next point.
                self.login(con)
                con.command("system/users", "Users")
                if (3, "zed", "pw2") in users:
                    con.command("remove zed", "Users")
                if (3, "ann", "pw1") not in users:
                    self.add_user(con, "ann", "pw1")
        ctl.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
