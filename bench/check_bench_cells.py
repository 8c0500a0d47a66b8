#!/usr/bin/env python3
"""Count cells of cl_tables_vs_pspp's CL tables against PSPP's CROSSTABS and numpy's counts of the
same run.

   check_bench_cells.py <bench folder>

Reads "bench Tables.csv" and "benchcsv Tables.csv" (the CSV2 files, which hold every cell, those the
text tables print as ">>" too; table Tn: Vn by the banner of the next two or three variables, one
column a code of each in turn), bench.pspp.csv and benchcsv.pspp.csv (one crosstab Vn x Vb a banner
variable) and numpy.counts (tables_numpy.py's counts of the fixed-column file, the same records).
Every count cell of the CL tables must equal PSPP's and numpy's. The text tables' cells, where
printed, are checked against the CSV2 file's."""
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


def cl_csv2_tables(path):
    """{table number: {(row label, column label): text}} from the CSV2 file's records."""
    tables, table, columns = {}, None, None
    with open(path, encoding="utf-8-sig", newline="") as f:
        for r in csv.reader(f):
            if not r:
                continue
            if r[0] == "TB":
                digits = "".join(ch for ch in (r[1] if len(r) > 1 else "") if ch.isdigit())
                table = int(digits) if digits else None
                tables.setdefault(table, {})
            elif r[0] == "CL":
                columns = [c.strip() for c in r[2:]]
            elif r[0] in ("RU", "RT", "RW") and table is not None and columns:
                for label, value in zip(columns, r[2:]):
                    tables[table][(r[1].strip(), label)] = value.strip()
    return tables


def numpy_tables(path):
    """{(row variable, column variable): {(row code, column code): count}} with totals as "Total"."""
    out = {}
    with open(path) as f:
        for line in f:
            t, b, row, col, n = (int(x) for x in line.split())
            cells = out.setdefault((t, b), {})
            for key in ((str(row), str(col)), ("Total", str(col)), (str(row), "Total"), ("Total", "Total")):
                cells[key] = cells.get(key, 0) + n
    return out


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


def compare(cl, reference):
    """Every count cell of the CL tables against the reference: (equal, problems)."""
    equal = 0
    problems = []

    def check(t, row, column, got, want):
        nonlocal equal
        if got is None or got == "" or int(float(got)) != want:
            problems.append("T%d row %s column %s: CL %s, reference %d" % (t, row, column, got, want))
        else:
            equal += 1

    for t in range(1, VARS + 1):
        cells = cl.get(t, {})
        column = 0
        rows = ["Total"] + [str(c) for c in range(1, codes(t) + 1)]
        for b in banner(t):
            crosstab = reference[(t, b)]
            for code in range(1, codes(b) + 1):
                column += 1
                for row in rows:
                    check(t, row, column, cells.get((row, str(column))), crosstab.get((row, str(code)), 0))
        for row in rows:
            check(t, row, "Total", cells.get((row, "Total")), reference[(t, banner(t)[0])].get((row, "Total"), 0))
    return equal, problems


def printed_agree(text, whole):
    """Cells of the text tables against the CSV2 file's: (equal, too wide to print, differ)."""
    equal = wide = differ = 0
    for t, cells in text.items():
        for key, value in cells.items():
            if value == ">>":
                wide += 1
            elif key in whole.get(t, {}) and int(float(value)) == int(float(whole[t][key] or 0)):
                equal += 1
            else:
                differ += 1
    return equal, wide, differ


def report(name, folder, references):
    """Job name's tables in folder (CSV2 and text) checked and printed: the count cells against each
    (what, counts) of references, the text tables' cells against the CSV2 file's. The failures."""
    whole = cl_csv2_tables(os.path.join(folder, name + " Tables.csv"))
    text = cl_tables(os.path.join(folder, name + " Tables.txt"))
    failures = 0
    for what, reference in references:
        equal, problems = compare(whole, reference)
        print("%s: %d count cells (CSV2 file) equal %s, %d differ" % (name, equal, what, len(problems)))
        for p in problems[:10]:
            print("  " + p)
        failures += len(problems)
    equal, wide, differ = printed_agree(text, whole)
    print("%s: text tables: %d cells equal the CSV2 file's, %d printed as >>, %d differ" %
          (name, equal, wide, differ))
    return failures + differ


def main():
    folder = sys.argv[1]
    failures = 0
    numpy = numpy_tables(os.path.join(folder, "numpy.counts"))
    for name in ("bench", "benchcsv"):
        pspp = pspp_tables(os.path.join(folder, name + ".pspp.csv"))
        failures += report(name, folder, (("PSPP's", pspp), ("numpy's", numpy)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
