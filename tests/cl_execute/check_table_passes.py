#!/usr/bin/env python3
"""Tables of records that take several passes, against sums made here from the same records.

Long records (a multi-coded variable of 1,000 codes, tabulated in each stage) make a run of 40,000
records need several passes. Columns hold digits in and out of their variables' ranges, blanks and letters; the tables
count codes and their totals in double and float cells, one of them large enough to span several
pages of the table space, and records of one code jump over tables (a block of their own, as the
tables' size makes it) to a label in a later block, where they wait. A later stage weights each record by the cell of a table of the first stage that its code
picks (nothing added without a code). Every cell of " Tables.csv" must equal the sum made here,
record after record in file order (float cells as 32-bit floats).

   check_table_passes.py <build folder>"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "cl_print"))
import check_tables_files as tf  # noqa: E402

RECORDS = 40000
# name: (column, codes): code k for the digit k in the column, 1 to codes
SINGLE = {"A": (10, 3), "B": (11, 4), "C": (12, 5), "D": (13, 9), "E": (14, 9), "F": (15, 9), "G": (16, 9)}
PRODUCTS = {"AB": ("A", "B"), "DE": ("D", "E"), "FG": ("F", "G")}
SCRIPT = """START CONTROL,
CSV2,
C(A)=passes.asc,
FINISH CONTROL,
START DATA,
RECORD LENGTH 80,
SERIAL NUMBER IN COLUMNS 1-7,
%s
DEFINE S $AB = $A .BY. $B,
DEFINE S $DE = $D .BY. $E,
DEFINE S $FG = $F .BY. $G,
DEFINE M $P(1000),
FINISH DATA,
START TABLES,
TABULATE #K(F=DBL) = $A * $B,
TABULATE #KF = $A * $C,
IF $A/1, GOTO L1,
TABULATE #P1 = $P * $A,
TABULATE #BIG = $DE * $FG,
TABULATE #J1 = $B * $C,
TABULATE #P2 = $P * $B,
@L1,
TABULATE #J2 = $C * $B,
FINISH TABLES,
START TABLES,
DEFINE W $KW = $AB(#K),
TABULATE #WT(F=DBL) = $C * $B + $KW,
TABULATE #P3 = $P * $DE,
FINISH TABLES,
""" % "\n".join("DEFINE S $%s = $%d/1-%d," % (n, c, k) for n, (c, k) in SINGLE.items())


def code(record, name):
    if name in PRODUCTS:
        first, second = PRODUCTS[name]
        a, b = code(record, first), code(record, second)
        return (a - 1) * SINGLE[second][1] + b if a and b else 0
    column, codes = SINGLE[name]
    ch = record[column - 1]
    return int(ch) if ch.isdigit() and 1 <= int(ch) <= codes else 0


def codes_of(name):
    if name in PRODUCTS:
        return SINGLE[PRODUCTS[name][0]][1] * SINGLE[PRODUCTS[name][1]][1]
    return SINGLE[name][1]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def f64(x):
    return x


def expected(records, rows, cols, rounded, weight=None, select=None):
    """The cells of a table of rows by columns with their totals (row and column 0), added to record
    after record: every record reaching the table adds to the total row and column, and to its
    codes' row and column when it has them."""
    cells = [[0.0] * (codes_of(cols) + 1) for _ in range(codes_of(rows) + 1)]
    for rec in records:
        if select is not None and not select(rec):
            continue
        v = 1.0 if weight is None else weight(rec)
        if v is None:
            continue
        a, b = code(rec, rows), code(rec, cols)
        for r in {0, a}:
            for c in {0, b}:
                cells[r][c] = rounded(cells[r][c] + rounded(v))
    return cells


def main():
    build = sys.argv[1]
    rng = random.Random(5150)
    chars = "123456789123456789123456789 x"
    records = ["%07d  %s" % (i + 1, "".join(rng.choice(chars) for _ in range(7))) for i in range(RECORDS)]
    work = tempfile.mkdtemp(prefix="cl_passes_")
    faults = []
    try:
        with open(os.path.join(work, "passes.asc"), "w", newline="") as f:
            f.write("".join(r + "\r\n" for r in records))
        with open(os.path.join(work, "passes.stp"), "w", newline="") as f:
            f.write(SCRIPT.replace("\n", "\r\n"))
        r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"),
                            "passes.stp"], cwd=work, capture_output=True, text=True, timeout=240)
        listing = r.stdout
        if "Passes needed 1\n" in listing.replace("\r", "") or "Passes needed" not in listing:
            faults.append("the run does not take several passes:\n" + listing[-2000:])
        csvp = os.path.join(work, "passes Tables.csv")
        if not os.path.exists(csvp):
            print("no tables\n" + listing[-3000:])
            return 1
        _, got = tf.csv_tables(csvp)
        k = expected(records, "A", "B", f64)
        want = {
            "K": k,
            "KF": expected(records, "A", "C", f32),
            "BIG": expected(records, "DE", "FG", f32, select=lambda rec: code(rec, "A") != 1),
            "J1": expected(records, "B", "C", f32, select=lambda rec: code(rec, "A") != 1),
            "J2": expected(records, "C", "B", f32),
            # the cell of K for the code of $AB: A's row and B's column, none without a code
            "WT": expected(records, "C", "B", f64,
                           weight=lambda rec: k[code(rec, "A")][code(rec, "B")] if code(rec, "AB") else None),
        }
        cells = 0
        for name, table in want.items():
            rows = got.get(name)
            if rows is None:
                faults.append("table %s missing" % name)
                continue
            for r_ in range(len(table)):
                label = "Total" if r_ == 0 else str(r_)
                for c_ in range(len(table[0])):
                    column = "Total" if c_ == 0 else str(c_)
                    value = rows.get(label, {}).get(column)
                    cells += 1
                    if value != float(table[r_][c_]):
                        faults.append("%s row %s column %s: %r, counted %r" % (name, label, column, value,
                                                                              float(table[r_][c_])))
        print("%d cells of %d tables over %d records in several passes; %d faults" % (cells, len(want), RECORDS,
                                                                                       len(faults)))
        for f in faults[:20]:
            print("  " + f)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
