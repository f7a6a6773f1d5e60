#!/usr/bin/python3
"""The factory VPD image's generator refuses a description whose records overlap, leave their
section, or hold bytes that are not bytes, and places the records of a sound one over their
section's fill (a small description in memory)."""
import copy
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
import gen_vpd  # noqa: E402

SOUND = {
    'size': 8,
    'bay_at': 6,
    'sections': [
        {'name': 'a', 'at': 0, 'size': 4, 'fill': 0x00,
         'records': [{'at': 1, 'text': 'AB'}]},
        {'name': 'b', 'at': 4, 'size': 4, 'fill': 0x20,
         'records': [{'at': 4, 'fill': 0x11, 'count': 2}, {'at': 6, 'bytes': [7]}]},
    ],
}


def changed(path, value):
    desc = copy.deepcopy(SOUND)
    node = desc
    for key in path[:-1]:
        node = node[key]
    node[path[-1]] = value
    return desc


class GenVpd(unittest.TestCase):
    def test_records_go_over_their_sections_fill(self):
        image, bay, faults = gen_vpd.build(SOUND)
        self.assertEqual(faults, [])
        self.assertEqual(image, [0x00, 0x41, 0x42, 0x00, 0x11, 0x11, 7, 0x20])
        self.assertEqual(bay, 6)

    def test_faults_are_refused(self):
        cases = [
            ('overlap', changed(['sections', 1, 'records', 1, 'at'], 5), 'is also in the record at 4'),
            ('past the section', changed(['sections', 0, 'records', 0, 'at'], 3), 'outside the section'),
            ('before the section', changed(['sections', 1, 'records', 1, 'at'], 3), 'outside the section'),
            ('not a byte', changed(['sections', 1, 'records', 1, 'bytes'], [256]), 'outside 0 to 255'),
            ('not ASCII', changed(['sections', 0, 'records', 0, 'text'], 'A\u00e9'), 'printable ASCII'),
            ('gap between sections', changed(['sections', 1, 'at'], 5), 'expected to start at 4'),
            ('short of the size', changed(['size'], 9), 'the sections end at 8'),
            ('bay in no record', changed(['bay_at'], 7), 'not a byte of a record'),
            ('two kinds', changed(['sections', 0, 'records', 0, 'bytes'], [1]), 'one of bytes'),
        ]
        for name, desc, fault in cases:
            with self.subTest(name):
                _, _, faults = gen_vpd.build(desc)
                self.assertTrue(any(fault in f for f in faults), faults)

    def test_the_boards_description_is_sound(self):
        import yaml
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'diag', 'board',
                            'vpd_factory.yaml')
        with open(path) as f:
            image, bay, faults = gen_vpd.build(yaml.safe_load(f))
        self.assertEqual(faults, [])
        self.assertEqual(len(image), 3072)


if __name__ == '__main__':
    unittest.main()
