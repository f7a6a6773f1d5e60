#!/usr/bin/python3
"""The board support on the simulated board: a cold boot over the UART driver at 9600 baud with the
tick from the CPU's Compare and the start-up's LED codes; a reboot through the SoC's reset control
that keeps the boot line in RAM, and a cold reset that does not."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qelsys import (TIMEOUT, Control, QelsimTest, ask_fresh,  # noqa: E402
                    wait_for_task)

COUNT_RATE = 133000000  # CPU Count increments per second of target time
BOOT_LINE = 0x80000700
MARKER = "netdrv(0,0)10.9.9.9:marker/image h=10.9.9.9 e=10.9.9.8 u=qel f=0x0"


def ask(path, line):
    """One command on a fresh connection (the image may have restarted since the last one)."""
    return ask_fresh(path, line, lambda answer: answer is not None,
                     lambda answer: f"no answer to {line!r}")


def timer_interrupts(path):
    """Count (target time in CPU counts), the timer interrupts taken and the ticks at most still
    owed (Compare passed: the handler leaves it there while it catches up on late ticks), as of
    one moment."""
    report = ask(path, "cpu")
    status = [l for l in report if l.startswith("status ")][0].split()
    taken = [l for l in report if l.startswith("taken ")][0].split()
    count = int(status[status.index("count") + 1], 16)
    late = (count - int(status[status.index("compare") + 1], 16)) % 2**32
    owed = late // (COUNT_RATE // 60) + 1 if late < 2**31 else 0
    return count, int(taken[taken.index("hw5") + 1]), owed


def boot_line(path):
    data = bytes(int(b, 16) for b in ask(path, f"ram {BOOT_LINE:#x} 255")[0].split())
    return data.split(b"\0")[0].decode(errors="replace")


class BoardSupport(QelsimTest):
    def test_cold_boot_runs_on_the_uart_driver_and_the_cpu_timer(self):
        self.start()
        console = self.console()
        seen = self.read_match(console, rb"Made on [^\r\n]*\r\n").decode(errors="replace")
        # XON and a new line by polling when the UARTs are set up, before anything else.
        self.assertTrue(seen.startswith("\x11\r\n"), seen[:40])
        self.assertIn("QEL OS (VxWorks) Tarnix v0.0.0.1.\r\n", seen)
        self.assertIn("CPU: 266 MHz, MEM: 133 MHz, SB: 133 MHz\r\n", seen)
        wait_for_task(self.ctl, "Wdog")

        uart = ask(self.ctl, "uart 0")[0]
        self.assertRegex(uart, r"^uart0: 9600 baud \(divisor 866\)")

        # The start-up's codes in order; the UART interrupts show theirs in between.
        log = [int(c, 16) for c in ask(self.ctl, "led")[1].split()[1:]]
        wanted = [0x99, 241, 204, 205, 226]
        found = [c for c in log if c in wanted]
        self.assertEqual(found[:5], wanted, log[:40])
        self.assertIn(0x90, log)

        # 60 ticks a second of target time, from Compare (hardware line 5), measured against
        # Count (133 MHz): never more; fewer only by ticks the handler dropped after a long stall.
        # Count turns over every 32 s of target time: the looks are well within that. Ticks
        # still owed at the first look (on a loaded machine) are taken in between.
        # The sample spans a second of target time as Count gives it, however slowly the host
        # runs the board.
        c0, n0, owed = timer_interrupts(self.ctl)
        deadline = self.deadline()
        while True:
            c1, n1, _ = timer_interrupts(self.ctl)
            if (c1 - c0) % 2**32 >= COUNT_RATE:
                break
            deadline.check(self, "Count did not advance by a second")
            time.sleep(0.05)
        expected = 60 * ((c1 - c0) % 2**32) / COUNT_RATE
        self.assertGreater(n1 - n0, 0)
        self.assertLessEqual(n1 - n0, expected + 1 + owed)
        self.assertGreater(n1 - n0, 0.5 * expected)

    def test_reset_register_restarts_warm_and_a_cold_reset_clears_the_boot_line(self):
        p = self.start()
        console = self.console()
        self.read_until(console, "Made on ")
        wait_for_task(self.ctl, "qelCLI")
        default = boot_line(self.ctl)
        self.assertTrue(default.startswith("netdrv(0,0)"), default)

        self.assertEqual(ask(self.ctl, f"ram {BOOT_LINE:#x} = {MARKER}"), [])
        self.assertEqual(boot_line(self.ctl), MARKER)
        # sysReboot's two writes to the reset control register.
        ask(self.ctl, "bus 0xb8000110 0")
        ctl = Control(self.ctl)
        ctl.sock.sendall(b"bus 0xb8000110 1\n")
        ctl.answer()  # the answer, or the connection closing with the old image
        ctl.close()
        self.read_until(console, "Made on ")
        wait_for_task(self.ctl, "qelCLI")
        self.assertIsNone(p.poll())
        self.assertEqual(boot_line(self.ctl), MARKER)  # kept across the warm restart

        self.assertEqual(ask(self.ctl, "reset cold"), ["resetting (cold)"])
        self.read_until(console, "Made on ")
        wait_for_task(self.ctl, "qelCLI")
        self.assertEqual(boot_line(self.ctl), default)

    def test_the_reset_register_is_a_software_reset(self):
        p = self.start("--exit-on-reset")
        wait_for_task(self.ctl, "qelCLI")
        ask(self.ctl, "bus 0xb8000110 0")
        ctl = Control(self.ctl)
        ctl.sock.sendall(b"bus 0xb8000110 1\n")
        self.assertEqual(p.wait(TIMEOUT), 101, self.stderr())
        ctl.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
