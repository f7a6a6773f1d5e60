#!/usr/bin/python3
"""The changed-files checks in a small git repository of their own: tools/format_check fails on a
misformatted line that a change touches and passes one that it leaves alone; the base is where a
branch left main, or on main the last commit's parent; tools/tidy fails on a finding in a changed
file and passes the same finding in an unchanged one."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, '..', '..'))

GOOD = 'int one(int x) {\n    return x + 1;\n}\n'
BAD_LINE = 'int  two( int x ){return x;}\n'
GOOD_LINE = 'int three(int x) {\n    return x;\n}\n'
# Integer division in a floating-point context: a bugprone-integer-division finding.
FINDING = 'double half(int a, int b) {\n    return a / b;\n}\n'


class ChangeChecks(unittest.TestCase):
    def setUp(self):
        self.repo = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.repo)
        os.makedirs(os.path.join(self.repo, 'tools'))
        for name in ('change_base', 'format_check', 'tidy'):
            shutil.copy(os.path.join(TOP, 'tools', name), os.path.join(self.repo, 'tools'))
        for name in ('.clang-format', '.clang-tidy'):
            shutil.copy(os.path.join(TOP, name), self.repo)
        self.git('init', '-q', '-b', 'main')
        self.git('config', 'user.email', 'check@example.invalid')
        self.git('config', 'user.name', 'check')
        self.write('a.cpp', GOOD)
        self.commit('first')

    def git(self, *args):
        return subprocess.run(['git', *args], cwd=self.repo, check=True, capture_output=True,
                              text=True).stdout.strip()

    def write(self, name, text, append=False):
        with open(os.path.join(self.repo, name), 'a' if append else 'w') as f:
            f.write(text)

    def commit(self, message):
        self.git('add', '-A')
        self.git('commit', '-q', '-m', message)

    def run_tool(self, name, *args):
        env = dict(os.environ)
        env.pop('QEL_CHANGE_BASE', None)
        return subprocess.run([os.path.join(self.repo, 'tools', name), *args], cwd=self.repo,
                              capture_output=True, text=True, env=env)

    def test_format_of_changed_lines(self):
        # (where the change is made, what it adds, passes)
        cases = [
            ('branch', BAD_LINE, False),
            ('branch', GOOD_LINE, True),
            ('main', BAD_LINE, False),
            ('main', GOOD_LINE, True),
            ('uncommitted', BAD_LINE, False),
        ]
        first = self.git('rev-parse', 'HEAD')
        for where, text, passes in cases:
            with self.subTest(where=where, text=text):
                self.git('checkout', '-q', '-f', 'main')
                self.git('reset', '-q', '--hard', first)
                if where == 'branch':
                    self.git('checkout', '-q', '-B', 'work')
                self.write('a.cpp', text, append=True)
                if where != 'uncommitted':
                    self.commit('change')
                got = self.run_tool('format_check')
                self.assertEqual(got.returncode == 0, passes, got.stdout + got.stderr)
                if not passes:
                    self.assertIn('a.cpp', got.stdout)
                    self.assertIn('differ from .clang-format', got.stdout)

    def test_the_base(self):
        first = self.git('rev-parse', 'HEAD')
        self.write('a.cpp', GOOD_LINE, append=True)
        self.commit('second on main')
        second = self.git('rev-parse', 'HEAD')
        # On main: the last commit is what is checked.
        self.assertEqual(self.run_tool('change_base').stdout.strip(), first)
        self.git('checkout', '-q', '-b', 'work')
        self.write('b.cpp', GOOD)
        self.commit('one on the branch')
        self.write('c.cpp', GOOD)
        self.commit('two on the branch')
        # On a branch: everything since it left main.
        self.assertEqual(self.run_tool('change_base').stdout.strip(), second)

    def test_only_the_changed_lines_count(self):
        # A misformatted line in an earlier commit stays out of a later change's check.
        self.write('a.cpp', BAD_LINE, append=True)
        self.commit('misformatted')
        self.git('checkout', '-q', '-b', 'work')
        self.write('b.cpp', GOOD)
        self.commit('a new file')
        got = self.run_tool('format_check')
        self.assertEqual(got.returncode, 0, got.stdout + got.stderr)

    def tidy_build(self, files):
        build = os.path.join(self.repo, 'build', 'native-debug')
        os.makedirs(build)
        with open(os.path.join(build, 'compile_commands.json'), 'w') as f:
            json.dump([{'directory': self.repo, 'file': name,
                        'command': 'c++ -std=c++20 -c ' + name} for name in files], f)
        self.write('.gitignore', 'build/\n')

    def test_tidy_on_changed_files(self):
        self.write('old.cpp', FINDING)
        self.commit('a finding before the branch')
        self.tidy_build(['a.cpp', 'old.cpp', 'new.cpp'])
        self.git('checkout', '-q', '-b', 'work')
        self.write('new.cpp', GOOD)
        self.commit('a clean file')
        got = self.run_tool('tidy')
        self.assertEqual(got.returncode, 0, got.stdout + got.stderr)
        self.write('new.cpp', FINDING, append=True)
        self.commit('a finding in the change')
        got = self.run_tool('tidy')
        self.assertNotEqual(got.returncode, 0, got.stdout + got.stderr)
        self.assertIn('new.cpp', got.stdout)
        self.assertIn('bugprone-integer-division', got.stdout)
        self.assertNotIn('old.cpp', got.stdout)


if __name__ == '__main__':
    unittest.main()
