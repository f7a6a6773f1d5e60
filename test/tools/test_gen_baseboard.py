#!/usr/bin/python3
"""The baseboard supply tables' generator refuses a description with a board twice, a board
wired as one without channels of its own, or values out of range, and writes a sound one's rows
in the order and form the BaseBoard command reads (a small description in memory)."""
import copy
import os
import sys
import unittest

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
import gen_baseboard  # noqa: E402

SUPPLY = {'name': 'Core', 'mux': 1, 'adc': 'adc0', 'channel': 2, 'dac': 'dac0',
          'calibration': {'name': '1.2', 'code_max': 0x40, 'code_min': 0x3BF, 'counts_down': 1}}
SOUND = {'boards': [
    {'board': 4, 'supplies': [SUPPLY],
     'channels': [{'name': 'A ', 'adc': 'adc0', 'channel': 0},
                  {'name': 'B*', 'adc': 'adc1', 'channel': 7, 'roles': ['VCORE_FIRST', 'VCAL_CORE']}]},
    {'board': 7, 'supplies': [SUPPLY], 'channels': {'as_board': 4}},
]}


def changed(edit):
    desc = copy.deepcopy(SOUND)
    edit(desc)
    return desc


class GenBaseboard(unittest.TestCase):
    def test_rows_of_a_sound_description(self):
        self.assertEqual(gen_baseboard.check(SOUND), [])
        text = gen_baseboard.tables(SOUND)
        self.assertIn('const bb_vs_t kVsAll4[] = {\n'
                      '    {0, "A ", 0xFF, "adc0", 0, nullptr, 0},\n'
                      '    {0, "B*", 0xFF, "adc1", 7, nullptr, R_VCORE_FIRST | R_VCAL_CORE},\n'
                      '};', text)
        self.assertIn('const bb_vs_t (&kVsAll7)[2] = kVsAll4;', text)
        self.assertIn('bb_vs_t vsConfig7[] = {\n    {0, "Core", 0x01, "adc0", 2, "dac0", 0},\n};',
                      text)
        self.assertIn('dac_calibrate_t dacCal4[] = {\n'
                      '    {0, "1.2", -1.0, 1.0, 0.0, 0, 0x40, 0x3BF, 1},\n};', text)

    def test_faults_are_refused(self):
        def twice(d):
            d['boards'][1]['board'] = 4

        def as_missing(d):
            d['boards'][1]['channels'] = {'as_board': 9}

        def channel_8(d):
            d['boards'][0]['channels'][0]['channel'] = 8

        def code_past_10_bits(d):
            d['boards'][0]['supplies'][0]['calibration']['code_min'] = 0x400

        def bad_role(d):
            d['boards'][0]['channels'][1]['roles'] = ['vcore first']

        def no_supplies(d):
            d['boards'][0]['supplies'] = []

        cases = [(twice, 'described twice'), (as_missing, 'no channels of its own'),
                 (channel_8, 'channel 0-7'), (code_past_10_bits, 'codes 0-0x3FF'),
                 (bad_role, 'is not a role name'), (no_supplies, 'no supplies')]
        for edit, fault in cases:
            with self.subTest(edit.__name__):
                faults = gen_baseboard.check(changed(edit))
                self.assertTrue(any(fault in f for f in faults), faults)

    def test_the_trees_description_is_sound(self):
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'shell',
                            'board', 'baseboard.yaml')
        with open(path) as f:
            self.assertEqual(gen_baseboard.check(yaml.safe_load(f)), [])


if __name__ == '__main__':
    unittest.main()
