#!/usr/bin/python3
"""Puts the control channel's tables into the README: the control commands and the switch chip's
fault words, as the program qel_control_doc prints them from the rows that `help` and
`chip-fault help` answer with, and qelsim's board settings as `--help` lists them. Each table stands between a begin and an end marker line.

Usage: tools/gen_control_doc.py [--check] DOC_PROGRAM README
  --check  change nothing; exit 1 with a diff when the README's tables are not current
"""
import difflib
import subprocess
import sys

TABLES = ('commands', 'faults', 'settings')


def begin(name):
    return f'<!-- begin {name}: made by tools/gen_control_doc.py, do not edit -->'


def end(name):
    return f'<!-- end {name} -->'


def rewrite(text, name, table):
    """The text with the lines between the table's markers replaced; ValueError without them."""
    lines = text.split('\n')
    try:
        first = lines.index(begin(name))
        last = lines.index(end(name), first)
    except ValueError:
        raise ValueError(f'the README lacks the markers of the table "{name}"')
    return '\n'.join(lines[:first + 1] + table.rstrip('\n').split('\n') + lines[last:])


def main(argv):
    check = '--check' in argv
    args = [a for a in argv[1:] if a != '--check']
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program, readme = args
    with open(readme) as f:
        old = f.read()
    new = old
    try:
        for name in TABLES:
            table = subprocess.run([program, name], check=True, capture_output=True,
                                   text=True).stdout
            new = rewrite(new, name, table)
    except (ValueError, subprocess.CalledProcessError) as e:
        print(f'gen_control_doc: {e}', file=sys.stderr)
        return 1
    if check:
        if new != old:
            sys.stdout.writelines(difflib.unified_diff(
                old.splitlines(True), new.splitlines(True), readme, readme + ' (made)'))
            print('gen_control_doc: the README is not current; run tools/gen_control_doc.py',
                  file=sys.stderr)
            return 1
        print('gen_control_doc: the README is current')
        return 0
    if new != old:
        with open(readme, 'w') as f:
            f.write(new)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
