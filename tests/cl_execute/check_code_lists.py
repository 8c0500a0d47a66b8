#!/usr/bin/env python3
"""Single- and multi-coded variables from columns and from CSV values, tabulated, against counts
made here from the same records.

Columns hold digits, blanks, letters and minus signs; the definitions take ranges up and down,
codes tested one by one (in and out of order, a code twice), multi-coded variables of more than
32 codes and of a few, and whole-number variables from CSV fields (some empty or not numbers); a
further run defines only variables from columns and single-coded products (of products too),
another only variables from the digits of one column each, and another only single- and multi-coded
variables from whole-number CSV fields (0 to 12, some empty or not numbers); the digits' run again over
30,000 records with tables whose rows are single-coded (their records counted by codes, by several
threads once the pass has gone some way).
Every cell of every table must equal the count of the records it stands for, or, for a weighted
table, the sum of their weights: a real variable (negative, zero or positive), a single-coded
variable's code (0 without one) and the cell of a table tabulated in an earlier stage that a code
picks (none without a code: the record then adds nothing).

   check_code_lists.py <build folder>"""
import os
import random
import subprocess
import sys
import tempfile

import check_tables

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RECORDS = 700
CHARS = "123456789123456789  x-"

# name: (kind, [(column, value) for each code in order]) -- a record has code k when column's
# character is the digit of value; the single-coded ones keep their first code.
VARIABLES = {
    "A": ("S", [(1, v) for v in range(1, 6)]),                              # $11/1-5
    "R": ("S", [(2, v) for v in range(9, 2, -1)]),                          # $12/9-3
    "W": ("S", [(3, 1), (3, 2), (3, 1), (3, 7)]),                           # $13/1, $13/2, $13/1, $13/7
    "B": ("M", [(c, v) for c in (3, 4, 5, 6) for v in range(1, 10)]),     # 36 codes
    "C": ("M", [(3, 3), (3, 1), (3, 3), (4, 2)]),
    "E": ("M", [(5, 1), (5, 2), (6, 1), (6, 2)]),
    # two short ones after each other, a value setting a bit of each (most likely in one word)
    "G": ("M", [(5, 1), (5, 2)]),
    "H": ("M", [(5, 1), (6, 1)]),
}
FIXED_DEFINE = {"A": "$11/1-5", "R": "$12/9-3"}
# products (.BY.): name: its operands, each of n codes; code ((a - 1) * n_r + r - 1) * n_w + w, none
# when an operand has none
PRODUCTS = {"AR": ("A", "R"), "ARW": ("A", "R", "W")}
# a DATA stage of single-coded variables from columns, their products and multi-coded variables from
# columns alone (its definitions go in one step; a record whose column is not a digit takes them one by
# one from there), and its tables
DEFINES_PRODUCTS = {"AR": ("A", "R"), "RA": ("R", "A"), "ARA": ("AR", "A")}
DEFINES_MULTI = ("B", "C", "E")
DEFINES_TABLES = [("D1", "A", "R", None), ("D2", "AR", "A", None), ("D3", "RA", "R", None),
                  ("D4", "ARA", "A", None), ("D5", "A", "B", None), ("D6", "R", "C", None),
                  ("D7", "E", "A", None)]
# the same without the products: every definition from the digits of one column each
DIGITS_TABLES = [("G1", "A", "B", None), ("G2", "R", "C", None), ("G3", "E", "R", None), ("G4", "B", "E", None)]
# the same over more records, every table's rows single-coded
COUNTED_RECORDS = 30000
COUNTED_TABLES = [("N1", "A", "B", None), ("N2", "R", "C", None), ("N3", "A", "E", None), ("N4", "R", "E", None)]
# the same from whole-number CSV fields, their values also 0 and above 9
FIELDS_DEFINED = ("A", "B", "C", "E", "G", "H")
FIELDS_TABLES = [("H1", "A", "B", None), ("H2", "A", "C", None), ("H3", "E", "A", None), ("H4", "B", "E", None),
                 ("H5", "G", "H", None)]
FIELD_VALUES = list(CHARS) + ["0", "10", "12"]
# (table, rows, columns, weight): the weight's name in WEIGHTS, None unweighted. LATER_TABLES are
# tabulated in a second stage, weighted by the cells of K (weighted: double cells, some negative or
# zero) and of KC (counts: float cells).
TABLES = [("T1", "A", "B", None), ("T2", "R", "C", None), ("T3", "W", "E", None), ("T4", "A", "E", None),
          ("T5", "R", "B", None), ("K", "A", "R", "V"), ("KC", "A", "R", None), ("T6", "A", "E", "V"),
          ("T8", "W", "B", "A"), ("T10", "AR", "W", None), ("T11", "ARW", "E", None)]
