#!/usr/bin/env python3
"""List the functions longer than a bound in the C++ sources outside test/ and bench/.

A brace counter: comments, strings and character literals are blanked, then every brace block
opened at namespace or class level after a parameter list is a function, from the line of its
name to its closing brace. A function whose comment just above it says "Kept whole" (and why) is
allowed; the others are printed and the exit status is 1. test/, bench/ and build/ are left out.

  tools/long_functions.py [--max N] [--all] [ROOT]
"""
import argparse
import os
import re
import sys

SKIP_DIRS = {"test", "bench", "build", ".git", "gen"}
CONTROL = re.compile(r"\b(if|for|while|switch|catch|do|else|return)\s*$")
NAME = re.compile(r"([A-Za-z_~][A-Za-z0-9_:<>~]*(?:operator\s*\S+)?)\s*\($")
ALLOW = "Kept whole"


def blank(text):
    """Comments, strings and character literals to spaces, newlines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            # a digit separator (1'000) is not a literal
            if c == "'" and i > 0 and text[i - 1].isalnum() and j - i > 4:
                out.append(c)
                i += 1
                continue
            out.append(c + " " * (j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def header_of(code, pos):
    """The text before the brace at pos back to the last ; { } (the declaration it opens)."""
    j = pos - 1
    while j >= 0 and code[j] not in ";{}":
        j -= 1
    return j + 1, code[j + 1:pos]


def function_name(head):
    """The function's name when head is a function's declarator, else None."""
    h = " ".join(head.split())
    if not h or h.startswith("#"):
        return None
    # drop a constructor's initializer list: the first ':' not part of '::' after the ')'
    depth = 0
    close = -1
    for k, ch in enumerate(h):
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
            if depth == 0:
                close = k
                break
    if close < 0:
        return None
    before = h[:h.index("(")]
    if CONTROL.search(before) or before.rstrip().endswith(("=", "return", "[", "]")):
        return None
    if re.search(r"\b(class|struct|union|enum|namespace)\b", before) and "(" not in before:
        return None
    m = NAME.search(before + "(")
    if not m:
        return None
    name = m.group(1)
    if name in ("if", "for", "while", "switch", "catch", "sizeof", "decltype"):
        return None
    return name


def functions(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    code = blank(text)
    lines = text.split("\n")
    stack = []  # per open brace: ('func', name, start_line) or ('scope',) or ('inner',)
    found = []
    for pos, ch in enumerate(code):
        if ch == "{":
            inside = any(s[0] in ("func", "inner") for s in stack)
            if inside:
                stack.append(("inner",))
                continue
            start, head = header_of(code, pos)
            name = function_name(head)
            if name:
                # first line of the declaration that has code on it
                k = start
                while k < pos and code[k].isspace():
                    k += 1
                stack.append(("func", name, code.count("\n", 0, k) + 1))
            else:
                stack.append(("scope",))
        elif ch == "}" and stack:
            top = stack.pop()
            if top[0] == "func":
                first, last = top[2], code.count("\n", 0, pos) + 1
                above = []
                k = first - 2
                while k >= 0 and lines[k].strip().startswith(("//", "*", "/*")):
                    above.append(lines[k])
                    k -= 1
                kept = ALLOW in " ".join(above)
                found.append((top[1], first, last - first + 1, kept))
    return found


def long_functions(root, limit):
    """(path, first line, name, length, kept) of every function over limit lines below root."""
    rows = []
    for dirpath, dirs, files in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        dirs[:] = sorted(d for d in dirs
                         if not (rel == "." and d in SKIP_DIRS) and not d.startswith("."))
        for f in sorted(files):
            if not f.endswith((".cpp", ".h", ".cc", ".hpp", ".c")):
                continue
            p = os.path.join(dirpath, f)
            for name, first, length, kept in functions(p):
                if length > limit:
                    rows.append((os.path.relpath(p, root), first, name, length, kept))
    return sorted(rows, key=lambda r: (-r[3], r[0]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--max", type=int, default=150)
    ap.add_argument("--all", action="store_true", help="also list those kept whole")
    ap.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(__file__), ".."))
    a = ap.parse_args()
    misses = 0
    for p, first, name, length, kept in long_functions(os.path.abspath(a.root), a.max):
        if kept and not a.all:
            continue
        print(f"{p}:{first}: {name} {length} lines{' (kept whole)' if kept else ''}")
        misses += 0 if kept else 1
    if misses:
        print(f"{misses} function(s) over {a.max} lines without a comment above saying why "
              f"(\"{ALLOW}: ...\")")
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
