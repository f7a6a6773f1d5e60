#!/usr/bin/python3
"""The layer check finds each kind of edge across the rules, and only those.

A small table of units like the build's (firmware layers, the image, the platform with its
internal headers, the board model) with symbols and sources given here.
"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
import layer_check  # noqa: E402

Unit = layer_check.Unit


def table():
    return [
        Unit('layer', 'sal_core', ['sal/core'], [], ['platform'], ['o/sal_core.dir/sal/core/a.o']),
        Unit('layer', 'bsp', ['bsp'], ['bsp/usrConfig.cpp'], ['sal_core', 'platform'],
             ['o/bsp.dir/./bsp/sysLib.cpp.o']),
        Unit('layer', 'soc', ['soc'], [], ['bsp', 'sal_core', 'platform'],
             ['o/soc.dir/soc/init.cpp.o', 'o/soc.dir/gen/soc/desc.cpp.o']),
        Unit('layer', 'diag', ['diag'], [], ['soc', 'bsp', 'sal_core', 'platform'],
             ['o/diag.dir/diag/core/cli.cpp.o', 'o/diag.dir/diag/board/cpld.cpp.o']),
        Unit('layer', 'shell', ['shell'], [], ['diag/core', 'soc', 'sal_core', 'platform'],
             ['o/shell.dir/shell/sysconf.cpp.o']),
        Unit('layer', 'image', ['bsp/usrConfig.cpp', 'bsp/usrConfig.h'], [],
             ['shell', 'diag', 'soc', 'bsp', 'sal_core', 'platform'],
             ['o/image.dir/bsp/usrConfig.cpp.o']),
        Unit('host', 'platform', ['host/os', 'host/board/bus.h'], [], [],
             ['o/platform.dir/host/os/kernel.cpp.o']),
        Unit('host', 'internal', ['host/os/internal'], [], [], []),
        Unit('host', 'board', ['host/board'], [], ['platform', 'internal'],
             ['o/board.dir/host/board/cpld.cpp.o']),
    ]


# What each object defines.
DEFINED = {
    'o/sal_core.dir/sal/core/a.o': {'sal_alloc'},
    'o/bsp.dir/./bsp/sysLib.cpp.o': {'sysReboot', 'inlineHelper'},
    'o/soc.dir/soc/init.cpp.o': {'soc_init'},
    'o/soc.dir/gen/soc/desc.cpp.o': {'soc_desc'},
    'o/diag.dir/diag/core/cli.cpp.o': {'diagText', 'inlineHelper'},
    'o/diag.dir/diag/board/cpld.cpp.o': {'diag_phy_map'},
    'o/shell.dir/shell/sysconf.cpp.o': {'sysconf_probe'},
    'o/image.dir/bsp/usrConfig.cpp.o': {'usrInit'},
    'o/platform.dir/host/os/kernel.cpp.o': {'taskDelay', 'hw_read32'},
    'o/board.dir/host/board/cpld.cpp.o': {'board_cpld'},
}


class SymbolTest(unittest.TestCase):
    CASES = [
        # (what, object, its undefined symbols, expected edges as (unit, other, symbol))
        ('a lower layer calls an upper one', 'o/soc.dir/soc/init.cpp.o', {'diag_phy_map'},
         [('soc', 'diag', 'diag_phy_map')]),
        ('sal/core calls the board support', 'o/sal_core.dir/sal/core/a.o', {'sysReboot'},
         [('sal_core', 'bsp', 'sysReboot')]),
        ('the board support calls the image', 'o/bsp.dir/./bsp/sysLib.cpp.o', {'usrInit'},
         [('bsp', 'image', 'usrInit')]),
        ('firmware calls the board model', 'o/diag.dir/diag/board/cpld.cpp.o', {'board_cpld'},
         [('diag', 'board', 'board_cpld')]),
        ('the platform calls firmware', 'o/platform.dir/host/os/kernel.cpp.o', {'sal_alloc'},
         [('platform', 'sal_core', 'sal_alloc')]),
        ('the shell uses a folder of diag it may not', 'o/shell.dir/shell/sysconf.cpp.o',
         {'diag_phy_map'}, [('shell', 'diag', 'diag_phy_map')]),
        ('calls down, to its own generated code, to the C library', 'o/soc.dir/soc/init.cpp.o',
         {'sal_alloc', 'sysReboot', 'hw_read32', 'soc_desc', 'memcpy'}, []),
        ('an inline copy in a layer above as well as in one below',
         'o/soc.dir/soc/init.cpp.o', {'inlineHelper'}, []),
        ('the shell uses the folder of diag it may', 'o/shell.dir/shell/sysconf.cpp.o',
         {'diagText'}, []),
        ('the image uses every layer', 'o/image.dir/bsp/usrConfig.cpp.o',
         {'sysconf_probe', 'diagText', 'soc_init', 'taskDelay'}, []),
        ('the board model uses the platform', 'o/board.dir/host/board/cpld.cpp.o',
         {'taskDelay', 'hw_read32'}, []),
    ]

    def test_edges(self):
        for what, obj, undefined, expected in self.CASES:
            with self.subTest(what):
                symbols = {o: (set(d), set()) for o, d in DEFINED.items()}
                symbols[obj][1].update(undefined)
                edges = layer_check.symbol_edges(table(), symbols)
                self.assertEqual(sorted((u.name, o.name, s) for u, o, s, _, _ in edges),
                                 sorted(expected))

    def test_object_sources(self):
        for obj, source in [('b/CMakeFiles/qel_soc.dir/./soc/drv/init.cpp.o', 'soc/drv/init.cpp'),
                            ('b/CMakeFiles/qel_soc.dir/./gen/soc/desc.cpp.o', 'soc/desc.cpp'),
                            ('b/CMakeFiles/qel_diag.dir/diag/core/cli.cpp.o', 'diag/core/cli.cpp')]:
            self.assertEqual(layer_check.object_source(obj), source)


class IncludeTest(unittest.TestCase):
    CASES = [
        # (what, file, included path, edge expected)
        ('a lower layer includes an upper one', 'soc/init.cpp', 'diag/switch/phyMap.h', True),
        ('firmware includes the platform inside', 'bsp/sysLib.cpp', 'host/os/internal/hooks.h',
         True),
        ('firmware includes the board model', 'diag/board/cpld.cpp', 'host/board/board.h', True),
        ('the board support includes the image', 'bsp/bootLine.cpp', 'bsp/usrConfig.h', True),
        ('the shell includes a folder of diag it may not', 'shell/system/sysconf.cpp',
         'diag/board/cpld.h', True),
        ('a path of no layer', 'soc/init.cpp', 'test/support/helper.h', True),
        ('a layer includes a lower one', 'soc/init.cpp', 'sal/core/alloc.h', False),
        ('firmware includes the platform face and the bus', 'bsp/sysLib.cpp', 'host/os/kernel/kernel.h',
         False),
        ('the bus header', 'diag/board/cpld.cpp', 'host/board/bus.h', False),
        ('the shell includes the folder of diag it may', 'shell/system/sysconf.cpp', 'diag/core/cli.h',
         False),
        ('the image includes every layer', 'bsp/usrConfig.cpp', 'shell/system/sysconf.h', False),
        ('its own header', 'soc/init.cpp', 'soc/init.h', False),
    ]

    def test_edges(self):
        for what, path, included, edge in self.CASES:
            with self.subTest(what):
                with tempfile.TemporaryDirectory() as source:
                    full = os.path.join(source, path)
                    os.makedirs(os.path.dirname(full))
                    with open(full, 'w') as f:
                        f.write('// text\n#include <cstdint>\n#include "%s"\n' % included)
                    edges = layer_check.include_edges(table(), source)
                    self.assertEqual([(p, n, i) for _, p, n, i, _ in edges],
                                     [(path, 3, included)] if edge else [])


if __name__ == '__main__':
    unittest.main()
