#!/usr/bin/env python3
"""Prints which folder of src/ includes which, and flags every include that goes up a floor.

Usage: scripts/include_table.py [--files] [--root DIR]
  --files   also list each upward include as file -> included header
Exit status 1 when an include goes up a floor or across to a folder of the same floor.
"""
import argparse
import os
import re
import sys

# The floors, lowest first. A folder may include its own floor's headers only from itself and
# any folder of a lower floor. Subfolders belong to the folder named here unless listed.
FLOORS = [
    ["common"],
    ["questionnaire"],  # with questionnaire/import
    ["records"],
    ["routing"],
    ["telephone"],  # with telephone/dialers: the call dialogs that run over the data window
    ["datawindow", "view", "cl/run"],
    ["cl/compile", "cl/execute", "cl/print", "cl/export"],
    ["cl/engine"],
    ["shell"],
]
# Resource ids and scripts: a shared folder any floor may include.
SHARED = {"resources"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(rel):
    """The floor folder of a path relative to src/ ("datawindow/entry/x.h" -> "datawindow")."""
    parts = rel.replace("\\", "/").split("/")
    if len(parts) == 1:
        return "resources" if rel.endswith("_ids.h") else "(src)"
    if parts[0] == "cl" and len(parts) > 2:
        return "cl/" + parts[1]
    return parts[0]


def floor_of(folder):
    for i, names in enumerate(FLOORS):
        if folder in names:
            return i
    return None


def resolve(src_root, including, name):
    here = os.path.dirname(including)
    for base in (here, src_root, os.path.join(src_root, "resources")):
        path = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(path):
            return os.path.relpath(path, src_root)
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--files", action="store_true")
    ap.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", "src"))
    args = ap.parse_args()
    src_root = os.path.normpath(args.root)

    counts = {}
    upward = []
    for dirpath, _, names in os.walk(src_root):
        for name in sorted(names):
            if not name.endswith((".cpp", ".h", ".rc", ".rc2")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src_root)
            src_folder = folder_of(rel)
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve(src_root, path, m.group(1))
                    if target is None:
                        continue
                    dst_folder = folder_of(target)
                    if dst_folder == src_folder:
                        continue
                    counts[(src_folder, dst_folder)] = counts.get((src_folder, dst_folder), 0) + 1
                    a, b = floor_of(src_folder), floor_of(dst_folder)
                    if dst_folder in SHARED or src_folder in SHARED:
                        continue
                    if a is None or b is None or b >= a:
                        upward.append((rel, target))

    folders = sorted({f for pair in counts for f in pair},
                     key=lambda f: (floor_of(f) if floor_of(f) is not None else 99, f))
    width = max(len(f) for f in folders) if folders else 8
    cols = [f for f in folders]
    print("includes from row folder into column folder (* = up a floor or across)")
    print(" " * width + " " + " ".join(f"{c[:9]:>9}" for c in cols))
    for r in folders:
        cells = []
        for c in cols:
            n = counts.get((r, c), 0)
            a, b = floor_of(r), floor_of(c)
            bad = n and c not in SHARED and r not in SHARED and (a is None or b is None or b >= a)
            cells.append(f"{(str(n) + ('*' if bad else '')) if n else '.':>9}")
        print(f"{r:<{width}} " + " ".join(cells))
    print(f"{len(upward)} includes go up a floor or across")
    if args.files:
        for rel, target in sorted(upward):
            print(f"  {rel} -> {target}")
    return 1 if upward else 0


if __name__ == "__main__":
    sys.exit(main())
