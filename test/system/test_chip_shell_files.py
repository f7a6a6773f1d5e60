#!/usr/bin/python3
"""The chip shell's file, configuration and editor commands as an operator types them at the
console: files on the flash volume written, paged, copied and removed, lines typed to SAVE until
Ctrl-C, a file edited with EDline, the date and the configuration variables."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_chip_shell  # noqa: E402
from qelsys import QelsimTest  # noqa: E402

PROMPT = test_chip_shell.PROMPT


class ChipShellFiles(QelsimTest):
    shell = test_chip_shell.ChipShell.shell
    line = test_chip_shell.ChipShell.line

    def test_files_on_the_flash_volume(self):
        con = self.shell()
        self.assertEqual(self.line(con, "cd flash:/"), "")
        self.assertEqual(self.line(con, "pwd"), "Working Directory: flash:/\n")
        self.assertEqual(self.line(con, "save t.txt a b; more t.txt"), "a b\n")
        self.assertEqual(self.line(con, "copy t.txt u.txt; ls"), self.line(con, "ls"))
        self.assertIn("u.txt", self.line(con, "ls"))
        self.assertEqual(self.line(con, "rm u.txt nosuch; echo $?"),
                         "RM: Warning: failed to remove file: nosuch\n-1\n")
        self.assertNotIn("u.txt", self.line(con, "ls"))
        # SAVE without words takes the lines typed until Ctrl-C, which keeps them.
        con.type("save typed.txt\r")
        con.expect("< ")
        con.type("one\r")
        con.expect("< ")
        con.type("two\r")
        con.expect("< ")
        con.type("\x03")
        con.expect(PROMPT)
        self.assertEqual(self.line(con, "echo $?"), "-5\n")
        self.assertEqual(self.line(con, "more typed.txt"), "one\ntwo\n")
        self.assertEqual(self.line(con, "flashsync; echo $?"), "0\n")

    def test_editing_a_file_with_edline(self):
        con = self.shell()
        self.line(con, "cd flash:/")
        self.line(con, "save e.txt alpha beta")
        con.type("edline e.txt\r")
        con.expect('"e.txt" 1 lines 11 bytes\r\n:')
        for text, shown in (("s/beta/gamma/p", "alpha gamma\r\n:"), ("a", ""),
                            ("second line", ""), (".", ":"),
                            ("1,$p", "alpha gamma\r\nsecond line\r\n:"),
                            ("q", "buffer modified (use q again to quit)\r\n:"),
                            ("w", '"e.txt" 2 lines 24 bytes\r\n:')):
            con.type(text + "\r")
            con.expect(text + "\r\n" + shown)
        con.type("q\r")
        con.expect(PROMPT)
        self.assertEqual(self.line(con, "more e.txt"), "alpha gamma\nsecond line\n")

    def test_date_and_configuration(self):
        con = self.shell()
        # The board has no time-of-day clock to take the date: the command fails, the running
        # clock has the date all the same.
        shown = self.line(con, 'date "2024/01/02 03:04:05"; echo $?')
        self.assertRegex(shown, r"^2024/01/02 03:04:0\d \S+\n-1\n$")
        self.assertEqual(self.line(con, "config add qeltest=1; config qeltest=2; echo $?"), "0\n")
        self.assertIn("\tqeltest=2\n", self.line(con, "config"))
        self.assertEqual(self.line(con, "config new=1"),
                         "CONFig: Must use 'add' to create new variable: new=1\n")
        self.assertEqual(self.line(con, "config delete qeltest; config"), self.line(con, "config"))
        self.assertNotIn("qeltest", self.line(con, "config"))


if __name__ == "__main__":
    unittest.main()
