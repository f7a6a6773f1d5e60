#!/usr/bin/python3
"""qelsim's options, exit statuses and reset: a reset through the control channel restarts the
image in the same process (or exits with the cause under --exit-on-reset), and the control socket
answers again afterwards."""

import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import QELSIM, TIMEOUT, Control, QelsimTest, wait_for_task  # noqa: E402


class Qelsim(QelsimTest):
    def test_bad_options_exit_2_with_a_message(self):
        for bad in (["--no-such"], ["--time-scale", "0"], ["--time-scale", "x"],
                    ["--console", "tcp:70000"], ["--console", "serial"], ["--board"],
                    ["--exit-on-reset=yes"], ["--console-path-file", "f"]):
            r = subprocess.run([QELSIM] + bad, capture_output=True, text=True, timeout=TIMEOUT)
            self.assertEqual(r.returncode, 2, bad)
            self.assertIn("qelsim: ", r.stderr, bad)
        r = subprocess.run([QELSIM, "--help"], capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(r.returncode, 0)
        for option in ("--board", "--console", "--time-scale", "--control", "--exit-on-reset"):
            self.assertIn(option, r.stdout)

    def test_exit_on_reset_gives_the_cause(self):
        for kind, status in (("warm", 101), ("cold", 104)):
            p = self.start("--exit-on-reset")
            wait_for_task(self.ctl, "qelCLI")
            ctl = Control(self.ctl)
            self.assertEqual(ctl.ask("reset " + kind), [f"resetting ({kind})"])
            self.assertEqual(p.wait(TIMEOUT), status, self.stderr())
            ctl.close()
            self.assertFalse(os.path.exists(self.ctl))  # removed on the way out

    def test_reset_restarts_the_image_in_the_same_process(self):
        p = self.start()
        console = self.console()
        self.read_until(console, "QEL OS (VxWorks)")
        wait_for_task(self.ctl, "qelCLI")
        for kind in ("warm", "cold"):
            ctl = Control(self.ctl)
            self.assertEqual(ctl.ask("reset " + kind), [f"resetting ({kind})"])
            # The old image's connections close; the socket stays and the new image answers.
            self.assertIsNone(ctl.answer())
            ctl.close()
            self.assertIsNone(p.poll(), self.stderr())  # qelsim says why it stopped
            lines = wait_for_task(self.ctl, "qelCLI")
            self.assertEqual(lines[0].split(), ["NAME", "PRI", "STACK", "STATE"])
            # The console line stays connected: the new image's banner comes on the same line.
            self.read_until(console, "QEL OS (VxWorks)")
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(TIMEOUT), 128 + signal.SIGTERM)
        self.assertFalse(os.path.exists(self.ctl))


if __name__ == "__main__":
    unittest.main(verbosity=2)
