#!/usr/bin/env python3
"""Ranges of values past 32 bits in DEFINE lists, tabulated by clrun.exe, against counts made here.

Ids and amounts of 10 and 18 digits, from fixed columns and from CSV values read into 64-bit
variables: ranges up and down across 2^31 and 2^32 and just below 10^18, single-coded and
multi-coded, each tabulated against a single-coded neighbour that shares its variable word. Every
cell (the neighbour's totals among them) must equal the count of the records it stands for. Then
the ranges no variable can hold are refused at compile time, each by its own fault.

   check_wide_ranges.py <build folder>"""
import os
import random
import subprocess
import sys
import tempfile

import check_tables

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RECORDS = 600
B31, B32 = 2 ** 31, 2 ** 32
BIG = 10 ** 18 - 10  # 18 digits, the widest whole number a script takes

# name: (kind, [(field, low, high)]): codes counted from 1 over the items, each range up (low <= high)
# or down; fields V and W are 10 columns (CSV: 64-bit variables).
RANGES = {
    "RV": ("S", [("V", B31 - 8, B31 + 11)]),
    "RW": ("S", [("W", B32 - 6, B32 + 3)]),
    "RD": ("S", [("V", B31 + 11, B31 - 8)]),
    "RL": ("S", [("V", B31 - 2, B31), ("W", B32 + 1, B32 - 1)]),
    "RM": ("M", [("V", B31 - 3, B31 + 2), ("W", B32 - 2, B32), ("V", B31 + 1, B31 + 1)]),
}
# from CSV only: "*" is the variable's own field ($*), read as a 64-bit value (columns RH and RK)
CSV_RANGES = {"RH": ("S", [("*", BIG, BIG + 9)]), "RK": ("S", [("*", BIG + 9, BIG + 5), ("V", B31, B31 + 1)])}
# a range no variable can hold: the statements before it, its DEFINE and the fault's number
REFUSED = [("", "DEFINE S $X = $V/9223372036854775800-9223372036854775807,", 336),   # 19 digits
           ("", "DEFINE S $X = $V/1-40000,", 307),                                    # more codes than 32,767
           ("", "DEFINE S $X = $V/2147483640-2147523640,", 307),
           ("", "DEFINE S $X = $40-59/1-9,", 310),                                    # a field read as real
           ("DEFINE M $X(20),\r\n", "DEFINE M $X = $*/2147483640-2147483659,", 311)]  # codes of a CSV field


def value(rnd, near):
    return rnd.choice([rnd.randint(near - 12, near + 12), rnd.randint(0, 9999999999)])


def codes(kind, items, rec):
    got, counter = [], 1
    for field, low, high in items:
        x = rec["H" if field == "*" else field]
        if x is not None and min(low, high) <= x <= max(low, high):
            got.append(counter + abs(x - low))
        counter += abs(high - low) + 1
    return got[:1] if kind == "S" else sorted(set(got))


def expected(records, ranges):
    out = {}
    for name, (kind, items) in ranges.items():
        cells = {}
        for rec in records:
            rows = ["Total"] + [str(c) for c in codes(kind, items, rec)]
            cols = ["Total"] + ([str(rec["N"])] if rec["N"] else [])
            for r in rows:
                for c in cols:
                    cells[(r, c)] = cells.get((r, c), 0) + 1
        out["T" + name] = cells
    return out


