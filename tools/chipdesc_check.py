#!/usr/bin/python3
"""Consistency check of the DIR56218 chip description (soc/chip/*.yaml).

Loads the description, checks that it holds together (names, ids by the id rule, field layouts,
offsets, counts, cross references) and that the addresses and sizes it implies come out as the
chip's documentation works them out. Prints every problem found and exits with status 1 when
there is any, else prints a one-line summary and exits with 0.

Usage: tools/chipdesc_check.py [description folder]   (default: soc/chip next to this tool)
"""
import os
import re
import sys

import yaml

REG_KEYS = {'id', 'name', 'block', 'kind', 'offset', 'numels', 'flags', 'reset', 'reset_mask',
            'ctr_idx', 'fields', 'chosen'}
REG_CHOSEN = {'kind', 'offset', 'numels', 'flags', 'reset', 'reset_mask', 'fields'}
TAB_KEYS = {'id', 'name', 'ufname', 'block', 'index', 'bytes', 'base', 'flags', 'cmp', 'nfields',
            'fields', 'chosen'}
TAB_CHOSEN = {'fields'}
FIELD_KEYS = {'name', 'bp', 'len', 'flags', 'reset', 'chosen'}
FIELD_FLAGS = {'ro', 'wo', 'rsv', 'skip', 'overlap'}
FIELD_CHOSEN = {'name', 'bp', 'len'}
# Register flag bits: 64-bit, counter, array, no-diagonals, read-only, write-only,
# error/discard counter, special, emulation, chip variants 1-4.
REG_FLAG_BITS = 0x1fff
KINDS_ON_CHIP = {'general', 'port', 'cpu'}
MEM_VALID = 0x2
MEM_VIEW_HEAD = 0x100000
MEM_NO_BLOCK_IN_ADDR = 0x4000000
# The counts valid_counts claims, each recounted here: valid registers, valid tables, features of
# the board's device, field ids that the registers and tables use.
COUNT_CLAIMS = {'registers', 'tables', 'features_on_0xb218', 'distinct_fields'}


class Checker:
    def __init__(self):
        self.problems = []

    def fail(self, text):
        self.problems.append(text)

    def expect(self, cond, text):
        if not cond:
            self.fail(text)
        return cond


def natkey(name):
    """Natural name order: digit runs compare by value, other runs by character codes."""
    return [(0, int(part)) if part.isdigit() else (1, part) for part in re.findall(r'\d+|\D+', name)]


def parse_ports(text):
    ports = set()
    for part in filter(None, text.split(',')):
        if '-' in part:
            lo, hi = part.split('-')
            ports |= set(range(int(lo), int(hi) + 1))
        else:
            ports.add(int(part))
    return ports


def load(folder, name, ck):
    path = os.path.join(folder, name)
    try:
        with open(path) as f:
            return yaml.safe_load(f)
    except (OSError, yaml.YAMLError) as e:
        ck.fail(f'{path}: cannot load: {e}')
        return None


def check_count(ck, chip, claim, held, what):
    """The description holds as many as valid_counts claims."""
    claimed = chip['valid_counts'].get(claim)
    ck.expect(held == claimed, f'valid_counts.{claim}: the description holds {held} {what}, claims {claimed}')


def check_chosen(ck, owner, item, allowed):
    chosen = item.get('chosen', [])
    if ck.expect(isinstance(chosen, list), f'{owner}: chosen is not a list'):
        for key in chosen:
            ck.expect(key in allowed, f'{owner}: unknown chosen key {key!r}')
        ck.expect(len(chosen) == len(set(chosen)), f'{owner}: chosen key listed twice')


