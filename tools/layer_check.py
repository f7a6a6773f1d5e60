#!/usr/bin/python3
"""Check that no code uses a layer that its layer may not use.

The build writes the table of layers (layers.txt in the build folder): for each layer its name,
its folders and files, what it may use (layers, or single folders of a layer) and its objects.
Two checks run over it:
- symbols: every undefined symbol of a layer's objects is defined by the layer itself, by a
  layer it may use, or by none of the table's objects (the C and C++ libraries);
- includes (firmware layers only): every quoted include of a layer's sources names a file of
  the layer itself or of a layer it may use.
Prints every edge across the rules and exits with status 1 when there is any, else prints a
one-line summary and exits with 0.

With --doc FILE it checks instead that the layer table of FILE (docs/architecture.md, between
the lines "<!-- begin layers" and "<!-- end layers -->") holds the build's table: one row per unit
in the same order, its name, folders and files, the files taken out and what it may use.

Usage: tools/layer_check.py --table BUILD/layers.txt --nm NM [--source DIR]
       tools/layer_check.py --table BUILD/layers.txt --doc docs/architecture.md
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = ('.h', '.cpp')


class Unit:
    """One row of the table: a firmware layer ('layer') or a part of the host ('host')."""

    def __init__(self, kind, name, paths, excluded, uses, objects):
        self.kind = kind
        self.name = name
        self.paths = paths
        self.excluded = set(excluded)
        self.uses = uses
        self.objects = objects

    def may_use(self, other, path):
        """Whether this unit may use `other`'s code at source path `path`."""
        if other.name == self.name:
            return True
        for use in self.uses:
            if use == other.name or ('/' in use and path.startswith(use + '/')):
                return True
        return False


def split_list(text):
    return [item for item in text.split(';') if item]


def read_table(path):
    units = []
    with open(path) as f:
        for line in f:
            line = line.rstrip('\n')
            if not line:
                continue
            kind, name, paths, excluded, uses, objects = line.split('|')
            units.append(Unit(kind, name, split_list(paths), split_list(excluded),
                              split_list(uses), split_list(objects)))
    return units


def owner(units, path):
    """The unit whose folder or file holds `path` (the longest match), or None."""
    best, length = None, -1
    for unit in units:
        if path in unit.excluded:
            continue
        for p in unit.paths:
            if (path == p or path.startswith(p + '/')) and len(p) > length:
                best, length = unit, len(p)
    return best


def object_source(obj):
    """The source path of an object file as the build names it: below '<target>.dir/', without
    the object suffix; generated sources lose their 'gen/' folder."""
    rel = obj.split('.dir/', 1)[-1]
    rel = os.path.normpath(rel)
    rel = re.sub(r'\.(o|obj)$', '', rel)
    return rel[len('gen/'):] if rel.startswith('gen/') else rel


