#!/usr/bin/python3
"""The chip shell's control, job, setting and system commands as an operator sees them: loops and
Ctrl-C, values of EXPR, background jobs and the tasks they run on, the console switch, the unit
commands, the target shell and REBOOT under --exit-on-reset."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_chip_shell  # noqa: E402
from qelsys import Control, QelsimTest, wait_for_task  # noqa: E402

PROMPT = test_chip_shell.PROMPT


def tasks(path):
    ctl = Control(path)
    try:
        return [line.split()[0] for line in ctl.ask("tasks")[1:] if line.split()]
    finally:
        ctl.close()


class ChipShellControl(QelsimTest):
    shell = test_chip_shell.ChipShell.shell
    line = test_chip_shell.ChipShell.line

    def test_loops_values_and_interrupts(self):
        con = self.shell()
        self.assertEqual(self.line(con, "for i=0,3 'echo $i'; echo [$i]"), "0\n1\n2\n3\n[]\n")
        self.assertEqual(self.line(con, "expr 0-4; echo $?"), "-4\n")
        self.assertEqual(self.line(con, "expr 0-2"), "")
        self.assertEqual(self.line(con, "expr '3 4'"), "Invalid expression: 3 4\n")
        # Ctrl-C ends a loop that would run for ever, and the shell goes on with -5.
        con.type("loop * 'echo x'\r")
        con.expect("x\r\nx\r\n")
        con.type("\x03")
        con.expect("Interrupt\r\n")
        con.expect("LOOP: Warning: Looping aborted on the ")
        con.expect("th loop\r\n" + PROMPT)
        self.assertEqual(self.line(con, "echo $?"), "-5\n")
        self.assertEqual(self.line(con, "echo after"), "after\n")

    def test_jobs_run_on_their_own_tasks(self):
        con = self.shell()
        self.line(con, "debug +verbose")
        self.assertEqual(self.line(con, "bg \"loop * 'setenv jobvar x' 'sleep quiet 0 20000'\""),
                         "bg: starting job 1\n")
        self.assertEqual(self.line(con, "jobs"),
                         "Job 1: loop * 'setenv jobvar x' 'sleep quiet 0 20000'\n")
        wait_for_task(self.ctl, "dswBG")
        # Ctrl-C at the prompt does not reach the job.
        con.type("\x03")
        con.expect("Interrupt\r\n")
        con.expect(PROMPT)
        self.assertIn("Job 1:", self.line(con, "jobs"))
        self.assertEqual(self.line(con, "kill 99"), "Job 99 not found\n")
        self.assertEqual(self.line(con, "kill 1"), "Job 1 killed\n")
        self.assertNotIn("dswBG", tasks(self.ctl))
        self.assertEqual(self.line(con, "jobs"), "")
        self.assertEqual(self.line(con, "setenv after 1"), "")
        self.assertIn("after = 1", self.line(con, "printenv global"))

    def test_settings_units_and_the_target_shell(self):
        con = self.shell()
        self.assertIn("PROBE: Probe failed\n", self.line(con, "probe"))
        self.assertRegex(self.line(con, "attach"),
                         r"^Attach: Unit 0 \(\S+\): attached \(current unit\)\n$")
        self.assertEqual(self.line(con, "warmboot show"), "Unit 0: Cold Boot\n")
        self.assertEqual(self.line(con, "version"), "")
        self.assertEqual(self.line(con, "history; echo $?"), "History not available\n-1\n")
        # With the console off the prompt is empty and nothing is printed.
        con.type("console off\r")
        con.expect("console off\r\n")
        con.type("echo hidden\r")
        con.expect("echo hidden\r\n")
        con.type("console on\r")
        shown = con.expect("console on\r\n" + PROMPT).decode("latin-1")
        self.assertNotIn("hidden\r\n", shown)
        self.assertNotIn(PROMPT, shown[:-len(PROMPT)])
        # SHell enters the target shell, which EXIT leaves back to the chip shell.
        con.type("shell\r")
        con.expect("-> ")
        con.type("exit\r")
        con.expect(PROMPT)
        self.assertEqual(self.line(con, "echo back"), "back\n")

    def test_reboot_ends_qelsim_under_exit_on_reset(self):
        con = self.shell("--exit-on-reset")
        con.type("reboot\r")
        p = self.procs[-1]
        deadline = self.deadline(60)
        while p.poll() is None:
            deadline.check(self, "qelsim went on after reboot")
            time.sleep(0.1)
        self.assertEqual(p.returncode, 101)


if __name__ == "__main__":
    unittest.main()