LATER_TABLES = [("T7", "R", "C", "RW"), ("T9", "A", "E", "RC")]
# weight: its definition; $AR = $A .BY. $R has code (A - 1) * 7 + R, 0 when either has none
WEIGHTS = {"V": "DEFINE W $V = $A - 3,", "RW": "DEFINE W $RW = $AR(#K),", "RC": "DEFINE W $RC = $AR(#KC),"}


def codes(name, fields, products=PRODUCTS):
    if name in products:
        code = first(products[name][0], fields, products)
        for operand in products[name][1:]:
            k = first(operand, fields, products)
            code = (code - 1) * size(operand, products) + k if code and k else 0
        return [code] if code else []
    kind, tests = VARIABLES[name]
    got = [k + 1 for k, (c, v) in enumerate(tests) if fields[c - 1] == str(v)]
    return got[:1] if kind == "S" else sorted(set(got))


def size(name, products):
    """The number of codes of a variable."""
    if name in products:
        n = 1
        for operand in products[name]:
            n *= size(operand, products)
        return n
    return len(VARIABLES[name][1])


def first(name, fields, products=PRODUCTS):
    return (codes(name, fields, products) or [0])[0]


def weight(name, fields, out):
    """The record's weight; None when it has none."""
    a, r = first("A", fields), first("R", fields)
    if name is None:
        return 1
    if name in ("V", "A"):
        return a - 3 if name == "V" else a
    # the cell of the earlier table at A's row and R's column
    return out["K" if name == "RW" else "KC"].get((str(a), str(r)), 0) if a and r else None


def expected(records, tables=TABLES + LATER_TABLES, products=PRODUCTS):
    """{table: {(row, column): count or sum of weights}}, "Total" standing for the totals."""
    out = {}
    for table, row, col, by in tables:
        cells = {}
        for fields in records:
            w = weight(by, fields, out)
            if not w:
                continue
            rows = ["Total"] + codes(row, fields, products)
            cols = ["Total"] + codes(col, fields, products)
            for r in rows:
                for c in cols:
                    cells[(str(r), str(c))] = cells.get((str(r), str(c)), 0) + w
        out[table] = {k: v for k, v in cells.items() if v}
    return out


def printed(path):
    """{table: {(row, column): count}} from the printed tables, a table's continuations merged."""
    out = {}
    for t, rows in check_tables.parse_tables(path).items():
        out.setdefault(t.replace(" (continuation)", ""), {}).update(
            {(r, c): int(v) for r, row in rows.items() for c, v in row.items() if v})
    return out


def defines_script(products, tables, data="codes.asc"):
    lines = ["START CONTROL,", "C(A)=%s," % data, "FINISH CONTROL,", "START DATA,", "RECORD LENGTH 80,",
             "SERIAL NUMBER IN COLUMNS 1-5,"]
    lines += ["DEFINE S $%s = %s," % (name, FIXED_DEFINE[name]) for name in ("A", "R")]
    lines += ["DEFINE S $%s = %s," % (name, " .BY. ".join("$" + o for o in operands))
              for name, operands in products.items()]
    lines += ["DEFINE M $%s = %s," % (name, ", ".join("$%d/%d" % (10 + c, v) for c, v in VARIABLES[name][1]))
              for name in DEFINES_MULTI]
    lines += ["FINISH DATA,", "START TABLES,"]
    lines += ["TABULATE #%s = $%s * $%s," % (table, row, col) for table, row, col, _ in tables]
    lines.append("FINISH TABLES,")
    return "\r\n".join(lines) + "\r\n"


def fields_script():
    lines = ["START CONTROL,", "CSVDATA,", "C(A)=fields.csv,", "FINISH CONTROL,", "START DATA,", "SERIAL NUMBER,"]
    for c in range(1, 7):
        lines += ["DEFINE I $F%d," % c, "DEFINE I $F%d = $*," % c]
    lines += ["DEFINE %s $%s = %s," % (VARIABLES[name][0], name, ", ".join("$F%d/%d" % t for t in VARIABLES[name][1]))
              for name in FIELDS_DEFINED]
    lines += ["FINISH DATA,", "START TABLES,"]
    lines += ["TABULATE #%s = $%s * $%s," % (table, row, col) for table, row, col, _ in FIELDS_TABLES]
    lines.append("FINISH TABLES,")
    return "\r\n".join(lines) + "\r\n"


