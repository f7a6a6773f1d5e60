"""The chip shell on a booted board's console, for tests that read the switch's state through it:
entered from the register menu's dswshell item after the login, one line at a time with the
board's log lines taken out, and the counters of the pass-through redirect rules."""

import re
import time

from qelsys import TIMEOUT
from test_console import LOG_LINES, Console

SHELL_PROMPT = "DSW.0> "


def login(test, fd):
    """The console `fd` logged in, at the main menu."""
    con = Console(test, fd)
    con.type("admin\r")
    con.expect("Enter password: ")
    con.type("vortu\r")
    con.prompt()
    return con


def shell(con):
    """The logged-in console `con` in the chip shell."""
    con.type("/dsw/dswshell\r")
    con.expect("/dsw/dswshell\r\n" + SHELL_PROMPT)
    return con


def enter(test, fd):
    """The console `fd` logged in and in the chip shell."""
    return shell(login(test, fd))


def line(test, con, text):
    """Types a shell line; what it showed between its echo and the next prompt."""
    con.type(text + "\r")
    shown = con.expect(SHELL_PROMPT).decode("latin-1").replace("\r\n", "\n")
    # The board's log lines may come at any point, even inside the echo.
    shown = LOG_LINES.sub("", shown).replace("\r", "").lstrip("\n")
    test.assertTrue(shown.startswith(text + "\n"), repr(shown[:400]))
    return shown[len(text) + 1:-len(SHELL_PROMPT)]


def redirect_counts(test, con, port):
    """Both counters of the field entry that redirects to chip port `port`."""
    return entry_counts(test, con, f"act=RedirectPort, param0=0(0), param1={port}(0x{port:x})")


def rule_counts(test, con, seq):
    """Both counters of the pass-through rule `seq` (0 for the first the bring-up adds): its
    counter's number."""
    return entry_counts(test, con, f"act=UpdateCounter, param0=1(0x1), param1={seq}(")


def entry_counts(test, con, action):
    """Both counters of the one field entry whose listing holds `action`."""
    entries = line(test, con, "fp show").split("\nEID ")
    eids = [e.split(":")[0] for e in entries if action in e]
    test.assertEqual(len(eids), 1, eids)
    shown = line(test, con, "fp counter get " + eids[0])
    values = re.findall(r"counter_num=\d+ val=0x([0-9a-f]+)", shown)
    test.assertEqual(len(values), 2, shown)
    return [int(v, 16) for v in values]


def counts_become(test, read, want):
    """Reads counters with `read` until they are `want`: the field processor's counters are the
    driver's copies, brought up to date by its counter collection, so a frame's count can come a
    collection later than the frame."""
    deadline = test.deadline(TIMEOUT)
    while (got := read()) != want:
        deadline.check(test, f"counters {got}, not {want}")
        time.sleep(0.2)
    return got
