#!/usr/bin/python3
"""The guide check finds a file its guide does not name, a name of a file that is gone and a code
folder without a guide, and passes a tree whose guides name their files (a small tree on disk,
outside git)."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
import guide_check  # noqa: E402

GUIDE = """# a/: a folder

| file | holds |
|---|---|
| `one.*` | the first |
| `two.cpp` | the second |
"""


class GuideCheck(unittest.TestCase):
    def tree(self, guide=GUIDE, files=('one.h', 'one.cpp', 'two.cpp')):
        top = tempfile.mkdtemp()
        os.makedirs(os.path.join(top, 'a'))
        for name in files:
            open(os.path.join(top, 'a', name), 'w').close()
        if guide is not None:
            with open(os.path.join(top, 'a', 'README.md'), 'w') as f:
                f.write(guide)
        return top

    def test_guides_that_name_their_files_pass(self):
        self.assertEqual(guide_check.check(self.tree())[0], [])

    def test_a_file_not_named_fails(self):
        problems, _ = guide_check.check(self.tree(files=('one.h', 'one.cpp', 'two.cpp', 'x.cpp')))
        self.assertEqual(problems, ['a/README.md: x.cpp is not named'])

    def test_a_name_of_a_file_that_is_gone_fails(self):
        problems, _ = guide_check.check(self.tree(files=('one.h', 'one.cpp')))
        self.assertEqual(problems, ['a/README.md: `two.cpp` names no file'])

    def test_a_code_folder_without_a_guide_fails(self):
        problems, _ = guide_check.check(self.tree(guide=None))
        self.assertEqual(problems, ['a: a code folder without a guide (README.md)'])


if __name__ == '__main__':
    unittest.main()