def check_fields(ck, owner, fields, width, field_ids):
    """Fields lie inside the width, do not overlap unless both are marked, names are unique."""
    if not ck.expect(isinstance(fields, list), f'{owner}: fields is not a list'):
        return
    names = set()
    owner_of_bit = {}
    for f in fields:
        where = f'{owner}.{f.get("name")}'
        ck.expect(isinstance(f, dict) and set(f) <= FIELD_KEYS, f'{where}: unknown field keys')
        name, bp, ln = f.get('name'), f.get('bp'), f.get('len')
        if not (isinstance(name, str) and isinstance(bp, int) and isinstance(ln, int)):
            ck.fail(f'{where}: field needs name, bp and len')
            continue
        ck.expect(name not in names, f'{where}: field listed twice')
        names.add(name)
        ck.expect(name in field_ids, f'{where}: field name has no field id')
        ck.expect(ln >= 1 and bp >= 0 and bp + ln <= width,
                  f'{where}: bits {bp + ln - 1}:{bp} outside the {width}-bit entry')
        flags = f.get('flags', [])
        ck.expect(set(flags) <= FIELD_FLAGS, f'{where}: unknown field flags {flags}')
        check_chosen(ck, where, f, FIELD_CHOSEN)
        if 'reset' in f:
            ck.expect(0 <= f['reset'] < (1 << ln), f'{where}: reset value does not fit the field')
        for b in range(bp, min(bp + ln, width)):
            other = owner_of_bit.get(b)
            if other is not None and not ('overlap' in flags and 'overlap' in other.get('flags', [])):
                ck.fail(f'{where}: overlaps {other["name"]} at bit {b} without both marked overlap')
                break
            owner_of_bit.setdefault(b, f)
    ordered = [(-f['bp'], -f['len']) for f in fields if isinstance(f.get('bp'), int) and isinstance(f.get('len'), int)]
    ck.expect(ordered == sorted(ordered), f'{owner}: fields not listed from the highest bit down')


def field_mask(fields):
    mask = 0
    for f in fields:
        mask |= ((1 << f['len']) - 1) << f['bp']
    return mask


def check_chip(ck, chip):
    blocks = chip.get('blocks', [])
    nblocks = chip['id_spaces']['blocks']
    ck.expect([b['block'] for b in blocks] == list(range(len(blocks))), 'blocks: numbers are not 0, 1, 2, ...')
    ck.expect(len(blocks) <= nblocks, f'blocks: more than {nblocks}')
    types = {t['name']: t['type'] for t in chip['block_types'] if not t.get('alias')}
    for key in ('schan', 'cmic'):
        vals = [b[key] for b in blocks]
        ck.expect(len(vals) == len(set(vals)), f'blocks: {key} numbers not unique')
        ck.expect(all(0 <= v < 16 for v in vals), f'blocks: {key} numbers outside 0..15')
    for b in blocks:
        ck.expect(b['type'] in types, f'block {b["block"]}: unknown type {b["type"]}')
        ck.expect(b['name'] == f'{b["type"]}{b["number"]}', f'block {b["block"]}: name {b["name"]}')
    ports = chip.get('ports', [])
    ck.expect([p['port'] for p in ports] == list(range(chip['id_spaces']['ports'])), 'ports: not 0..53 in order')
    seen = set()
    port_mask = chip['port_block_types']
    for p in ports:
        ck.expect(0 <= p['block'] < len(blocks), f'port {p["port"]}: no block {p["block"]}')
        key = (p['block'], p['index'])
        ck.expect(key not in seen, f'port {p["port"]}: block index used twice')
        seen.add(key)
        btype = types.get(blocks[p['block']]['type'], 0) if p['block'] < len(blocks) else 0
        ck.expect(btype & port_mask or btype == types['cmic'], f'port {p["port"]}: block is no port block')
    claims = set(chip['valid_counts']) - {'chosen'}
    for claim in sorted(claims - COUNT_CLAIMS):
        ck.fail(f'valid_counts.{claim}: no count of the description to check it against')
    for claim in sorted(COUNT_CLAIMS - claims):
        ck.fail(f'valid_counts: {claim} missing')
    check_chosen(ck, 'valid_counts', chip['valid_counts'], COUNT_CLAIMS)
    feats = chip['features']
    names = feats['names']
    ck.expect(len(names) == chip['id_spaces']['features'], 'features: wrong number of names')
    ck.expect(len(set(names)) == len(names), 'features: names not unique')
    rules = [feats['always'], list(feats['unless_device']), feats['unless_remote_cpu'],
             list(feats['only_device']), list(feats['except_device'])]
    for lst in rules:
        for n in lst:
            ck.expect(n in names, f'features: unknown feature {n}')
    have = set(feats['always']) | set(feats['unless_device']) | set(feats['unless_remote_cpu'])
    have |= {n for n, devs in feats['except_device'].items() if chip['chip']['pci_device'] not in devs}
    have |= {n for n, devs in feats['only_device'].items() if chip['chip']['pci_device'] in devs}
    check_count(ck, chip, 'features_on_0xb218', len(have), 'features on the board chip')
    for row in chip['devices']:
        ck.expect(row['drv_dev_id'] == chip['chip']['pci_device'] and row['drv_rev_id'] == chip['chip']['pci_revision'],
                  f'device row {row["row"]}: not driven by this description')
    rows = [r['row'] for r in chip['devices']]
    ck.expect(rows == list(range(rows[0], rows[0] + len(rows))), 'devices: rows not consecutive')
    for d in chip['device_ports']:
        for key in ('valid', 'fe'):
            ck.expect(parse_ports(d[key]) <= set(range(54)), f'device_ports {d["devices"]}: bad {key} ports')
    return types


