#!/usr/bin/env python3
"""Fails when a floor library calls a routine that only a higher floor (or a folder beside it) defines.

Usage: scripts/floor_symbols.py NM LISTFILE
  LISTFILE has a line per library: name, archive path, and the libraries it may use, tab-separated
  (the build writes it as floors.txt). A symbol the library uses but does not define is an upward call
  when some library it may not use defines it and none it may use (nor the library itself) does.
Exit status 1 when there is such a call.
"""
import subprocess
import sys


def symbols(nm, archive):
    """(defined, undefined) external symbols of a static library."""
    out = subprocess.run([nm, "-g", archive], capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == "U":
            undefined.add(parts[1])
        elif len(parts) == 3 and parts[1] not in ("U", "w", "v"):
            defined.add(parts[2])
    return defined, undefined - defined


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    nm, listfile = sys.argv[1], sys.argv[2]
    libs = {}
    with open(listfile, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 2 and fields[1]:
                libs[fields[0]] = (fields[1], [b for b in fields[2:] if b])
    table = {name: symbols(nm, path) for name, (path, _) in libs.items()}
    bad = []
    for name, (_, below) in libs.items():
        allowed = {name, *below}
        ok = set()
        for other in allowed:
            if other in table:
                ok |= table[other][0]
        for sym in sorted(table[name][1] - ok):
            owners = [other for other in libs if other not in allowed and sym in table[other][0]]
            if owners:
                bad.append((name, sym, owners))
    for name, sym, owners in bad:
        print(f"{name} calls {sym}, defined only above it or beside it in {', '.join(owners)}")
    print(f"{len(libs)} floor libraries checked, {len(bad)} upward calls")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