def script(csv, ranges, data):
    lines = ["START CONTROL,"] + (["CSVDATA,"] if csv else []) + ["C(A)=%s," % data, "FINISH CONTROL,",
                                                                  "START DATA,"]
    if csv:
        lines.append("SERIAL NUMBER,")
        for f in ("V", "W"):
            lines += ["DEFINE J $%s," % f, "DEFINE J $%s = $*," % f]
        lines += ["DEFINE S $N(4),", "DEFINE S $N = $*/1-4,"]
        lines += ["DEFINE S $%s(%d)," % (name, sum(abs(hi - lo) + 1 for _, lo, hi in items))
                  for name, (_, items) in ranges.items() if any(f == "*" for f, _, _ in items)]
    else:
        lines += ["RECORD LENGTH 80,", "SERIAL NUMBER IN COLUMNS 1-5,"]
    for name, (kind, items) in ranges.items():
        loc = {"V": "$V", "W": "$W", "*": "$*"} if csv else {"V": "$18-27", "W": "$28-37"}
        lines.append("DEFINE %s $%s = %s," % (kind, name, ", ".join("%s/%d-%d" % (loc[f], lo, hi)
                                                                    for f, lo, hi in items)))
        if not csv and name == "RV":
            lines.append("DEFINE S $N = $38/1-4,")  # in RV's word
    lines += ["FINISH DATA,", "START TABLES,"]
    lines += ["TABULATE #T%s = $%s * $N," % (name, name) for name in ranges]
    lines.append("FINISH TABLES,")
    return "\r\n".join(lines) + "\r\n"


def run(build, work, name, text):
    with open(os.path.join(work, name + ".stp"), "w", newline="") as f:
        f.write(text)
    r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"), name + ".stp"],
                       cwd=work, capture_output=True, timeout=240)
    return r.stdout.decode("cp1252", "replace")


def main():
    build = os.path.abspath(sys.argv[1])
    rnd = random.Random(7103)
    records = []
    for _ in range(RECORDS):
        records.append({"V": value(rnd, B31), "W": value(rnd, B32), "N": rnd.choice([1, 2, 3, 4, None]),
                        "H": rnd.choice([rnd.randint(BIG - 3, BIG + 12), None])})
    bad = 0
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "big.asc"), "w", newline="") as f:
            for i, r in enumerate(records):
                f.write("%05d%12s%010d%010d%s\r\n" % (i + 1, "", r["V"], r["W"], r["N"] or " "))
        with open(os.path.join(work, "big.csv"), "w", newline="") as f:
            f.write("SERIAL,V,W,N,RH,RK\r\n")
            for i, r in enumerate(records):
                h = r["H"] or ""
                f.write("%d,%d,%d,%s,%s,%s\r\n" % (i + 1, r["V"], r["W"], r["N"] or "", h, h))
        for name, csv, ranges in (("fixed", False, RANGES), ("csv", True, dict(RANGES, **CSV_RANGES))):
            run(build, work, name, script(csv, ranges, "big.csv" if csv else "big.asc"))
            path = os.path.join(work, name + " Tables.txt")
            if not os.path.exists(path):
                print("%s: no tables" % name)
                return 1
            got = {t: {(r, c): v for r, row in rows.items() for c, v in row.items() if v}
                   for t, rows in check_tables.parse_tables(path).items()}
            merged = {}
            for t, cells in got.items():
                merged.setdefault(t.replace(" (continuation)", ""), {}).update(cells)
            want = expected(records, ranges)
            for table, cells in want.items():
                have = merged.get(table, {})
                wrong = sorted(k for k in set(cells) | set(have) if cells.get(k, 0) != have.get(k, 0))
                for k in wrong[:5]:
                    print("%s %s cell %s: %s, counted %s" % (name, table, k, have.get(k), cells.get(k)))
                bad += len(wrong)
            print("%s: %d tables, %d cells as counted" % (name, len(want), sum(len(c) for c in want.values())))
        # Each refused range stops the compilation with its fault, quoted here.
        for n, (before, define, fault) in enumerate(REFUSED):
            text = script(True, {}, "big.csv").replace("FINISH DATA,", before + define + "\r\nFINISH DATA,")
            run(build, work, "refused%d" % n, text)
            with open(os.path.join(work, "refused%d Listing.txt" % n), encoding="utf-8-sig", errors="replace") as f:
                listing = [l.rstrip("\r\n") for l in f]
            # the statement, where it is, and the fault
            at = listing.index(define) if define in listing else -1
            said = listing[at + 1:at + 4] if at >= 0 else []
            if len(said) < 3 or "Error at line" not in said[0] or not said[2].startswith(">>F %d " % fault):
                print("%s: not refused with fault %d: %s" % (define, fault, said))
                bad += 1
            else:
                print("%s -> %s | %s" % (define, said[0].strip(">> "), said[2]))
    print("%d cells or faults differ" % bad)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