def script(csv):
    lines = ["START CONTROL,"] + (["CSVDATA,", "C(A)=codes.csv,"] if csv else ["C(A)=codes.asc,"])
    lines += ["FINISH CONTROL,", "START DATA,"]
    if csv:
        lines.append("SERIAL NUMBER,")
        for c in range(1, 7):
            lines += ["DEFINE I $F%d," % c, "DEFINE I $F%d = $*," % c]
    else:
        lines += ["RECORD LENGTH 80,", "SERIAL NUMBER IN COLUMNS 1-5,"]
    for name, (kind, tests) in VARIABLES.items():
        if name in FIXED_DEFINE and not csv:
            text = FIXED_DEFINE[name]
        else:
            text = ", ".join(("$F%d/%d" if csv else "$%d/%d") % (c if csv else 10 + c, v) for c, v in tests)
        lines.append("DEFINE %s $%s = %s," % (kind, name, text))
    lines += ["DEFINE S $%s = %s," % (name, " .BY. ".join("$" + o for o in operands))
              for name, operands in PRODUCTS.items()]
    lines += [WEIGHTS["V"], "FINISH DATA,"]
    for tables in (TABLES, LATER_TABLES):
        # the weights from cells first: their block reads the cells one record after another
        lines.append("START TABLES,")
        lines += [WEIGHTS[by] for _, _, _, by in tables if by in ("RW", "RC")]
        lines += ["TABULATE #%s = $%s * $%s%s," % (table, row, col, " + $" + by if by else "")
                  for table, row, col, by in tables]
        lines.append("FINISH TABLES,")
    return "\r\n".join(lines) + "\r\n"


def main():
    build = os.path.abspath(sys.argv[1])
    rnd = random.Random(5711)
    records = [[rnd.choice(CHARS) for _ in range(6)] for _ in range(RECORDS)]
    valued = [[rnd.choice(FIELD_VALUES) for _ in range(6)] for _ in range(RECORDS)]
    many = [[rnd.choice(CHARS) for _ in range(6)] for _ in range(COUNTED_RECORDS)]
    bad = 0
    with tempfile.TemporaryDirectory() as work:
        for file, lines in (("codes.asc", records), ("counted.asc", many)):
            with open(os.path.join(work, file), "w", newline="") as f:
                for i, fields in enumerate(lines):
                    f.write("%05d     %s\r\n" % (i + 1, "".join(fields)))
        with open(os.path.join(work, "codes.csv"), "w", newline="") as f:
            f.write("SERIAL,F1,F2,F3,F4,F5,F6\r\n")
            for i, fields in enumerate(records):
                f.write("%d,%s\r\n" % (i + 1, ",".join(c.strip() for c in fields)))
        with open(os.path.join(work, "fields.csv"), "w", newline="") as f:
            f.write("SERIAL,F1,F2,F3,F4,F5,F6\r\n")
            for i, fields in enumerate(valued):
                f.write("%d,%s\r\n" % (i + 1, ",".join(c.strip() for c in fields)))
        for name, csv in (("fixed", False), ("csv", True), ("defines", False), ("digits", False),
                          ("fields", True), ("counted", False)):
            runs = {"defines": (DEFINES_PRODUCTS, DEFINES_TABLES), "digits": ({}, DIGITS_TABLES),
                    "counted": ({}, COUNTED_TABLES, "counted.asc")}
            if name == "fields":
                want = expected(valued, FIELDS_TABLES, {})
            elif name == "counted":
                want = expected(many, COUNTED_TABLES, {})
            else:
                want = expected(records, runs[name][1], runs[name][0]) if name in runs else expected(records)
            with open(os.path.join(work, name + ".stp"), "w", newline="") as f:
                if name == "fields":
                    f.write(fields_script())
                else:
                    f.write(defines_script(*runs[name]) if name in runs else script(csv))
            subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"),
                            name + ".stp"], cwd=work, capture_output=True, timeout=240)
            path = os.path.join(work, name + " Tables.txt")
            if not os.path.exists(path):
                print("%s: no tables" % name)
                return 1
            got = printed(path)
            for table, cells in want.items():
                keys = set(cells) | set(got.get(table, {}))
                wrong = sorted(k for k in keys if cells.get(k, 0) != got.get(table, {}).get(k, 0))
                for k in wrong[:5]:
                    print("%s %s cell %s: %s, counted %s" % (name, table, k, got.get(table, {}).get(k), cells.get(k)))
                bad += len(wrong)
            print("%s: %d tables, %d cells checked" % (name, len(want), sum(len(c) for c in want.values())))
    print("%d cells differ" % bad)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
