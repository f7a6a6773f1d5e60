#!/usr/bin/python3
"""The long-function check finds a function over the bound, passes one that a "Kept whole"
comment explains and one at the bound, leaves test/ out, and is not misled by braces in strings,
comments and character literals, by lambdas and inner blocks, or by classes and namespaces (a
small tree on disk)."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
import long_functions  # noqa: E402


def body(lines):
    return ''.join('    x += %d;\n' % i for i in range(lines))


class LongFunctions(unittest.TestCase):
    def found(self, files, limit=10):
        top = tempfile.mkdtemp()
        for name, text in files.items():
            os.makedirs(os.path.join(top, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(top, name), 'w') as f:
                f.write(text)
        return [(p, line, name, n, kept)
                for p, line, name, n, kept in long_functions.long_functions(top, limit)]

    def test_functions_by_length_and_comment(self):
        cases = [
            # (what, source, expected rows)
            ('at the bound', 'int f(int x) {\n' + body(8) + '}\n', []),
            ('one over', 'int f(int x) {\n' + body(9) + '}\n', [('a/f.cpp', 1, 'f', 11, False)]),
            ('kept whole', '// Kept whole: a dispatch table.\nint f(int x) {\n' + body(20) + '}\n',
             [('a/f.cpp', 2, 'f', 22, True)]),
            ('a comment that does not say so',
             '// The steps.\nint f(int x) {\n' + body(20) + '}\n',
             [('a/f.cpp', 2, 'f', 22, False)]),
            ('a member in a namespace and a class',
             'namespace n {\nstruct S {\n  int g(int x) const {\n' + body(20) + '  }\n};\n}\n',
             [('a/f.cpp', 3, 'g', 22, False)]),
            ('a qualified name across lines',
             'int S::h(int x,\n         int y) {\n' + body(20) + '}\n',
             [('a/f.cpp', 1, 'S::h', 23, False)]),
            ('braces in strings, chars and comments',
             'int g(int x) {\n  const char *s = "}}{"; char c = \'}\';\n  // }\n  /* } */\n'
             + body(20) + '}\n', [('a/f.cpp', 1, 'g', 25, False)]),
            ('a lambda and blocks inside count with their function',
             'int f(int x) {\n  auto l = [&](int y) {\n' + body(10) + '  };\n  if (x) {\n'
             + body(10) + '  }\n}\n', [('a/f.cpp', 1, 'f', 26, False)]),
            ('a long initialiser table is no function',
             'const int t[] = {\n' + ''.join('  %d,\n' % i for i in range(40)) + '};\n', []),
        ]
        for what, source, rows in cases:
            with self.subTest(what):
                self.assertEqual(self.found({'a/f.cpp': source}), rows)

    def test_tests_and_benchmarks_are_left_out(self):
        long = 'int f(int x) {\n' + body(40) + '}\n'
        self.assertEqual(self.found({'test/t.cpp': long, 'bench/b.cpp': long, 'x/y/t.cpp': long}),
                         [('x/y/t.cpp', 1, 'f', 42, False)])


if __name__ == '__main__':
    unittest.main()
