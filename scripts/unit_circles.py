#!/usr/bin/env python3
"""Lists the circles among the files of each src folder.

Usage: scripts/unit_circles.py BUILD_DIR [NM]
A unit is a source file with its header (x.cpp and x.h). Unit A uses unit B when A includes B's header,
or when A's object calls a routine that B's object defines. A circle is a set of two or more units of
one folder that use each other round. Exit status 1 when there is a circle.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))
SRC = os.path.join(ROOT, "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(rel):
    parts = rel.split("/")
    if parts[0] == "cl" and len(parts) > 2:
        return "cl/" + parts[1]
    return parts[0] if len(parts) > 1 else "(src)"


def unit_of(rel):
    return os.path.splitext(rel)[0]


def include_edges():
    edges = set()
    for dirpath, _, names in os.walk(SRC):
        for name in names:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, SRC).replace("\\", "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    for base in (dirpath, SRC):
                        target = os.path.normpath(os.path.join(base, m.group(1)))
                        if os.path.isfile(target):
                            trel = os.path.relpath(target, SRC).replace("\\", "/")
                            if folder_of(trel) == folder_of(rel) and unit_of(trel) != unit_of(rel):
                                edges.add((unit_of(rel), unit_of(trel)))
                            break
    return edges


def call_edges(build, nm):
    defined, undefined = {}, {}
    for dirpath, _, names in os.walk(os.path.join(build, "CMakeFiles")):
        if "/zarpo_" not in dirpath + "/" or "zarpo_testsupport" in dirpath:
            continue
        for name in names:
            if not name.endswith((".cpp.obj", ".cpp.o")):
                continue
            path = os.path.join(dirpath, name)
            m = re.search(r"/src/(.*)\.cpp\.o(bj)?$", path)
            if not m:
                continue
            unit = m.group(1)
            out = subprocess.run([nm, "-g", path], capture_output=True, text=True).stdout
            for line in out.splitlines():
                p = line.split()
                if len(p) == 2 and p[0] == "U":
                    undefined.setdefault(unit, set()).add(p[1])
                elif len(p) == 3 and p[1] in ("T", "D", "B", "R"):
                    defined.setdefault(p[2], set()).add(unit)
    edges = set()
    for unit, syms in undefined.items():
        for s in syms:
            for owner in defined.get(s, ()):
                if owner != unit and folder_of(owner) == folder_of(unit):
                    edges.add((unit, owner))
    return edges


def circles(edges):
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return sorted(out)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = sys.argv[1]
    nm = sys.argv[2] if len(sys.argv) > 2 else "i686-w64-mingw32-nm"
    found = circles(include_edges() | call_edges(build, nm))
    for comp in found:
        print(f"{folder_of(comp[0])}: " + " ".join(u.split("/", 1)[1] if "/" in u else u for u in comp))
    print(f"{len(found)} circles inside folders")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
