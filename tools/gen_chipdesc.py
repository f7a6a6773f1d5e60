#!/usr/bin/python3
"""Generates the driver's chip description tables and the chip model's data from soc/chip/*.yaml.

Writes, into the output folder:
  soc/chip_ids.h              ids of registers (NAMEr), tables (NAMEm), fields (NAMEf), the
                              feature numbers (soc_feature_t) and the CMIC register offsets
  soc/chip_dir56218_a0.cpp    the description records, name tables and feature rules (firmware)
  host/chip/chip_desc_data.cpp  the same geometry as plain host tables for the chip model
  host/chip/chip_layout.h     the chip model's named offsets and field spans: CMIC registers and
                              their fields, the message buffer and identity word, interrupt
                              sources and their latches, S-bus address and message-header fields,
                              opcodes, block types, and the fields of block registers and tables

With --test OVERLAY (a test chip: changes to the description, marked synthetic; the option may
be given more than once) it also writes
  test/chip/chip_<name>.cpp    that chip's description record soc_driver_<name> (test-only)
  test/chip/<name>_layout.h    the chip model's view of the registers, blocks and tables the
                               overlay adds (when it adds registers or blocks)
and the field names the overlays bring get ids after the description's own, in natural order per
overlay, the overlays in the order given. An overlay adds registers and tables under the ids of
the DIR56218's absent names, or under an explicit `id` for a name the description does not know
(such a table's name and id join the shared ids, absent on every other chip). A table's `copies`
lists the block numbers that hold a copy each (default: the first block of its type).

Usage: tools/gen_chipdesc.py DESCRIPTION_FOLDER OUTPUT_FOLDER [--test OVERLAY.yaml ...]
"""
import copy
import os
import re
import sys

import yaml

NUM_REG = 2630
NUM_MEM = 519
NUM_FIELD = 5730
KIND_CODES = {'schan': 0, 'general': 1, 'port': 2, 'cos': 3, 'cpu': 4}
FIELD_FLAG_BITS = {'ro': 0x02, 'wo': 0x04, 'skip': 0x08, 'rsv': 0x10, 'overlap': 0}
COUNTER_KINDS = 6


def load(folder, name):
    with open(os.path.join(folder, name)) as f:
        return yaml.safe_load(f)


