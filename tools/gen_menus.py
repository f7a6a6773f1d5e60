#!/usr/bin/python3
"""Generates the console's menu tables from diag/core/menus.yaml.

Writes, into the output folder:
  diag/core/menus_data.cpp            the 29 menus with their item arrays, and the usage of every
                                      item that has one (the rest of its command row)
  test/diag/core/menus_test_data.h    every handler of the tree by name, for the unit tests

Checks the tree first: every menu named once and entered from somewhere, every item of one
kind, known flags, well-formed test numbers, and one usage per handler. Exits non-zero with the
faults when any is found.

Usage: tools/gen_menus.py MENUS_YAML OUTPUT_FOLDER
"""
import os
import re
import sys

import yaml

sys.dont_write_bytecode = True  # the build runs this; nothing is left in the source tree
from gen_chipdesc import write_file  # noqa: E402  (the same atomic write)

HOME = 'diagHome_menu'
FLAGS = {'hidden': 'DIAG_ITEM_HIDDEN', 'alias': 'DIAG_ITEM_ALIAS'}
KINDS = {'util': 'DIAG_KIND_UTIL', 'test': 'DIAG_KIND_TEST'}
ITEM_KEYS = {'key', 'help', 'menu', 'util', 'test', 'heading', 'flags', 'number', 'post', 'usage',
             'fewest', 'after_usage'}


def c_str(text):
    if text is None:
        return 'nullptr'
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def load(path):
    with open(path) as f:
        return yaml.safe_load(f)


def check(tree):
    """The faults of the tree, as texts; none when it is sound."""
    faults = []
    if HOME not in tree:
        faults.append(f'no {HOME}')
    entered = set()
    usage_of = {}
    for name, menu in tree.items():
        if not re.fullmatch(r'diag\w+_menu', name):
            faults.append(f'{name}: not a menu record name')
        if not isinstance(menu.get('title'), str):
            faults.append(f'{name}: no title')
        for i, item in enumerate(menu.get('items') or []):
            where = f'{name} item {i}'
            unknown = set(item) - ITEM_KEYS
            if unknown:
                faults.append(f'{where}: unknown fields {sorted(unknown)}')
            if 'heading' in item:
                if set(item) != {'heading'}:
                    faults.append(f'{where}: a heading has no other field')
                continue
            key = item.get('key')
            if not isinstance(key, str) or not key:
                faults.append(f'{where}: no keyword')
            actions = [a for a in ('menu', 'util', 'test') if a in item]
            if len(actions) != 1:
                faults.append(f'{where}: needs exactly one of menu, util, test')
                continue
            if 'menu' in item:
                entered.add(item['menu'])
                if item['menu'] not in tree:
                    faults.append(f'{where}: enters unknown menu {item["menu"]}')
                extra = set(item) - {'key', 'menu', 'flags'}
                if extra:
                    faults.append(f'{where}: a menu entry takes no {sorted(extra)}')
            if item.get('flags', 'alias') not in FLAGS:
                faults.append(f'{where}: unknown flags {item["flags"]}')
            number = item.get('number')
            if number is not None and not re.fullmatch(r'\d+\.\d+', str(number)):
                faults.append(f'{where}: test number {number!r} is not GROUP.NUMBER')
            post = item.get('post')
            if post is not None and not (isinstance(post, int) and 0 <= post < 0xFF):
                faults.append(f'{where}: POST code {post!r} out of range')
            if ('fewest' in item or 'after_usage' in item) and 'usage' not in item:
                faults.append(f'{where}: fewest words or a usage result without a usage')
            fewest = item.get('fewest', 0)
            if not isinstance(fewest, int) or fewest < 0:
                faults.append(f'{where}: fewest {fewest!r} is not a count')
            if item.get('after_usage', 'FAILED') != 'FAILED':
                faults.append(f'{where}: after_usage is FAILED or absent')
            handler = item.get('util') or item.get('test')
            if handler is not None:
                usage = (item.get('usage'), fewest, item.get('after_usage'))
                if usage_of.setdefault(handler, usage) != usage:
                    faults.append(f'{where}: {handler} has another usage elsewhere')
    for name in tree:
        if name != HOME and name not in entered:
            faults.append(f'{name}: no item enters it')
    return faults


