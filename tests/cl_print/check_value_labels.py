#!/usr/bin/env python3
"""Tables of values from a compiled script run through clrun.exe: the rows of a table of real, 64-bit
whole and text values are labelled by the values themselves in " Tables.txt", " Tables.csv" and
" Tables.xml" (a real with DPW decimals, or 5 in the XML file; a whole value without decimals; a text
without its padding, cut at the label width in the text tables), each row counting the records of its
value, the rows in the order of their values (largest first; texts without regard to case). Without DIS
only the total row shows."""
import csv
import os
import re
import shutil
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "cl_print"))
sys.path.insert(0, os.path.join(ROOT, "tests", "cl_execute"))
from check_tables_files import run  # noqa: E402

# Records: (Q1, a real, a whole number, a 64-bit whole number, a text), in the order the values are met.
RECORDS = [(1, "12.5", 30, "42", "Smith"), (2, "3.25", 45, "12345678901234", "Lee"),
           (1, "12.5", 30, "42", "Smith"), (2, "-7", 30, "-5", "O'Neil & Co"),
           (2, "3.25", 61, "42", "Lee"), (1, "0.1", 45, "12345678901234", "Smith")]
DEFINE = """RECORD LENGTH 80,
FORMAT=ADF,
SERIAL NUMBER IN COLUMNS 1-5,
DEFINE S $Q1 = $10/1-2,
DEFINE W $V = $20-27,
DEFINE I $AGE = $14-15,
DEFINE J $BIG = $30-44,
DEFINE C $NAME = $50-61,"""
TABLES = """START TABLES,
FORMAT=DIS/DPW 2,
TABULATE #R1 = $V(10) * $Q1,
TABULATE #R2 = $AGE(10) * $Q1,
TABULATE #R3 = $BIG(10) * $Q1,
TABULATE #R4 (F=RLW 8) = $NAME(10) * $Q1,
FORMAT=NDIS,
TABULATE #R5 = $V(10) * $Q1,
FINISH TABLES,"""


def expected():
    """{table: [(CSV label, XML label, text label, [total, Q1 = 1, Q1 = 2])]}, largest value first."""
    out = {}
    for table, field in (("R1", 1), ("R2", 2), ("R3", 3), ("R4", 4)):
        rows = {}
        for rec in RECORDS:
            row = rows.setdefault(rec[field], [0, 0, 0])
            row[0] += 1
            row[rec[0]] += 1
        out[table] = []
        key = (lambda v: v.upper()) if table == "R4" else (lambda v: float(v))
        for value, counts in sorted(rows.items(), key=lambda kv: key(kv[0]), reverse=True):
            if table == "R1":
                labels = ("%20.2f" % float(value), "%20.5f" % float(value), "%.2f" % float(value))
            elif table in ("R2", "R3"):
                labels = ("%15d" % int(value), "%10d" % int(value), "%d" % int(value))
            else:  # the text tables cut a text at the row label width
                labels = (value, value, value[:8].rstrip())
            out[table].append(labels + (counts,))
    return out


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="cl_value_labels_")
    faults = []
    try:
        with open(os.path.join(work, "vals.asc"), "w", newline="") as f:
            for serial, (q1, real, age, big, name) in enumerate(RECORDS, 1):
                line = "%05d    %d   %2d    %8s  %15s     %-12s" % (serial, q1, age, real, big, name)
                f.write(line.ljust(79) + "\r\n")
        r = run(build, work, "vals", "CSV2,\nXTABML,\nC(A)=vals.asc,", DEFINE, TABLES)
        txt = os.path.join(work, "vals Tables.txt")
        if r.returncode != 0 or not os.path.exists(txt):
            print(r.stdout[-3000:])
            return 1
        text = open(txt, encoding="utf-8-sig").read()
        print(text)
        want = expected()
        # Tables.txt: the lines of each table from its heading on.
        tables, name = {}, None
        for line in text.splitlines():
            m = re.match(r"^Table (\w+)", line)
            if m:
                name = m.group(1)
                tables[name] = []
            elif name:
                tables[name].append(line)
        for table, rows in want.items():
            lines = tables.get(table, [])
            for _, _, label, counts in rows:
                row = ["%s %s" % (label, " ".join(str(c) if c else "-" for c in counts))]
                found = [x for x in lines if x.split() and " ".join(x.split()) == row[0]]
                if not found:
                    faults.append("%s Tables.txt: no row %r" % (table, row[0]))
        shown = [x.split()[0] for x in tables.get("R5", []) if x.split() and re.match(r"^-?\d", x.split()[0])]
        if shown:
            faults.append("R5 without DIS shows value rows %r" % shown)
        # Tables.csv: the "RW" records of each table, label and counts exactly.
        csv_rows, totals, name = {}, {}, None
        with open(os.path.join(work, "vals Tables.csv"), encoding="utf-8-sig", newline="") as f:
            for rec in csv.reader(f):
                if rec[0] == "TB":
                    name = rec[1]
                    csv_rows[name] = []
                elif rec[0] == "RW" and name:
                    csv_rows[name].append((rec[1], [int(float(v)) for v in rec[2:]]))
                elif rec[0] == "RT" and name:
                    totals[name] = [int(float(v)) for v in rec[2:]]
        for table, rows in want.items():
            w = [(c, counts) for c, _, _, counts in rows]
            if csv_rows.get(table) != w:
                faults.append("%s Tables.csv rows %r, want %r" % (table, csv_rows.get(table), w))
        # Each record counts once in the total row.
        everyone = [len(RECORDS)] + [sum(1 for r in RECORDS if r[0] == q) for q in (1, 2)]
        for table in ("R1", "R2", "R3", "R4", "R5"):
            if totals.get(table) != everyone:
                faults.append("%s total row %r, want %r" % (table, totals.get(table), everyone))
        if csv_rows.get("R5"):
            faults.append("R5 without DIS has CSV rows %r" % csv_rows["R5"])
        # Tables.xml: the data elements of the row edge, and the counts of their rows.
        root = ET.parse(os.path.join(work, "vals Tables.xml")).getroot()
        for tb in root.iter("table"):
            name = tb.findtext("t").strip().lstrip("#")
            if name not in want:
                continue
            edge = tb.find("edge")
            labels = [(e.tag, e.findtext("t")) for e in edge.iter() if e.tag in ("element", "summary")]
            data = tb.find("data").findall("r")
            got = [(t, [int(float(v.text)) for v in row.find("c").findall("v")])
                   for (tag, t), row in zip(labels, data) if tag == "element"]
            w = [(x, counts) for _, x, _, counts in want[name]]
            if got != w:
                faults.append("%s Tables.xml rows %r, want %r" % (name, got, w))
        for table, rows in want.items():
            print("%s: %s" % (table, ", ".join("%r %r" % (c.strip(), counts) for c, _, _, counts in rows)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in faults:
        print("FAULT:", f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