def c_str(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def hexs(v):
    return f'0x{v:x}'


def write_file(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'w') as f:
        f.write(text)
    os.replace(tmp, path)


def natkey(name):
    """Natural name order: digit runs compare by value, other runs by character codes."""
    return [(0, int(part)) if part.isdigit() else (1, part) for part in re.findall(r'\d+|\D+', name)]


def name_table(names, size, per_line=8):
    """A dense initializer of `size` texts; ids without a name get the empty text."""
    items = [c_str(names.get(i, '')) for i in range(size)]
    lines = []
    for i in range(0, size, per_line):
        lines.append('    ' + ', '.join(items[i:i + per_line]) + ',')
    return '\n'.join(lines)


class Desc:
    def __init__(self, folder):
        self.chip = load(folder, 'dir56218.yaml')
        regs = load(folder, 'dir56218_registers.yaml')
        tabs = load(folder, 'dir56218_tables.yaml')
        self.field_names = load(folder, 'dir56218_fields.yaml')['fields']
        self.registers = regs['registers']
        self.absent_registers = regs['absent_registers']
        self.tables = tabs['tables']
        self.absent_tables = tabs['absent_tables']
        self.field_id = {n: i for i, n in enumerate(self.field_names)}
        self.reg_names = {r['id']: r['name'] for r in self.registers + self.absent_registers}
        self.reg_id = {n: i for i, n in self.reg_names.items()}
        self.mem_names = {t['id']: t['name'] for t in self.tables + self.absent_tables}
        self.mem_id = {n: i for i, n in self.mem_names.items()}
        self.block_type = {b['name']: b['type'] for b in self.chip['block_types']
                           if not b.get('alias')}
        self.blocks = self.chip['blocks']
        self.block_of_type = {}
        for b in self.blocks:
            self.block_of_type.setdefault(b['type'], b['block'])
        self.features = self.chip['features']['names']
        self.tag = 'dir56218_a0'
        assert len(self.registers) + len(self.absent_registers) <= NUM_REG
        assert max(self.reg_names) < NUM_REG and max(self.mem_names) < NUM_MEM
        assert len(self.field_names) <= NUM_FIELD

    def field_flags(self, f):
        bits = 0x01 if f['len'] > 1 else 0
        for name in f.get('flags', []):
            bits |= FIELD_FLAG_BITS[name]
        return bits

    def cmic_offsets(self):
        """CMIC register offsets by name: the description's registers, then the window names."""
        out = {}
        for r in self.registers:
            if r['kind'] == 'cpu':
                out[r['name']] = r['offset']
        for off, name in self.chip['cmic_window']['names'].items():
            if name not in out:
                out[name] = off
        return out


def overlay_fields(d, overlay):
    """Gives the overlay's new field names ids after the description's own, in natural order."""
    new = {f['name'] for r in overlay.get('registers', []) + overlay.get('tables', [])
           for f in r['fields']}
    for n in sorted(new - set(d.field_id), key=natkey):
        d.field_id[n] = len(d.field_names)
        d.field_names.append(n)
    assert len(d.field_names) <= NUM_FIELD


def overlay_table_names(d, overlay):
    """Gives the overlay's new table names (those with an explicit id) their ids in the shared
    id space, so that every chip's ids name them."""
    for x in overlay.get('tables', []):
        if 'id' not in x:
            continue
        assert x['name'] not in d.mem_id, x['name']
        assert 0 <= x['id'] < NUM_MEM and x['id'] not in d.mem_names, x['name']
        d.mem_names[x['id']] = x['name']
        d.mem_id[x['name']] = x['id']


def apply_overlay(d, overlay, tag):
    """The test chip: a copy of the description with the overlay's chip items, blocks, ports,
    registers and counter maps."""
    t = copy.deepcopy(d)
    t.tag = tag
    t.chip['chip'].update(overlay.get('chip', {}))
    t.blocks = t.blocks + overlay.get('blocks', [])
    t.chip['blocks'] = t.blocks
    for b in t.blocks:
        t.block_of_type.setdefault(b['type'], b['block'])
    ports = {p['port']: p for p in t.chip['ports']}
    for p in overlay.get('ports', []):
        ports[p['port']] = p
    t.chip['ports'] = [ports[n] for n in sorted(ports)]
    by_name = {r['name']: r for r in t.registers}
    for r in overlay.get('registers', []):
        r = dict(r)
        r.setdefault('reset', 0)
        if 'id' in r:
            # A name the description does not know, at a free id of the register id space.
            assert r['name'] not in t.reg_id and r['id'] not in t.reg_names, r['name']
            assert 0 <= r['id'] < NUM_REG, r['name']
            t.reg_names[r['id']] = r['name']
            t.reg_id[r['name']] = r['id']
        else:
            r['id'] = t.reg_id[r['name']]
        by_name[r['name']] = r
    t.registers = sorted(by_name.values(), key=lambda r: r['id'])
    # Tables added under the ids of the DIR56218's absent names.
    tables = {x['name']: x for x in t.tables}
    for x in overlay.get('tables', []):
        x = dict(x)
        x['id'] = t.mem_id[x['name']]
        tables[x['name']] = x
    t.tables = sorted(tables.values(), key=lambda x: x['id'])
    cm = t.chip['counter_maps']
    for kind, rule in overlay.get('counter_maps', {}).items():
        assert rule == 'GE_without_gport', rule
        rows = []
        for row in cm['GE']:
            if isinstance(row, dict) or by_name[row]['block'] != 'gport':
                rows.append(row)
            else:
                rows.append({'none': 1})
        cm[kind] = rows
    return t


def gen_ids(d):
    out = ['// Generated by tools/gen_chipdesc.py from soc/chip/*.yaml; do not edit.',
           '// Ids of the chip description: registers (NAMEr), tables (NAMEm), fields (NAMEf),',
           '// feature numbers, and the byte offsets of the CMIC registers.',
           '#pragma once', '', '#include <cstdint>', '']
    out.append('// Registers.')
    for i in sorted(d.reg_names):
        out.append(f'constexpr int {d.reg_names[i]}r = {i};')
    out.append('')
    out.append('// Tables.')
    for i in sorted(d.mem_names):
        out.append(f'constexpr int {d.mem_names[i]}m = {i};')
    out.append('')
    out.append('// Fields.')
    for i, n in enumerate(d.field_names):
        out.append(f'constexpr int {n}f = {i};')
    out.append('')
    out.append('// Features: bit n of a unit\'s feature bitmap.')
    out.append('enum soc_feature_t : int {')
    for i, n in enumerate(d.features):
        out.append(f'    soc_feature_{n} = {i},')
    out.append(f'    soc_feature_count = {len(d.features)},')
    out.append('};')
    out.append('')
    out.append('// Byte offsets of the CMIC registers in the register window.')
    for name, off in sorted(d.cmic_offsets().items(), key=lambda kv: (kv[1], kv[0])):
        out.append(f'constexpr uint32_t {name} = {hexs(off)};')
    out.append('')
    return '\n'.join(out)


def gen_fw(d, main=True):
    """The description record; with main, also the feature rules and the name tables, which the
    test chip shares."""
    tag = d.tag
    what = 'The DIR56218 (revision A0) chip description and its name tables.' if main else \
        'A SYNTHETIC test chip\'s description (test-only, never in the image).'
    out = ['// Generated by tools/gen_chipdesc.py from soc/chip/*.yaml; do not edit.',
           '// ' + what,
           '#include "soc/chip.h"', '#include "soc/chip_features.h"', '#include "soc/mem.h"', '',
           'namespace {', '']
    # Register fields and descriptions.
    for r in d.registers:
        if r['fields']:
            out.append(f'const soc_field_info_t reg_fields_{r["name"]}[] = {{')
            for f in r['fields']:
                out.append(f'    {{{f["name"]}f, {f["len"]}, {f["bp"]}, {hexs(d.field_flags(f))}}},')
            out.append('};')
    out.append('')
    for r in d.registers:
        fields = f'reg_fields_{r["name"]}' if r['fields'] else 'nullptr'
        block = d.block_type[r['block']]
        out.append(
            f'const soc_reg_info_t reg_{r["name"]} = {{{hexs(block)}, {KIND_CODES[r["kind"]]}, '
            f'{r.get("numels", 1)}, {hexs(r["offset"])}, {hexs(r.get("flags", 0))}, '
            f'{len(r["fields"])}, {fields}, {hexs(r.get("reset", 0))}, 0x0, '
            f'{hexs(r.get("reset_mask", 0))}, 0x0, {r.get("ctr_idx", -1)}}};')
    out.append('')
    out.append('const soc_reg_info_t *const reg_info[NUM_SOC_REG] = {')
    by_id = {r['id']: r for r in d.registers}
    for i in range(NUM_REG):
        if i in by_id:
            out.append(f'    &reg_{by_id[i]["name"]},')
        else:
            out.append('    nullptr,')
    out.append('};')
    out.append('')
    # Null entries.
    out.append('// The all-zero null entry shared by most tables; the two private ones are filled')
    out.append('// by the one-time initialisation.')
    out.append('uint32_t null_entry_zeroes[SOC_MAX_MEM_WORDS];')
    private_nulls = d.chip['null_entries']
    for name in private_nulls:
        t = next(t for t in d.tables if t['name'] == name)
        out.append(f'uint32_t null_entry_{name}[{(t["bytes"] + 3) // 4}];')
    out.append('')
    # Table fields and descriptions.
    for t in d.tables:
        out.append(f'const soc_field_info_t mem_fields_{t["name"]}[] = {{')
        for f in t['fields']:
            out.append(f'    {{{f["name"]}f, {f["len"]}, {f["bp"]}, {hexs(d.field_flags(f))}}},')
        out.append('};')
    out.append('')
    for t in d.tables:
        copies = t.get('copies', [d.block_of_type[t['block']]])
        assert all(0 <= b < len(d.blocks) for b in copies), t['name']
        mask = sum(1 << b for b in set(copies))
        null = f'null_entry_{t["name"]}' if t['name'] in private_nulls else 'null_entry_zeroes'
        out.append(
            f'const soc_mem_info_t mem_{t["name"]} = {{{hexs(t["flags"])}, {t["cmp"]}, {null}, '
            f'{t["index"][0]}, {t["index"][1]}, {min(copies)}, {max(copies)}, {hexs(mask)}, '
            f'{hexs(t["base"])}, 1, {t["bytes"]}, {len(t["fields"])}, mem_fields_{t["name"]}}};')
    out.append('')
    out.append('const soc_mem_info_t *const mem_info[NUM_SOC_MEM] = {')
    by_id = {t['id']: t for t in d.tables}
    for i in range(NUM_MEM):
        out.append(f'    &mem_{by_id[i]["name"]},' if i in by_id else '    nullptr,')
    out.append('};')
    out.append('')
    # Table views.
    for n, view in enumerate(d.chip['mem_views']):
        items = ''.join(f'{m}m, ' for m in view)
        out.append(f'const soc_mem_t mem_view_{n}[] = {{{items}-1}};')
    out.append('const soc_mem_t *const mem_views[] = {' +
               ', '.join(f'mem_view_{n}' for n in range(len(d.chip['mem_views']))) + '};')
    out.append('')
    # Blocks and ports.
    out.append('const soc_block_info_t block_info[] = {')
    for b in d.blocks:
        out.append(f'    {{{hexs(d.block_type[b["type"]])}, {b["number"]}, {b["schan"]}, '
                   f'{b["cmic"]}}},  // {b["block"]} {b["name"]}')
    out.append('    {-1, -1, -1, -1},')
    out.append('};')
    out.append('')
    out.append('const soc_port_info_t port_info[] = {')
    for p in d.chip['ports']:
        out.append(f'    {{{p["block"]}, {p["index"]}}},  // port {p["port"]}')
    out.append('    {-1, -1},')
    out.append('};')
    out.append('')
    # Counter maps.
    cm = d.chip['counter_maps']
    for k, kind in enumerate(cm['kinds']):
        rows = cm.get(kind, [])
        if not rows:
            continue
        out.append(f'const soc_ctr_ref_t cmap_{kind}[] = {{')
        for row in rows:
            if isinstance(row, dict):
                out.extend(['    {-1, 0},'] * row['none'])
            else:
                out.append(f'    {{{row}r, 0}},')
        out.append('};')
    out.append('const soc_cmap_t counter_maps[SOC_MAX_NUM_COUNTER_TYPES] = {')
    for kind in cm['kinds']:
        rows = cm.get(kind, [])
        if rows:
            n = sum(r['none'] if isinstance(r, dict) else 1 for r in rows)
            out.append(f'    {{cmap_{kind}, {n}}},  // {kind}')
        else:
            out.append(f'    {{nullptr, 0}},  // {kind}')
    out.append('};')
    out.append('')
    out.append('}  // namespace')
    out.append('')
    if not main:
        return gen_fw_record(d, out)
    # Feature rules.
    feats = d.chip['features']
    rules = []
    for n in feats['always']:
        rules.append((n, 'SOC_FEATURE_ALWAYS', []))
    for n, devs in feats.get('unless_device', {}).items():
        rules.append((n, 'SOC_FEATURE_UNLESS_DEVICE', devs))
    for n in feats.get('unless_remote_cpu', []):
        rules.append((n, 'SOC_FEATURE_UNLESS_REMOTE_CPU', []))
    for n, devs in feats.get('only_device', {}).items():
        rules.append((n, 'SOC_FEATURE_ONLY_DEVICE', devs))
    for n, devs in feats.get('except_device', {}).items():
        rules.append((n, 'SOC_FEATURE_EXCEPT_DEVICE', devs))
    rules.sort(key=lambda r: d.features.index(r[0]))
    out.append('const soc_feature_rule_t soc_features_dir56218_a0_rules[] = {')
    for n, kind, devs in rules:
        devs = list(devs) + [0] * (3 - len(devs))
        out.append(f'    {{soc_feature_{n}, {kind}, {{{", ".join(hexs(x) for x in devs)}}}}},')
    out.append('};')
    out.append('const int soc_features_dir56218_a0_rule_count =')
    out.append('    sizeof(soc_features_dir56218_a0_rules) / sizeof(soc_features_dir56218_a0_rules[0]);')
    out.append('')
    gen_fw_record(d, out)
    # Name tables.
    out.append('const char *const soc_reg_name[NUM_SOC_REG + 1] = {')
    out.append(name_table(d.reg_names, NUM_REG + 1))
    out.append('};')
    out.append('const char *const soc_reg_alias[NUM_SOC_REG + 1] = {')
    out.append(name_table({}, NUM_REG + 1, 16))
    out.append('};')
    out.append('const char *const soc_reg_desc[NUM_SOC_REG + 1] = {')
    out.append(name_table({}, NUM_REG + 1, 16))
    out.append('};')
    out.append('const char *const soc_mem_name[NUM_SOC_MEM + 1] = {')
    out.append(name_table(d.mem_names, NUM_MEM + 1))
    out.append('};')
    ufnames = dict(d.mem_names)
    for t in d.tables:
        if t.get('ufname'):
            ufnames[t['id']] = t['ufname']
    out.append('const char *const soc_mem_ufname[NUM_SOC_MEM + 1] = {')
    out.append(name_table(ufnames, NUM_MEM + 1))
    out.append('};')
    out.append('const char *const soc_mem_ufalias[NUM_SOC_MEM + 1] = {')
    out.append(name_table({}, NUM_MEM + 1, 16))
    out.append('};')
    out.append('const char *const soc_mem_desc[NUM_SOC_MEM + 1] = {')
    out.append(name_table({}, NUM_MEM + 1, 16))
    out.append('};')
    out.append('const char *const soc_fieldnames[NUM_SOC_FIELD] = {')
    out.append(name_table(dict(enumerate(d.field_names)), NUM_FIELD, 16))
    out.append('};')
    out.append('const char *const soc_feature_name[soc_feature_count + 1] = {')
    out.append(name_table(dict(enumerate(d.features + ['count'])), len(d.features) + 1, 6))
    out.append('};')
    regtypes = sorted(d.chip['regtypes'], key=lambda r: r['code'])
    out.append('const char *const soc_regtypenames[SOC_NUM_REGTYPES] = {' +
               ', '.join(c_str(r['name']) for r in regtypes) + '};')
    out.append('const int soc_regtype_gran[SOC_NUM_REGTYPES] = {' +
               ', '.join(str(r['gran']) for r in regtypes) + '};')
    out.append('const soc_block_name_t soc_block_names[] = {')
    for b in d.chip['block_types']:
        out.append(f'    {{{hexs(b["type"])}, {1 if b.get("alias") else 0}, {c_str(b["name"])}}},')
    out.append('    {0, 0, nullptr},')
    out.append('};')
    out.append('const soc_block_name_t soc_block_port_names[] = {')
    for b in d.chip['block_port_names']:
        out.append(f'    {{{hexs(b["type"])}, 0, {c_str(b["name"])}}},')
    out.append('    {0, 0, nullptr},')
    out.append('};')
    out.append('')
    return '\n'.join(out)


def gen_fw_record(d, out):
    """The initialisation hook (private null entries) and the description record."""
    tag = d.tag
    # A test chip's hook is named only by its record below: internal linkage.
    linkage = '' if tag == 'dir56218_a0' else 'static '
    out.append(f'{linkage}void soc_init_{tag}() {{')
    for name, fields in d.chip['null_entries'].items():
        for fname, value in fields.items():
            out.append(f'    soc_meminfo_field32_force(&mem_{name}, null_entry_{name}, {fname}f, '
                       f'{hexs(value)});')
    out.append('}')
    out.append('')
    c = d.chip['chip']
    feature = 'soc_features_dir56218_a0'
    if tag != 'dir56218_a0':
        # A test chip's features: its own function (the test library's).
        feature = f'soc_features_{tag}'
        out.append(f'int {feature}(int unit, soc_feature_t feature);')
    out.append(f'extern const soc_driver_t soc_driver_{tag};')
    out.append(f'const soc_driver_t soc_driver_{tag} = {{')
    out.append(f'    .type = {c["type"]},')
    out.append(f'    .chip_string = {c_str(c["chip_string"])},')
    out.append(f'    .origin = {c_str(c["origin"])},')
    out.append(f'    .pci_vendor = {hexs(c["pci_vendor"])},')
    out.append(f'    .pci_device = {hexs(c["pci_device"])},')
    out.append(f'    .pci_revision = {c["pci_revision"]},')
    out.append(f'    .num_cos = {c["num_cos"]},')
    out.append('    .reg_info = reg_info,')
    out.append('    .mem_info = mem_info,')
    out.append('    .mem_views = mem_views,')
    out.append('    .block_info = block_info,')
    out.append('    .port_info = port_info,')
    out.append('    .counter_maps = counter_maps,')
    out.append(f'    .feature = {feature},')
    out.append(f'    .init = soc_init_{tag},')
    out.append('};')
    out.append('')
    return '\n'.join(out)


def gen_test_layout(t, overlay):
    """The chip model's view of the registers a test chip adds or replaces: name, block type,
    offset, 64-bit flag, reset value and fields."""
    tag = t.tag
    out = ['// Generated by tools/gen_chipdesc.py from the test chip overlay; do not edit.',
           '// SYNTHETIC: the registers the test chip adds to or changes in the DIR56218.',
           '#pragma once', '', '#include <cstdint>', '', f'namespace chip::{tag} {{', '',
           'struct Field {', '    const char *name;', '    uint32_t bp;', '    uint32_t len;', '};',
           'struct Register {', '    const char *name;', '    uint32_t blockType;',
           '    uint32_t offset;', '    bool is64;', '    uint64_t reset;', '    int nfields;',
           '    const Field *fields;', '};', '']
    regs = overlay.get('registers', [])
    for r in regs:
        out.append(f'constexpr Field fields_{r["name"]}[] = {{')
        for f in r['fields']:
            out.append(f'    {{{c_str(f["name"])}, {f["bp"]}, {f["len"]}}},')
        out.append('};')
    out.append('constexpr Register registers[] = {')
    for r in regs:
        out.append(f'    {{{c_str(r["name"])}, {hexs(t.block_type[r["block"]])}, {hexs(r["offset"])}, '
                   f'{"true" if r.get("flags", 0) & 1 else "false"}, {hexs(r.get("reset", 0))}, '
                   f'{len(r["fields"])}, fields_{r["name"]}}},')
    out.append('};')
    out.append(f'constexpr int registerCount = {len(regs)};')
    out.append('')
    out.append('// Blocks the test chip adds: block type, S-bus number, and the port each holds.')
    out.append('struct Block {')
    out.append('    uint32_t type;')
    out.append('    int schan;')
    out.append('    int port;')
    out.append('};')
    ports = {p['block']: p['port'] for p in overlay.get('ports', [])}
    out.append('constexpr Block blocks[] = {')
    for b in overlay.get('blocks', []):
        out.append(f'    {{{hexs(t.block_type[b["type"]])}, {b["schan"]}, {ports.get(b["block"], -1)}}},')
    out.append('};')
    out.append(f'constexpr int blockCount = {len(overlay.get("blocks", []))};')
    out.append('')
    out.append('// Tables the test chip adds: name, block type, base, index range, entry bytes, fields.')
    out.append('struct Table {')
    for line in ['const char *name;', 'uint32_t blockType;', 'uint32_t base;', 'int indexMin;',
                 'int indexMax;', 'int bytes;', 'int nfields;', 'const Field *fields;']:
        out.append('    ' + line)
    out.append('};')
    tables = overlay.get('tables', [])
    for x in tables:
        out.append(f'constexpr Field table_fields_{x["name"]}[] = {{')
        for f in x['fields']:
            out.append(f'    {{{c_str(f["name"])}, {f["bp"]}, {f["len"]}}},')
        out.append('};')
    out.append('constexpr Table tables[] = {')
    for x in tables:
        out.append(f'    {{{c_str(x["name"])}, {hexs(t.block_type[x["block"]])}, {hexs(x["base"])}, '
                   f'{x["index"][0]}, {x["index"][1]}, {x["bytes"]}, {len(x["fields"])}, '
                   f'table_fields_{x["name"]}}},')
    if not tables:
        out.append('    {"", 0, 0, 0, -1, 0, 0, nullptr},')
    out.append('};')
    out.append(f'constexpr int tableCount = {len(tables)};')
    out.append('')
    out.append(f'}}  // namespace chip::{tag}')
    out.append('')
    return '\n'.join(out)


def view_spans(full, view, group):
    """Bit spans of a view entry in the full table's entries: a field of the view is the field of
    the same name in the full entry, or, where the view packs `group` full entries into one, field
    NAME_k is field NAME of the k-th full entry of the group."""
    by_name = {f['name']: f for f in full['fields']}
    spans = []
    for f in view['fields']:
        entry, src = 0, by_name.get(f['name'])
        if src is None and group > 1:
            m = re.fullmatch(r'(.+)_(\d+)', f['name'])
            if m and m.group(1) in by_name:
                entry, src = int(m.group(2)), by_name[m.group(1)]
        assert src is not None and src['len'] == f['len'], (view['name'], f['name'])
        span = (f['bp'], entry, src['bp'], f['len'])
        if span not in spans:
            spans.append(span)
    return spans


def gen_views(d):
    """The views that share a table's storage, as rows of the host table list."""
    row = {t['name']: i for i, t in enumerate(d.tables)}
    out, spans = [], []
    views = []
    for names in d.chip.get('mem_views', []):
        if not names:
            continue
        full = d.tables[row[names[0]]]
        full_entries = full['index'][1] + 1
        for name in names[1:]:
            view = d.tables[row[name]]
            group = full_entries // (view['index'][1] + 1)
            s = view_spans(full, view, group)
            views.append((row[name], row[names[0]], group, len(spans), len(s)))
            spans += s
    out.append('const ViewSpan viewSpans[] = {')
    for s in spans:
        out.append(f'    {{{s[0]}, {s[1]}, {s[2]}, {s[3]}}},')
    out.append('};')
    out.append('const View views[] = {')
    for v in views:
        out.append(f'    {{{v[0]}, {v[1]}, {v[2]}, {v[3]}, {v[4]}}},')
    out.append('};')
    out.append(f'const int viewCount = {len(views)};')
    out.append('')
    return out


def gen_host(d):
    out = ['// Generated by tools/gen_chipdesc.py from soc/chip/*.yaml; do not edit.',
           '// The DIR56218 geometry the chip model builds its registers and tables from.',
           '#include "host/chip/chip_desc.h"', '', 'namespace chip::desc {', '']
    out.append('const Register registers[] = {')
    for r in d.registers:
        out.append(f'    {{{c_str(r["name"])}, {hexs(d.block_type[r["block"]])}, '
                   f'{KIND_CODES[r["kind"]]}, {hexs(r["offset"])}, {r.get("numels", 1)}, '
                   f'{hexs(r.get("flags", 0))}, {hexs(r.get("reset", 0))}}},')
    out.append('};')
    out.append(f'const int registerCount = {len(d.registers)};')
    out.append('')
    out.append('const Table tables[] = {')
    for t in d.tables:
        out.append(f'    {{{c_str(t["name"])}, {hexs(d.block_type[t["block"]])}, {t["index"][0]}, '
                   f'{t["index"][1]}, {t["bytes"]}, {hexs(t["base"])}, {hexs(t["flags"])}}},')
    out.append('};')
    out.append(f'const int tableCount = {len(d.tables)};')
    out.append('')
    out += gen_views(d)
    out.append('const Block blocks[] = {')
    for b in d.blocks:
        out.append(f'    {{{hexs(d.block_type[b["type"]])}, {b["number"]}, {b["schan"]}, '
                   f'{b["cmic"]}}},')
    out.append('};')
    out.append(f'const int blockCount = {len(d.blocks)};')
    out.append('')
    out.append('const Port ports[] = {')
    for p in d.chip['ports']:
        out.append(f'    {{{p["block"]}, {p["index"]}}},')
    out.append('};')
    out.append(f'const int portCount = {len(d.chip["ports"])};')
    out.append(f'const uint32_t portBlockTypes = {hexs(d.chip["port_block_types"])};')
    out.append('')
    out.append('const Counter counters[] = {')
    byname = {r['name']: r for r in d.registers}
    ge = d.chip['counter_maps']['GE']
    for n in ge:
        r = byname[n]
        out.append(f'    {{{c_str(n)}, {hexs(d.block_type[r["block"]])}, {r["fields"][0]["len"]}}},')
    out.append('};')
    out.append(f'const int counterCount = {len(ge)};')
    out.append('')
    out.append('}  // namespace chip::desc')
    out.append('')
    return '\n'.join(out)


def ident(name):
    """A C++ identifier for a description name ("L2_PARITY/HSE" -> L2_PARITY_HSE)."""
    return re.sub(r'[^A-Za-z0-9_]', '_', name)


def span(bp, length):
    return f'{{{bp}, {length}}}'


def gen_layout(d):
    """The chip model's layout header: every offset and field position it uses, by name."""
    chip = d.chip
    cw = chip['cmic_window']
    out = ['// Generated by tools/gen_chipdesc.py from soc/chip/*.yaml; do not edit.',
           '// The chip model\'s offsets and field spans, by the description\'s names: CMIC registers',
           '// (byte offset in the window) and their fields, the message buffer and the identity word,',
           '// the interrupt sources with the latches that hold them, the S-bus address and message',
           '// header fields, the opcodes, the block types, and the fields of block registers (offset',
           '// within the block) and of table entries (bit of the entry, lowest word first).',
           '#pragma once', '', '#include <cstdint>', '', 'namespace chip::layout {', '',
           '// Bits bp .. bp + len - 1 of a word (or, for a table entry, of the entry).',
           'struct Field {',
           '    uint32_t bp;',
           '    uint32_t len;',
           '    constexpr uint32_t mask() const {',
           '        return (len >= 32 ? 0xffffffffu : (1u << len) - 1u) << (bp % 32);',
           '    }',
           '    constexpr uint32_t get(uint32_t word) const { return (word & mask()) >> (bp % 32); }',
           '    constexpr uint32_t put(uint32_t value) const { return (value << (bp % 32)) & mask(); }',
           '    constexpr uint32_t bit() const { return 1u << (bp % 32); }',
           '};', '']
    extra = cw.get('bits', {})
    cpu_regs = {r['name']: r for r in d.registers if r['kind'] == 'cpu'}
    for name in extra:
        assert name in cpu_regs, f'cmic_window.bits: {name} is no CMIC register'
    out.append('// CMIC registers.')
    for r in sorted(cpu_regs.values(), key=lambda r: (r['offset'], r['name'])):
        out.append(f'namespace {r["name"]} {{')
        out.append(f'constexpr uint32_t offset = {hexs(r["offset"])};')
        if r.get('numels', 1) > 1:
            out.append(f'constexpr int numels = {r["numels"]};')
        seen = set()
        for f in r['fields']:
            out.append(f'constexpr Field {f["name"]}{span(f["bp"], f["len"])};')
            seen.add(f['name'])
        for fname, pos in extra.get(r['name'], {}).items():
            if fname == 'chosen':
                continue
            assert fname not in seen, f'cmic_window.bits: {r["name"]}.{fname} is listed already'
            out.append(f'constexpr Field {fname}{span(pos[0], pos[1])};')
        out.append(f'}}  // namespace {r["name"]}')
    out.append('')
    out.append('// The S-channel message buffer: every word at its extended address, the first ones also')
    out.append('// at the compatible one.')
    out.append(f'constexpr uint32_t SCHAN_MESSAGE = {hexs(cw["schan_message"]["offset"])};')
    out.append(f'constexpr uint32_t SCHAN_MESSAGE_WORDS = {cw["schan_message"]["words"]};')
    out.append(f'constexpr uint32_t SCHAN_MESSAGE_COMPAT = {hexs(cw["schan_message_compat"]["offset"])};')
    out.append(f'constexpr uint32_t SCHAN_MESSAGE_COMPAT_WORDS = {cw["schan_message_compat"]["words"]};')
    out.append('')
    out.append('// The identity word the device enumerator reads.')
    out.append('namespace IDENTITY {')
    out.append(f'constexpr uint32_t offset = {hexs(cw["identity"]["offset"])};')
    for fname, pos in cw['identity']['fields'].items():
        out.append(f'constexpr Field {fname}{span(pos[0], pos[1])};')
    out.append('}  // namespace IDENTITY')
    out.append('')
    out.append('// Interrupt sources: bits of CMIC_IRQ_STAT and CMIC_IRQ_MASK.')
    for src in chip['irq_sources']:
        out.append(f'constexpr uint32_t IRQ_{ident(src["name"])} = {hexs(src["mask"])};')
    out.append('')
    out.append('// A bit of a CMIC register that holds an event while its interrupt source is pending.')
    out.append('struct Latch {')
    out.append('    uint32_t offset;  // of the register')
    out.append('    uint32_t bit;')
    out.append('    uint32_t source;')
    out.append('};')
    out.append('constexpr Latch latches[] = {')
    for src in chip['irq_sources']:
        for reg, bits in src.get('latches', {}).items():
            assert reg in cpu_regs, f'irq_sources: {src["name"]} latches {reg}, no CMIC register'
            for b in bits:
                out.append(f'    {{{reg}::offset, {b}, IRQ_{ident(src["name"])}}},')
    out.append('};')
    out.append('')
    out.append('// S-bus addresses: the block number (the block\'s `cmic`) and the port field.')
    out.append('namespace SBUS_ADDRESS {')
    for fname, pos in chip['sbus_address'].items():
        out.append(f'constexpr Field {fname.upper()}{span(pos[0], pos[1])};')
    out.append('}  // namespace SBUS_ADDRESS')
    out.append('')
    out.append('// The S-channel message header (word 0).')
    out.append('namespace SCHAN_HEADER {')
    for fname, pos in chip['schan_header'].items():
        out.append(f'constexpr Field {fname.upper()}{span(pos[0], pos[1])};')
    out.append('}  // namespace SCHAN_HEADER')
    out.append('')
    out.append('// S-channel opcodes.')
    for name, code in chip['schan_opcodes'].items():
        out.append(f'constexpr uint32_t {name} = {code};')
    out.append('')
    out.append('// Block types.')
    for b in chip['block_types']:
        if not b.get('alias'):
            out.append(f'constexpr uint32_t BLOCK_{b["name"].upper()} = {hexs(b["type"])};')
    out.append('')
    out.append('// Registers of the blocks: offset within the block and fields.')
    out.append('namespace reg {')
    for r in d.registers:
        if r['kind'] == 'cpu':
            continue
        out.append(f'namespace {r["name"]} {{')
        out.append(f'constexpr uint32_t offset = {hexs(r["offset"])};')
        for f in r['fields']:
            out.append(f'constexpr Field {f["name"]}{span(f["bp"], f["len"])};')
        out.append('}')
    out.append('}  // namespace reg')
    out.append('')
    out.append('// Table entries: size in bytes and fields.')
    out.append('namespace mem {')
    for t in d.tables:
        out.append(f'namespace {t["name"]} {{')
        out.append(f'constexpr uint32_t bytes = {t["bytes"]};')
        for f in t['fields']:
            out.append(f'constexpr Field {f["name"]}{span(f["bp"], f["len"])};')
        out.append('}')
    out.append('}  // namespace mem')
    out.append('')
    out.append('}  // namespace chip::layout')
    out.append('')
    return '\n'.join(out)


def main(argv):
    overlays = []
    while len(argv) >= 5 and argv[-2] == '--test':
        with open(argv[-1]) as f:
            overlay = yaml.safe_load(f)
        assert overlay.get('synthetic') is True, 'a test chip overlay is marked synthetic'
        overlays.insert(0, (argv[-1], overlay))
        argv = argv[:-2]
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    d = Desc(argv[1])
    outdir = argv[2]
    # Every overlay's new field names take ids (in the order given) before any test chip is
    # written, so that all of them share one id space.
    for _, overlay in overlays:
        overlay_fields(d, overlay)
    for _, overlay in overlays:
        overlay_table_names(d, overlay)
    for overlay_path, overlay in overlays:
        tag = os.path.splitext(os.path.basename(overlay_path))[0]
        t = apply_overlay(d, overlay, tag)
        write_file(os.path.join(outdir, 'test', 'chip', f'chip_{tag}.cpp'), gen_fw(t, main=False))
        if overlay.get('registers') or overlay.get('blocks'):
            write_file(os.path.join(outdir, 'test', 'chip', f'{tag}_layout.h'),
                       gen_test_layout(t, overlay))
    write_file(os.path.join(outdir, 'soc', 'chip_ids.h'), gen_ids(d))
    write_file(os.path.join(outdir, 'soc', 'chip_dir56218_a0.cpp'), gen_fw(d))
    write_file(os.path.join(outdir, 'host', 'chip', 'chip_desc_data.cpp'), gen_host(d))
    write_file(os.path.join(outdir, 'host', 'chip', 'chip_layout.h'), gen_layout(d))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
