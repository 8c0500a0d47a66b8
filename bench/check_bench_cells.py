#!/usr/bin/env python3
"""Count cells of cl_tables_vs_pspp's CL tables against PSPP's CROSSTABS of the same run.

   check_bench_cells.py <bench folder>

Reads "bench Tables.txt" and "benchcsv Tables.txt" (table Tn: Vn by the banner of the next two or
three variables, one column a code of each in turn) and bench.pspp.csv and benchcsv.pspp.csv (one
crosstab Vn x Vb a banner variable). Every printed count of the CL tables must equal PSPP's; a cell
too wide for its column (printed ">>") cannot be compared and is only counted."""
import csv
import io
import os
import sys

VARS = 20


def codes(v):
    return 4 + v % 5


def banner(t):
    return [(t + k - 1) % VARS + 1 for k in range(1, (4 if t % 2 else 3))]


def cl_tables(path):
    """{table number: {(row label, column label): text}} over all pages."""
    tables = {}
    with open(path, encoding="utf-8-sig") as f:
        lines = [l.rstrip("\r\n") for l in f]
    table, header = None, None
    for line in lines:
        if line.startswith("Table T"):
            table, header = int(line[7:].strip()), None
            tables.setdefault(table, {})
        elif table is not None and header is None and line.strip().startswith("Total"):
            header = line.split()
        elif table is not None and header and line and not line[0].isspace() and "Page" not in line:
            parts = line.split()
            for label, value in zip(header, parts[1:]):
                tables[table][(parts[0], label)] = value
    return tables


def pspp_tables(path):
    """{(row variable, column variable): {(row code, column code): count}} with totals as "Total"."""
    out = {}
    with open(path, encoding="utf-8") as f:
        blocks = f.read().split("\n\n")
    for block in blocks:
        rows = [l for l in block.splitlines() if l.strip()]
        if not rows or not rows[0].startswith("Table: V") or " × " not in rows[0]:
            continue
        a, b = rows[0][len("Table: "):].split(" × ")
        table = list(csv.reader(io.StringIO("\n".join(rows[1:]))))
        header = table[1][3:]
        cells = {}
        for r in table[2:]:
            row = "Total" if r[0] == "Total" else r[1]
            for label, value in zip(header, r[3:]):
                cells[(row, label or "Total")] = int(float(value or 0))
        out[(int(a[1:]), int(b[1:]))] = cells
    return out


def compare(cl, pspp):
    equal = wide = 0
    problems = []
    for t in range(1, VARS + 1):
        cells = cl.get(t, {})
        column = 0
        for b in banner(t):
            crosstab = pspp[(t, b)]
            for code in range(1, codes(b) + 1):
                column += 1
                for row in ["Total"] + [str(c) for c in range(1, codes(t) + 1)]:
                    got = cells.get((row, str(column)))
                    want = crosstab.get((row, str(code)), 0)
                    if got == ">>":
                        wide += 1
                    elif got is None or int(float(got)) != want:
                        problems.append("T%d row %s column %d: CL %s, PSPP %d" % (t, row, column, got, want))
                    else:
                        equal += 1
        for row in ["Total"] + [str(c) for c in range(1, codes(t) + 1)]:
            got = cells.get((row, "Total"))
            want = pspp[(t, banner(t)[0])].get((row, "Total"), 0)
            if got == ">>":
                wide += 1
            elif got is None or int(float(got)) != want:
                problems.append("T%d row %s total: CL %s, PSPP %d" % (t, row, got, want))
            else:
                equal += 1
    return equal, wide, problems


def main():
    folder = sys.argv[1]
    failures = 0
    for name in ("bench", "benchcsv"):
        cl = cl_tables(os.path.join(folder, name + " Tables.txt"))
        pspp = pspp_tables(os.path.join(folder, name + ".pspp.csv"))
        equal, wide, problems = compare(cl, pspp)
        print("%s: %d count cells equal PSPP's, %d too wide to print (>>), %d differ" %
              (name, equal, wide, len(problems)))
        for p in problems[:10]:
            print("  " + p)
        failures += len(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
