#!/usr/bin/python3
"""Check that every code folder's guide names its files, and names no file that is gone.

A code folder is a folder below the source tree (not the top folder, not build/ or a hidden
folder) that holds a code file of its own: a .cpp, .h, .c, .py, .sh, .cmake or .yaml file, or
a CMakeLists.txt. Its guide is the README.md beside them. The guide's file tables are its
tables whose first heading cell is "file" or "files"; a row's first cell names files by
patterns in backquotes (`port.*`, `rx_*.cpp`, `bsafe/bsafe.*`), relative to the folder.
Three rules:
- every code folder has a guide with a file table;
- every file of the folder (README.md aside) matches a pattern of the guide's file tables;
- every such pattern matches a file of the folder or of a folder below it (also in the guides of
  folders without code of their own, such as diag/, whose tables name sub-folders).
Files are those git knows (tracked, or new and not ignored); outside a git tree, those on disk.
Prints every miss and exits with status 1 when there is any, else prints a one-line summary.

Usage: tools/guide_check.py [SOURCE_DIR]
"""
import fnmatch
import os
import re
import subprocess
import sys

CODE_SUFFIXES = ('.cpp', '.h', '.c', '.py', '.sh', '.cmake', '.yaml')
PATTERN = re.compile(r'`([^`]+)`')


def tree_files(top):
    """Every file of the source tree, as paths relative to `top`."""
    try:
        out = subprocess.run(['git', 'ls-files', '--cached', '--others', '--exclude-standard', '-z'],
                             cwd=top, capture_output=True, text=True, check=True).stdout
        files = [f for f in out.split('\0') if f and os.path.isfile(os.path.join(top, f))]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for folder, dirs, names in os.walk(top):
            dirs[:] = [d for d in dirs if not d.startswith('.') and d != '__pycache__']
            rel = os.path.relpath(folder, top)
            if rel == 'build':
                dirs[:] = []
                continue
            files += [os.path.normpath(os.path.join(rel, n)) for n in names]
    return sorted(f for f in files
                  if not f.startswith(('build/', '.')) and '/.' not in f and not f.endswith('.pyc'))


def is_code(name):
    return name.endswith(CODE_SUFFIXES) or name == 'CMakeLists.txt'


def table_patterns(text):
    """The patterns of the first cells of the guide's file tables."""
    patterns, in_table = [], False
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip().strip('|').split('|')] if line.lstrip().startswith('|') else None
        if cells is None:
            in_table = False
            continue
        if not in_table:
            in_table = cells[0].lower() in ('file', 'files')
            continue
        if set(cells[0]) <= set('-: '):
            continue
        patterns += PATTERN.findall(cells[0])
    return patterns


def check(top):
    files = tree_files(top)
    by_folder = {}
    for f in files:
        by_folder.setdefault(os.path.dirname(f), []).append(os.path.basename(f))
    problems, guides = [], 0
    for folder in sorted(by_folder):
        names = by_folder[folder]
        code = any(is_code(n) for n in names)
        if not folder or not (code or 'README.md' in names):
            continue
        guide = os.path.join(folder, 'README.md')
        if 'README.md' not in names:
            problems.append('%s: a code folder without a guide (README.md)' % folder)
            continue
        guides += 1
        with open(os.path.join(top, guide)) as f:
            patterns = table_patterns(f.read())
        if not patterns:
            problems.append('%s: no file table' % guide)
            continue
        below = [os.path.relpath(f, folder) for f in files if f.startswith(folder + '/')]
        for name in sorted(names) if code else []:
            if name != 'README.md' and not any(fnmatch.fnmatchcase(name, p) for p in patterns):
                problems.append('%s: %s is not named' % (guide, name))
        for p in patterns:
            if not any(fnmatch.fnmatchcase(b, p) or b.startswith(p.rstrip('/') + '/') for b in below):
                problems.append('%s: `%s` names no file' % (guide, p))
    return problems, guides


def main():
    top = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                          os.path.join(os.path.dirname(__file__), '..'))
    problems, guides = check(top)
    for p in problems:
        print(p)
    if problems:
        print('%d problem(s) in the folder guides' % len(problems))
        return 1
    print('%d folder guides name their files' % guides)
    return 0


if __name__ == '__main__':
    sys.exit(main())