def read_symbols(nm, objects):
    """{object: (defined, undefined)} of the objects' global symbols, as nm shows them."""
    result = {obj: (set(), set()) for obj in objects}
    batch = 200
    for i in range(0, len(objects), batch):
        part = objects[i:i + batch]
        out = subprocess.run([nm, '-g', '-P', '-A'] + part, check=True, capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            head, _, rest = line.rpartition(': ')
            fields = rest.split()
            if len(fields) < 2 or head not in result:
                continue
            name, kind = fields[0], fields[1]
            defined, undefined = result[head]
            (undefined if kind in ('U', 'w', 'v') else defined).add(name)
    return result


def symbol_edges(units, symbols):
    """Edges across the rules: (unit, other unit, symbol, object, defining object)."""
    definers = {}
    for unit in units:
        for obj in unit.objects:
            for name in symbols[obj][0]:
                definers.setdefault(name, []).append((unit, obj))
    edges = []
    for unit in units:
        own = set()
        for obj in unit.objects:
            own |= symbols[obj][0]
        for obj in unit.objects:
            for name in sorted(symbols[obj][1] - own):
                where = definers.get(name)
                if not where:
                    continue  # the C and C++ libraries
                if any(unit.may_use(other, object_source(o)) for other, o in where):
                    continue
                other, o = where[0]
                edges.append((unit, other, name, obj, o))
    return edges


def unit_files(units, unit, source):
    """The unit's sources (headers and .cpp files) below `source`, relative to it."""
    files = []
    for p in unit.paths:
        full = os.path.join(source, p)
        if os.path.isfile(full):
            candidates = [p]
        else:
            candidates = []
            for root, _, names in os.walk(full):
                for n in names:
                    if n.endswith(SOURCE_SUFFIXES):
                        candidates.append(os.path.relpath(os.path.join(root, n), source))
        files += [c for c in candidates if owner(units, c) is unit]
    return sorted(set(files))


def include_edges(units, source, read=None):
    """Edges across the rules: (unit, file, line number, included path, its unit or None)."""
    read = read or (lambda path: open(os.path.join(source, path), errors='replace').read())
    edges = []
    for unit in units:
        if unit.kind != 'layer':
            continue
        for path in unit_files(units, unit, source):
            for number, line in enumerate(read(path).splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                included = m.group(1)
                other = owner(units, included)
                if other is None or not unit.may_use(other, included):
                    edges.append((unit, path, number, included, other))
    return edges


def demangler(nm):
    """c++filt beside `nm` (the same tool prefix), or None."""
    prefix = os.path.basename(nm)[:-2] if nm.endswith('nm') else ''
    for name in (prefix + 'c++filt', 'c++filt'):
        found = shutil.which(name, path=os.path.dirname(nm) or None) or shutil.which(name)
        if found:
            return found
    return None


def demangle(tool, names):
    if tool is None or not names:
        return {n: n for n in names}
    out = subprocess.run([tool], input='\n'.join(names), capture_output=True, text=True).stdout
    shown = out.splitlines()
    return dict(zip(names, shown)) if len(shown) == len(names) else {n: n for n in names}


def doc_rows(text):
    """The rows of the document's layer table: (name, paths, excluded, uses), each a list of the
    names in backquotes of its cell ('-' for none)."""
    rows, inside = [], False
    for line in text.splitlines():
        if line.startswith('<!-- begin layers'):
            inside = True
        elif line.startswith('<!-- end layers'):
            inside = False
        elif inside and line.startswith('|') and not set(line) <= set('|-: '):
            cells = [c.strip() for c in line.strip().strip('|').split('|')]
            if len(cells) != 4 or cells[0] == 'layer':
                continue
            names = [re.findall(r'`([^`]+)`', c) for c in cells]
            rows.append((names[0][0] if names[0] else cells[0], names[1], names[2], names[3]))
    return rows


def doc_differences(units, text):
    """How the document's layer table differs from the build's, one line each."""
    want = [(u.name, u.paths, sorted(u.excluded), u.uses) for u in units]
    have = [(n, p, sorted(e), us) for n, p, e, us in doc_rows(text)]
    out = []
    for i in range(max(len(want), len(have))):
        w = want[i] if i < len(want) else None
        h = have[i] if i < len(have) else None
        if w != h:
            out.append('row %d: the build has %s, the document %s' % (i + 1, w, h))
    return out


def main():
    parser = argparse.ArgumentParser(description='Check the layer rules of the build.')
    parser.add_argument('--table', required=True)
    parser.add_argument('--nm')
    parser.add_argument('--doc')
    parser.add_argument('--source', default=os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    args = parser.parse_args()

    units = read_table(args.table)
    if args.doc:
        with open(args.doc) as f:
            differences = doc_differences(units, f.read())
        for d in differences:
            print('%s: %s' % (args.doc, d))
        if differences:
            return 1
        print('layer check: %s holds the build\'s %d units' % (args.doc, len(units)))
        return 0
    if not args.nm:
        parser.error('--nm is needed for the symbol check')
    objects = [obj for unit in units for obj in unit.objects]
    missing = [obj for obj in objects if not os.path.exists(obj)]
    if missing:
        print('layer check: objects not built: ' + ', '.join(missing[:5]))
        return 1
    symbols = read_symbols(args.nm, objects)
    sym_edges = symbol_edges(units, symbols)
    inc_edges = include_edges(units, args.source)

    shown = demangle(demangler(args.nm), sorted({e[2] for e in sym_edges}))
    for unit, other, name, obj, defining in sym_edges:
        print('%s uses %s: %s (in %s, defined in %s)' % (
            unit.name, other.name, shown[name], object_source(obj), object_source(defining)))
    for unit, path, number, included, other in inc_edges:
        whose = other.name if other else 'no layer'
        print('%s:%d: %s includes "%s" of %s' % (path, number, unit.name, included, whose))
    if sym_edges or inc_edges:
        print('layer check: %d symbol and %d include edges across the rules' % (
            len(sym_edges), len(inc_edges)))
        return 1
    layers = [u for u in units if u.kind == 'layer']
    print('layer check: %d layers and %d host parts, %d objects: no edge across the rules' % (
        len(layers), len(units) - len(layers), len(objects)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
