#!/usr/bin/python3
"""tools/chipdesc_check.py against copies of the chip description whose count claims are wrong:
each wrong claim is refused by name, with the count the description really holds."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.environ.get("QEL_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")
CHECK = os.path.join(ROOT, "tools", "chipdesc_check.py")
CHIP = os.path.join(ROOT, "soc", "chip")
CLAIMS_LINE = re.compile(r"^valid_counts: \{.*\}$", re.M)

# valid_counts as written, the problem line expected ("" for none).
CASES = [
    ("registers: 585, tables: 133, features_on_0xb218: 82, distinct_fields: 1025, "
     "chosen: [features_on_0xb218]", ""),
    ("registers: 584, tables: 133, features_on_0xb218: 82, distinct_fields: 1025",
     "valid_counts.registers: the description holds 585 valid registers, claims 584"),
    ("registers: 585, tables: 134, features_on_0xb218: 82, distinct_fields: 1025",
     "valid_counts.tables: the description holds 133 valid tables, claims 134"),
    ("registers: 585, tables: 133, features_on_0xb218: 81, distinct_fields: 1025",
     "valid_counts.features_on_0xb218: the description holds 82 features on the board chip, claims 81"),
    ("registers: 585, tables: 133, features_on_0xb218: 82, distinct_fields: 1513",
     "valid_counts.distinct_fields: the description holds 1025 field ids in use, claims 1513"),
    ("registers: 585, tables: 133, features_on_0xb218: 82",
     "valid_counts: distinct_fields missing"),
    ("registers: 585, tables: 133, features_on_0xb218: 82, distinct_fields: 1025, blocks: 12",
     "valid_counts.blocks: no count of the description to check it against"),
]


class CountClaims(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qel_chipdesc_")
        self.addCleanup(shutil.rmtree, self.dir)
        for name in os.listdir(CHIP):
            if name.endswith(".yaml"):
                os.symlink(os.path.join(os.path.abspath(CHIP), name), os.path.join(self.dir, name))
        with open(os.path.join(CHIP, "dir56218.yaml")) as f:
            self.main = f.read()
        self.assertRegex(self.main, CLAIMS_LINE)

    def run_check(self, claims):
        path = os.path.join(self.dir, "dir56218.yaml")
        os.unlink(path)
        with open(path, "w") as f:
            f.write(CLAIMS_LINE.sub("valid_counts: {%s}" % claims, self.main))
        return subprocess.run([sys.executable, CHECK, self.dir], capture_output=True, text=True)

    def test_each_wrong_claim_is_refused(self):
        for claims, problem in CASES:
            with self.subTest(claims=claims):
                r = self.run_check(claims)
                if problem:
                    self.assertEqual(r.returncode, 1, r.stdout)
                    self.assertIn(problem + "\n", r.stdout)
                    self.assertIn("chipdesc_check: 1 problem(s)\n", r.stdout)
                else:
                    self.assertEqual(r.returncode, 0, r.stdout)


if __name__ == "__main__":
    unittest.main()