def check_registers(ck, chip, regdoc, field_ids, types):
    regs = regdoc.get('registers', [])
    absent = regdoc.get('absent_registers', [])
    blocks = chip['blocks']
    byname = {}
    ids = {}
    for r in regs:
        owner = f'register {r.get("name")}'
        ck.expect(set(r) <= REG_KEYS, f'{owner}: unknown keys {set(r) - REG_KEYS}')
        check_chosen(ck, owner, r, REG_CHOSEN)
        ck.expect(r['name'] not in byname, f'{owner}: listed twice')
        byname[r['name']] = r
    for a in absent:
        ck.expect(a['name'] not in byname, f'register {a["name"]}: both valid and absent')
    allnames = [r['name'] for r in regs] + [a['name'] for a in absent]
    for item in regs + absent:
        ids[item['name']] = item['id']
    ck.expect(len(set(allnames)) == len(allnames), 'registers: a name is listed twice')
    want = {n: i for i, n in enumerate(sorted(allnames, key=natkey))}
    for n in allnames:
        ck.expect(ids[n] == want[n], f'register {n}: id {ids[n]}, the id rule gives {want[n]}')
    ck.expect(len(allnames) <= chip['id_spaces']['registers'], 'registers: more ids than the id space')
    ck.expect([r['id'] for r in regs] == sorted(r['id'] for r in regs), 'registers: not in id order')
    check_count(ck, chip, 'registers', len(regs), 'valid registers')
    kinds = {}
    for r in regs:
        kinds.setdefault(r['block'], {}).setdefault(r['kind'], 0)
        kinds[r['block']][r['kind']] += 1
    ck.expect(kinds == chip['register_kinds'], f'registers: kinds by block {kinds} differ from register_kinds')
    type_names = {b['type'] for b in blocks}
    decode = {}
    cmic_words = {}
    for r in regs:
        owner = f'register {r["name"]}'
        ck.expect(r['block'] in type_names, f'{owner}: no block of type {r["block"]}')
        ck.expect(r['kind'] in KINDS_ON_CHIP, f'{owner}: kind {r["kind"]} not used on this chip')
        ck.expect((r['kind'] == 'cpu') == (r['block'] == 'cmic'), f'{owner}: cpu kind and cmic block go together')
        numels = r.get('numels', 1)
        flags = r.get('flags', 0)
        ck.expect(numels >= 1, f'{owner}: numels {numels}')
        ck.expect((numels > 1) == bool(flags & 0x4), f'{owner}: array flag and numels disagree')
        ck.expect(not flags & ~REG_FLAG_BITS, f'{owner}: unknown register flags {flags:#x}')
        ck.expect(not flags & 0x1, f'{owner}: 64-bit registers do not exist on this chip')
        ck.expect(0 <= r['reset'] <= 0xffffffff and 0 <= r['reset_mask'] <= 0xffffffff, f'{owner}: reset out of range')
        ck.expect(not r['reset'] & ~r['reset_mask'], f'{owner}: reset value has bits outside the reset mask')
        check_fields(ck, owner, r['fields'], 32, field_ids)
        if r['fields'] and all(isinstance(f.get('bp'), int) and isinstance(f.get('len'), int) for f in r['fields']):
            for f in r['fields']:
                if 'reset' in f:
                    ck.expect((r['reset'] >> f['bp']) & ((1 << f['len']) - 1) == f['reset'],
                              f'{owner}.{f["name"]}: field reset not in the register reset value')
        off = r['offset']
        if r['kind'] == 'cpu':
            ck.expect(off % 4 == 0, f'{owner}: CMIC offset {off:#x} not word aligned')
            for i in range(numels):
                w = off + 4 * i
                ck.expect(w not in cmic_words, f'{owner}: CMIC offset {w:#x} also {cmic_words.get(w)}')
                cmic_words[w] = r['name']
        else:
            ck.expect(not off & 0xf3f000, f'{owner}: offset {off:#x} uses the block or port address bits')
            for i in range(numels):
                c = (off + i) & 0x3f0c0fff
                key = (r['block'], c)
                ck.expect(key not in decode, f'{owner}: offset {off + i:#x} decodes as {decode.get(key)} too')
                decode[key] = r['name']
    return byname