def item_line(item):
    if 'heading' in item:
        return f'    heading({c_str(item["heading"])}),'
    flags = FLAGS[item['flags']] if 'flags' in item else '0'
    key = c_str(item['key'])
    if 'menu' in item:
        return f'    menu({key}, &{item["menu"]}, {flags}),'
    kind = 'util' if 'util' in item else 'test'
    group, number = ('DIAG_NO_TEST', 'DIAG_NO_TEST')
    if 'number' in item:
        group, number = str(item['number']).split('.')
    post = f'0x{item["post"]:02X}' if 'post' in item else 'DIAG_NO_POST'
    return (f'    command({key}, {c_str(item.get("help"))}, {item[kind]}, {KINDS[kind]}, {group}, '
            f'{number}, {post}, {flags}),')


def items_name(menu):
    return menu[:-len('_menu')] + '_items'


def gen_tables(tree):
    out = ['// Generated by tools/gen_menus.py from diag/core/menus.yaml. Do not edit.',
           '#include "diag/core/cmdRow.h"',
           '#include "diag/core/menus.h"',
           '',
           'namespace {',
           '',
           'constexpr diagMenuItem heading(const char *text) {',
           '    return {"", text, nullptr, nullptr, DIAG_KIND_NONE, DIAG_NO_TEST, DIAG_NO_TEST,',
           '            DIAG_NO_POST, DIAG_ITEM_HEADING};',
           '}',
           '',
           'constexpr diagMenuItem menu(const char *keyword, const diagMenu *submenu, uint32_t flags) {',
           '    return {keyword, nullptr, submenu, nullptr, DIAG_KIND_NONE, DIAG_NO_TEST, DIAG_NO_TEST,',
           '            DIAG_NO_POST, flags};',
           '}',
           '',
           'constexpr diagMenuItem command(const char *keyword, const char *help, diagCmdHandler handler,',
           '                               int32_t type, int32_t group, int32_t number, uint8_t post,',
           '                               uint32_t flags) {',
           '    return {keyword, help, nullptr, handler, type, group, number, post, flags};',
           '}',
           '',
           'constexpr diagMenuItem end() {',
           '    return {nullptr, nullptr, nullptr, nullptr, DIAG_KIND_NONE, DIAG_NO_TEST, DIAG_NO_TEST,',
           '            DIAG_NO_POST, 0};',
           '}',
           '']
    for name, menu in tree.items():
        out.append(f'// {c_str(menu["title"])}')
        out.append(f'diagMenuItem {items_name(name)}[] = {{')
        out += [item_line(item) for item in menu['items']]
        out.append('    end(),')
        out.append('};')
        out.append('')
    out.append('}  // namespace')
    out.append('')
    for name, menu in tree.items():
        out.append(f'const diagMenu {name} = {{{c_str(menu["title"])}, {items_name(name)}}};')
    out.append('')
    out.append('const diagItemUsage diagItemUsages[] = {')
    for name, menu in tree.items():
        for i, item in enumerate(menu['items']):
            if 'usage' not in item:
                continue
            flags = 'CMD_USAGE_FAILS' if item.get('after_usage') == 'FAILED' else '0'
            out.append(f'    {{&{items_name(name)}[{i}], {c_str(item["usage"])}, '
                       f'{item.get("fewest", 0)}, {flags}}},')
    out.append('};')
    out.append('const int diagItemUsageCount = sizeof(diagItemUsages) / sizeof(diagItemUsages[0]);')
    return '\n'.join(out) + '\n'


def gen_test_data(tree):
    handlers = []
    for menu in tree.values():
        for item in menu['items']:
            handler = item.get('util') or item.get('test')
            if handler is not None and handler not in handlers:
                handlers.append(handler)
    out = ['// Generated by tools/gen_menus.py from diag/core/menus.yaml. Do not edit.',
           '// Every handler of the menu tree by name, in the order the tree first names it.',
           '#pragma once',
           '',
           '#include "diag/core/menus.h"',
           '',
           'struct menuTestHandler {',
           '    const char *name;',
           '    diagCmdHandler handler;',
           '};',
           '',
           'inline const menuTestHandler kMenuTestHandlers[] = {']
    out += [f'    {{"{h}", {h}}},' for h in handlers]
    out.append('};')
    return '\n'.join(out) + '\n'


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tree = load(sys.argv[1])
    faults = check(tree)
    if faults:
        sys.exit('gen_menus: ' + '\n'.join(faults))
    write_file(os.path.join(sys.argv[2], 'diag/core/menus_data.cpp'), gen_tables(tree))
    write_file(os.path.join(sys.argv[2], 'test/diag/core/menus_test_data.h'), gen_test_data(tree))


if __name__ == '__main__':
    main()
