#!/usr/bin/python3
"""Check that every number in the README is one a test checks.

A number is a figure standing as a word of its own (161, 0700, 10.90.90.91, 10.90.90.47/24,
-16, 0xb218), outside the tables that tools/gen_control_doc.py makes (those come from the code,
and the CTest readme.control_tables holds them current). Every figure of the README must be a
key of FACTS below, and so must every other FACTS key it names (a value such as a community):
its entry names a test file and the text in it by which that test checks the value (a list of
such pairs where the README uses one figure for more than one thing: each must hold). The check
fails when the README holds a figure FACTS lacks, or when a test file no longer holds its text.
So a figure that changes with the code is either checked by a test or not in the README.

Usage: tools/readme_check.py [SOURCE_DIR]
"""
import os
import re
import sys

# value -> (test file, the text in it that checks the value), or a list of them
FACTS = {
    # The management address and community of a new board, and the way to reach them.
    '10.90.90.91': ('test/system/test_mgmt_wire.py', 'MGMT_IP = "10.90.90.91"'),
    'tarnix020051454D01': ('test/system/test_mgmt_wire.py',
                           'NEW_BOARD_COMMUNITY = "tarnix020051454D01"'),
    '255.255.255.0': ('test/diag/board/i2c/vpd_test.cpp', 'EXPECT_EQ(m, 0xFFFFFF00u);'),
    '1': [('test/diag/board/i2c/vpd_test.cpp', '// Slot 1 is bay 1: 10.90.90.91.'),
          ('test/system/test_board_state.py', 'self.assertEqual(second.returncode, 1)')],
    '47': ('test/system/test_mgmt_wire.py', 'MGMT, EXTERNAL, SERDES1 = 47, 48, 37'),
    '10.90.90.47/24': ('test/system/test_mgmt_wire.py', 'PEER_IP + "/24"'),
    '1.3.6.1.2.1.1.1.0': ('test/system/test_mgmt_wire.py', 'SYS_DESCR = "1.3.6.1.2.1.1.1.0"'),
    '127.0.0.1': ('test/system/test_snmp.py', 'f"127.0.0.1:{port}"'),
    '40': ('test/shell/board/sensors_test.cpp',
           'EXPECT_EQ(control("i2c temp tp3 40"), "tp3 40 C");'),
    # Running qelsim.
    '2': [('test/system/qelsys.py', 'TIME_SCALE = 2'),
          ('test/system/test_board_reset.py', 'def test_bad_options_exit_2_with_a_message')],
    '100': ('test/system/test_board_reset.py', '(["--time-scale", "1000"], "at most 100")'),
    '9600': ('test/system/test_board_support.py', 'uart0: 9600 baud'),
    '101': ('test/system/test_board_reset.py', '(("warm", 101), ("cold", 104))'),
    '104': ('test/system/test_board_reset.py', '(("warm", 101), ("cold", 104))'),
    '128': ('test/system/test_board_reset.py', '128 + signal.SIGTERM'),
    '0700': ('test/system/test_board_state.py', 'st_mode & 0o777, 0o700)'),
    '0600': ('test/system/test_board_state.py', 'st_mode & 0o777, 0o600, name)'),
    # What the system does not do.
    '254': ('test/dsw/l3_host_route_test.cpp', '// 254 hosts fill the rules;'),
    '-16': ('test/dsw/l3_tunnel_test.cpp',
            'EXPECT_EQ(dsw_l3_ip6_prefix_map_add(0, p), SOC_E_UNAVAIL);'),
}
FIGURE = re.compile(r'(?<![\w.\-])-?(?:0x[0-9A-Fa-f]+|\d+(?:[.,/]\d+)*)(?![\w])')
LIST_ITEM = re.compile(r'^\s*\d+\.\s')  # the number of an item of a numbered list is none
GENERATED = re.compile(r'<!-- begin (\w+): made by tools/gen_control_doc.py')


def readme_lines(path):
    """The README's lines outside the generated tables, with their numbers."""
    kept, inside = [], None
    with open(path) as f:
        for number, line in enumerate(f, 1):
            m = GENERATED.match(line)
            if m:
                inside = m.group(1)
            elif inside and line.startswith('<!-- end %s -->' % inside):
                inside = None
            elif not inside:
                kept.append((number, LIST_ITEM.sub('', line)))
    return kept


def problems(top):
    lines = readme_lines(os.path.join(top, 'README.md'))
    text = ''.join(line for _, line in lines)
    out = []
    named = set(FIGURE.findall(text)) | {k for k in FACTS if k in text}
    for value in sorted(named):
        if value not in FACTS:
            where = next(n for n, line in lines if value in FIGURE.findall(line))
            out.append('README.md:%d: %s is checked by no test named in tools/readme_check.py'
                       % (where, value))
            continue
        facts = FACTS[value] if isinstance(FACTS[value], list) else [FACTS[value]]
        for path, check in facts:
            try:
                with open(os.path.join(top, path)) as f:
                    held = check in f.read()
            except OSError:
                held = False
            if not held:
                out.append('README.md: %s: %s no longer holds "%s"' % (value, path, check))
    return out


def main():
    top = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                          os.path.join(os.path.dirname(__file__), '..'))
    found = problems(top)
    for p in found:
        print(p)
    if found:
        print('%d number(s) of the README without a test' % len(found))
        return 1
    print('every number of the README is checked by a test')
    return 0


if __name__ == '__main__':
    sys.exit(main())