def check_tables(ck, chip, tabdoc, field_ids):
    tabs = tabdoc.get('tables', [])
    absent = tabdoc.get('absent_tables', [])
    type_names = {b['type'] for b in chip['blocks']}
    byname = {}
    ids = {}
    for t in tabs:
        owner = f'table {t.get("name")}'
        ck.expect(set(t) <= TAB_KEYS, f'{owner}: unknown keys {set(t) - TAB_KEYS}')
        check_chosen(ck, owner, t, TAB_CHOSEN)
        ck.expect(t['name'] not in byname, f'{owner}: listed twice')
        byname[t['name']] = t
    for item in tabs + absent:
        ck.expect(item['name'] not in ids, f'table {item["name"]}: name listed twice')
        ck.expect(item['id'] not in ids.values(), f'table {item["name"]}: id {item["id"]} used twice')
        ids[item['name']] = item['id']
        ck.expect(0 <= item['id'] < chip['id_spaces']['tables'], f'table {item["name"]}: id outside the id space')
    order = sorted(ids, key=natkey)
    for a, b in zip(order, order[1:]):
        ck.expect(ids[a] < ids[b], f'tables: ids of {a} ({ids[a]}) and {b} ({ids[b]}) break the name order')
    check_count(ck, chip, 'tables', len(tabs), 'valid tables')
    ck.expect([t['id'] for t in tabs] == sorted(t['id'] for t in tabs), 'tables: not in id order')
    max_bytes = chip['chip']['max_entry_bytes']
    for t in tabs:
        owner = f'table {t["name"]}'
        ck.expect(t['block'] in type_names, f'{owner}: no block of type {t["block"]}')
        ck.expect(t['flags'] & MEM_VALID, f'{owner}: valid flag missing')
        ck.expect(0 <= t['index'][0] <= t['index'][1], f'{owner}: index range {t["index"]}')
        ck.expect(1 <= t['bytes'] <= max_bytes, f'{owner}: entry of {t["bytes"]} bytes')
        ck.expect(not t['base'] & 0xf00000 or t['flags'] & MEM_NO_BLOCK_IN_ADDR,
                  f'{owner}: base {t["base"]:#x} uses the block address bits')
        ck.expect(t['nfields'] == len(t['fields']), f'{owner}: {len(t["fields"])} fields, nfields {t["nfields"]}')
        check_fields(ck, owner, t['fields'], t['bytes'] * 8, field_ids)
        used = max((f['bp'] + f['len'] for f in t['fields']), default=0)
        ck.expect(t['bytes'] - (used + 7) // 8 <= 1, f'{owner}: fields use {used} bits of {t["bytes"]} bytes')
    return byname


def check_cross(ck, chip, regs, tabs, field_ids, regdoc, tabdoc):
    used = set()
    for r in regs.values():
        used |= {f['name'] for f in r['fields']}
    for t in tabs.values():
        used |= {f['name'] for f in t['fields']}
    ck.expect(field_ids[0] == 'FIELD' and 'FIELD' not in used, 'fields: id 0 must be FIELD, used by nothing')
    ck.expect(field_ids[1:] == sorted(used, key=natkey), 'fields: field ids do not follow the id rule')
    check_count(ck, chip, 'distinct_fields', len(used), 'field ids in use')
    ck.expect(len(field_ids) <= chip['id_spaces']['fields'], 'fields: more ids than the id space')
    cm = chip['counter_maps']
    ge = cm['GE']
    ck.expect(len(ge) == len(set(ge)), 'counter maps: GE lists a register twice')
    for i, n in enumerate(ge):
        r = regs.get(n)
        if ck.expect(r is not None, f'counter maps: unknown register {n}'):
            ck.expect(r.get('flags', 0) & 0x2, f'counter {n}: counter flag missing')
            ck.expect(r.get('ctr_idx') == i, f'counter {n}: ctr_idx {r.get("ctr_idx")}, map row {i}')
            ck.expect(r['kind'] == 'port', f'counter {n}: not a port register')
            bits = cm['counter_bits'].get(r['block'])
            ck.expect(bits is not None and r['fields'] and r['fields'][0]['len'] == bits,
                      f'counter {n}: first field is not {bits} bits wide')
            stage = cm.get('counter_stage', {}).get(r['block'])
            ck.expect(stage is None or r['offset'] >> 24 == stage,
                      f'counter {n}: offset bits 24-31 are not its pipeline stage {stage}')
    counters = {n for n, r in regs.items() if r.get('flags', 0) & 0x2}
    ck.expect(counters == set(ge), f'counter maps: counters outside the GE map: {sorted(counters - set(ge))}')
    cpu = cm['CPU']
    nswitch = len(cpu) - 1
    ck.expect(cpu[:nswitch] == ge[:nswitch] and cpu[-1] == {'none': len(ge) - nswitch},
              'counter maps: CPU map is not the switch counters followed by empty rows')
    heads = {n for n, t in tabs.items() if t['flags'] & MEM_VIEW_HEAD}
    view_heads = set()
    for view in chip['mem_views']:
        for n in view:
            ck.expect(n in tabs, f'mem_views: unknown table {n}')
        if view:
            view_heads.add(view[0])
            sizes = {tabs[n]['index'][1] + 1 for n in view[:2] if n in tabs}
            ck.expect(len(sizes) == 1, f'mem_views: {view[0]} and {view[1]} differ in size')
    ck.expect(heads == view_heads, f'mem_views: view heads {sorted(view_heads)} vs flag 0x100000 on {sorted(heads)}')
    for tname, values in chip['null_entries'].items():
        t = tabs.get(tname)
        if not ck.expect(t is not None, f'null_entries: unknown table {tname}'):
            continue
        fields = {f['name']: f for f in t['fields']}
        for fname, v in values.items():
            f = fields.get(fname)
            if ck.expect(f is not None, f'null_entries: {tname} has no field {fname}'):
                ck.expect(0 <= v < (1 << f['len']), f'null_entries: {tname}.{fname} = {v} does not fit')
    for lim in chip['device_table_limits']:
        for n in lim['tables']:
            ck.expect(n in tabs and lim['index_max'] <= tabs[n]['index'][1], f'device_table_limits: {n}')
    for a in regdoc.get('absent_registers', []):
        ck.expect(a['name'] not in regs, f'absent register {a["name"]} is valid')
    for a in tabdoc.get('absent_tables', []):
        ck.expect(a['name'] not in tabs, f'absent table {a["name"]} is valid')
    cw = chip['cmic_window']['names']
    for off, name in cw.items():
        ck.expect(0x50 <= off <= 0x174 and off % 4 == 0, f'cmic_window: offset {off:#x}')
        r = regs.get(name)
        if r is not None:
            ck.expect(r['kind'] == 'cpu' and r['offset'] == off, f'cmic_window: {name} is at {r["offset"]:#x}')
    for r in regs.values():
        if r['kind'] == 'cpu' and 0x50 <= r['offset'] <= 0x174:
            ck.expect(cw.get(r['offset']) is not None, f'register {r["name"]}: at a window offset marked unused')


def reg_addr(chip, regs, name, port, index=0):
    """S-bus (or CMIC) address of a register instance, as the register layer forms it."""
    r = regs[name]
    blocks = chip['blocks']
    types = {t['name']: t['type'] for t in chip['block_types'] if not t.get('alias')}
    port_row = chip['ports'][port]
    if r['kind'] == 'cpu':
        return r['offset'] + 4 * index
    if types[r['block']] & chip['port_block_types']:
        blk = port_row['block']
        portfield = port_row['index']
    else:
        blk = next(b['block'] for b in blocks if b['type'] == r['block'])
        portfield = port
    addr = r['offset'] | blocks[blk]['cmic'] << 20
    if r['kind'] == 'port':
        addr |= portfield << 12
    return addr + index


def mem_addr(chip, tabs, name, index):
    t = tabs[name]
    blk = next(b for b in chip['blocks'] if b['type'] == t['block'])
    return t['base'] + index + (blk['cmic'] << 20)


def check_worked_values(ck, chip, regs, tabs):
    """Addresses, sizes and layouts the documentation works out for this chip."""
    cases = [(('GRPKT', 6), 0x20001b), (('GRPKT', 7), 0x20101b), (('GRPKT', 1), 0x10001b),
             (('EGR_ENABLE', 6), 0xa906100), (('ING_CONFIG', 0), 0x1780000),
             (('COSLCCOUNT', 6, 3), 0x606032), (('CMIC_SCHAN_MESSAGE', 0, 5), 0x14),
             (('FE_MAC1', 7), 0x201200), (('ESA0', 1), 0x100210)]
    for args, want in cases:
        if all(a in regs for a in args[:1]):
            got = reg_addr(chip, regs, *args)
            ck.expect(got == want, f'address of {args}: {got:#x}, documented {want:#x}')
    for args, want in ((('L2X', 5), 0x6700005), (('VLAN_TAB', 1), 0x5700001), (('EGR_VLAN', 2), 0x4910002),
                       (('MMU_XQ0', 0), 0xb600000)):
        got = mem_addr(chip, tabs, *args)
        ck.expect(got == want, f'address of {args}: {got:#x}, documented {want:#x}')
    bits = {n: max(f['bp'] + f['len'] for f in t['fields']) for n, t in tabs.items()}
    for n, want in (('FP_SLICE_MAP', 48), ('L2X', 93)):
        ck.expect(bits[n] == want, f'{n}: {bits[n]} entry bits, documented {want}')
    ck.expect(max(t['bytes'] for t in tabs.values()) == chip['chip']['max_entry_bytes'], 'largest entry size')
    ck.expect(regs['GR64'].get('ctr_idx') == 51 and regs['GRPKT'].get('ctr_idx') == 61, 'counter places of GR64, GRPKT')
    for name, want in (('BSAFE_CMD_DATA_IN', 3), ('FP_TCAM', 96), ('L2X', 137), ('MMU_CBPDATA0', 214),
                       ('MMU_XQ0', 387), ('MMU_XQ53', 440), ('PORT_TAB', 456), ('VLAN_TAB', 489)):
        ck.expect(tabs[name]['id'] == want, f'table {name}: id {tabs[name]["id"]}, documented {want}')
    for name, want in (('L2X', [0, 8191]), ('MMU_XQ5', [0, 767]), ('MMU_XQ6', [0, 511]), ('VLAN_MAC', [0, 511])):
        ck.expect(tabs[name]['index'] == want, f'table {name}: indexes {tabs[name]["index"]}, documented {want}')


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'soc', 'chip')
    ck = Checker()
    chip = load(folder, 'dir56218.yaml', ck)
    if chip is None:
        print('\n'.join(ck.problems))
        return 1
    docs = {name: load(folder, name, ck) for name in chip.get('files', [])}
    if ck.problems or None in docs.values():
        print('\n'.join(ck.problems))
        return 1
    try:
        regdoc = docs['dir56218_registers.yaml']
        tabdoc = docs['dir56218_tables.yaml']
        field_ids = docs['dir56218_fields.yaml']['fields']
        field_set = set(field_ids)
        ck.expect(len(field_set) == len(field_ids), 'fields: a field name has two ids')
        check_chip(ck, chip)
        regs = check_registers(ck, chip, regdoc, field_set, None)
        tabs = check_tables(ck, chip, tabdoc, field_set)
        if not ck.problems:
            check_cross(ck, chip, regs, tabs, field_ids, regdoc, tabdoc)
            check_worked_values(ck, chip, regs, tabs)
    except (KeyError, TypeError, IndexError, AttributeError, StopIteration) as e:
        ck.fail(f'malformed description: {type(e).__name__}: {e}')
    if ck.problems:
        print('\n'.join(ck.problems))
        print(f'chipdesc_check: {len(ck.problems)} problem(s)')
        return 1
    nfields = sum(len(r['fields']) for r in regs.values()) + sum(len(t['fields']) for t in tabs.values())
    print(f'chipdesc_check: ok: {len(regs)} registers, {len(tabs)} tables, '
          f'{len(field_ids) - 1} field names, {nfields} field rows')
    return 0


if __name__ == '__main__':
    sys.exit(main())
