#!/usr/bin/python3
"""qelsim's options, settings, exit statuses and reset: a reset through the control channel restarts the
image in the same process (or exits with the cause under --exit-on-reset), and the control socket
answers again afterwards."""

import os
import re
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import QELSIM, TIMEOUT, Control, QelsimTest, wait_for_task  # noqa: E402


def readme_settings():
    """The README's table of board settings: name -> default ('' for empty)."""
    with open(os.path.join(os.environ.get("QEL_SOURCE_DIR", "."), "README.md")) as f:
        text = f.read()
    table = text.split("| setting | default | meaning |\n|---|---|---|\n")[1].split("\n\n")[0]
    out = {}
    for row in table.split("\n"):
        if not row.startswith("|"):
            continue  # the generated table's end mark
        names, defaults = row.split(" | ")[:2]
        names = re.findall(r"`([a-z0-9-]+)`", names)
        defaults = [d.strip("` ") for d in defaults.split(",")]
        for name, default in zip(names, defaults):
            out[name] = "" if default == "empty" else default
    return out


class Qelsim(QelsimTest):
    def test_bad_options_exit_2_with_a_message(self):
        secret = "p" * 16
        # (arguments, a text the message must hold)
        for bad, named in ((["--no-such"], "--no-such"), (["--time-scale", "0"], "--time-scale"),
                           (["--time-scale", "x"], "--time-scale"),
                           (["--time-scale", "1000"], "at most 100"),
                           (["--console", "tcp:70000"], "--console"),
                           (["--console", "serial"], "--console"), (["--board"], "--board"),
                           (["--console-speed", "fast"], "--console-speed"),
                           (["--exit-on-reset=yes"], "--exit-on-reset"),
                           (["--console-path-file", "f"], "--console-path-file"),
                           (["--set", "nosuch=1"], "'nosuch'"),
                           (["--set", "admin-pasword=x"], "'admin-pasword'"),
                           (["--set", "slot-id=3"], "slot-id"),
                           (["--set", "rsh-port=0x10"], "rsh-port"),
                           (["--set", "admin-password=" + secret], "admin-password"),
                           (["--set", "i2c-bench=absent tp9 on"], "i2c-bench"),
                           (["--set", "i2c-bench=absent tp2 on;temp tp3 nan"], "i2c-bench")):
            r = subprocess.run([QELSIM, "--board", self.board] + bad, capture_output=True,
                               text=True, timeout=TIMEOUT)
            self.assertEqual(r.returncode, 2, bad)
            self.assertIn("qelsim: ", r.stderr, bad)
            self.assertIn(named, r.stderr, bad)
            self.assertNotIn(secret, r.stderr)  # a password is not repeated

        # --help lists the options and every setting of the README's table with its default.
        r = subprocess.run([QELSIM, "--help"], capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(r.returncode, 0)
        for option in ("--board", "--console", "--console-speed", "--time-scale", "--control",
                       "--exit-on-reset"):
            self.assertIn(option, r.stdout)
        listed = {}
        for line in r.stdout.split("Settings (--set NAME=VALUE)")[1].split("\n")[1:]:
            if line.startswith("  ") and not line.startswith("   "):
                name = line.split()[0]
                listed[name] = line
            elif line.strip():
                listed[name] += " " + line.strip()
        self.assertEqual(readme_settings().keys(), listed.keys())
        for name, default in readme_settings().items():
            self.assertTrue(listed[name].endswith("[%s]" % default), (name, listed[name]))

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
