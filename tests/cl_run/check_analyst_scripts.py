#!/usr/bin/env python3
"""Survey scripts as an analyst writes them, run by the console host (clrun.exe) on data files of their
own: every figure of " Tables.csv" and " Tables.xml" against a count of the same data made here, in
python, without the engine. The respondents are written both as a CSV file with a header and as
fixed-column records; the scripts that read both must give the same files.

   check_analyst_scripts.py <build folder> [script name...]"""
import csv
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from fractions import Fraction

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "cl_execute"))
import check_rim  # noqa: E402  (the rim weighting written independently in python)

N = 600
BRANDS = 5


# ---------------------------------------------------------------------------------------------------
# The respondents and their two files.

def respondents():
    rng = random.Random(51)
    out = []
    for i in range(1, N + 1):
        r = {"serial": i, "q1": rng.choice([1, 2]), "region": rng.choice([1, 1, 2, 3, 3, 3, 4])}
        r["brands"] = sorted(rng.sample(range(1, BRANDS + 1), rng.choice([0, 1, 1, 2, 2, 3, 5])))
        # CSV code lists as people type them: repeats, a code beyond the list, unknown ("U...").
        codes = [str(c) for c in r["brands"]]
        roll = rng.random()
        if codes and roll < 0.1:
            codes.append(codes[0])
        elif codes and roll < 0.2:
            codes.append("7")
        rng.shuffle(codes)
        r["brandtext"] = ";".join(codes) if codes or rng.random() < 0.8 else "U9"
        roll = rng.random()
        r["agetext"] = "" if roll < 0.04 else "x" + str(rng.randint(1, 9)) if roll < 0.07 else str(rng.randint(16, 80))
        r["age"] = int(r["agetext"]) if r["agetext"].isdigit() else None
        r["score"] = rng.randint(0, 10)
        r["wt"] = Fraction(rng.randint(50, 200), 100)
        out.append(r)
    return out


def write_data(work, recs):
    with open(os.path.join(work, "resp.csv"), "w", newline="") as f:
        f.write("SERIAL,Q1,REGION,AGE,BRANDS,SCORE,WT\r\n")
        for r in recs:
            f.write("%d,%d,%d,%s,%s,%d,%.2f\r\n" % (r["serial"], r["q1"], r["region"], r["agetext"], r["brandtext"],
                                                    r["score"], float(r["wt"])))
    # Columns: 1-5 serial, 10 Q1, 11 REGION, 12-13 AGE, 20-24 one column a brand (its code),
    # 30-31 SCORE, 40-43 WT.
    with open(os.path.join(work, "resp.asc"), "w", newline="") as f:
        for r in recs:
            line = [" "] * 44
            line[0:5] = "%05d" % r["serial"]
            line[9] = str(r["q1"])
            line[10] = str(r["region"])
            line[11:13] = r["agetext"].rjust(2)[:2]
            for c in r["brands"]:
                line[18 + c] = str(c)
            line[29:31] = "%2d" % r["score"]
            line[40:44] = "%4.2f" % float(r["wt"])
            f.write("".join(line) + "\r\n")


DEFINE_CSV = """SERIAL NUMBER,
DEFINE S $Q1(2),
DEFINE S $Q1 = $*/1-2,
DEFINE S $REGION(4),
DEFINE S $REGION = $*/1-4,
DEFINE I $AGE,
DEFINE I $AGE = $*,
DEFINE M $BRANDS(5),
DEFINE M $BRANDS = $*/1-5,
DEFINE I $SCORE,
DEFINE I $SCORE = $*,
DEFINE W $WT,
DEFINE W $WT = $*,"""

DEFINE_FIXED = """RECORD LENGTH 44,
SERIAL NUMBER IN COLUMNS 1-5,
FORMAT=ADF,
DEFINE S $Q1 = $10/1-2,
DEFINE S $REGION = $11/1-4,
DEFINE I $AGE = $12-13,
DEFINE M $BRANDS = $20/1, $21/2, $22/3, $23/4, $24/5,
DEFINE I $SCORE = $30-31,
DEFINE W $WT = $41-44,"""


# ---------------------------------------------------------------------------------------------------
# Running a script and reading its tables files.

def run(build, work, name, control, body, env=None):
    text = "START CONTROL,\n" + control + "CSV2,\nXTABML,\nFINISH CONTROL,\n" + body
    with open(os.path.join(work, name + ".stp"), "w", newline="") as f:
        f.write(text.replace("\n", "\r\n") + "\r\n")
    return subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"), name + ".stp"],
                          cwd=work, capture_output=True, text=True, timeout=300, env=env)


def number(v):
    v = v.strip()
    if v in ("", "-", "*"):
        return 0.0
    if v.endswith("%"):
        return float(v[:-1])
    return float(v)


def csv_tables(path):
    """{table: [row]} in the file's order; a row is {"label", "prc" counts, "rtv" column %, "rth" row %,
    "sta" statistics}."""
    tables, name = {}, None
    kinds = {"PV": "rtv", "PH": "rth"}
    with open(path, encoding="utf-8-sig", newline="") as f:
        for rec in csv.reader(f):
            if rec[0] == "TB":
                name = rec[1]
                tables[name] = []
            elif rec[0] in ("RT", "RW", "RU") and name:
                tables[name].append({"label": rec[1].strip(), "prc": [number(v) for v in rec[2:]]})
            elif rec[0] == "RS" and name:
                tables[name].append({"label": rec[1].strip(), "sta": [number(v) for v in rec[2:]]})
            elif rec[0] in kinds and name and tables[name]:
                tables[name][-1][kinds[rec[0]]] = [number(v) for v in rec[2:]]
    return tables


def xml_tables(path):
    """The same rows from the XML file: its cells in the order of the table's statistic types."""
    root = ET.parse(path).getroot()
    ns = root.tag[1:].split("}")[0] if root.tag.startswith("{") else ""
    q = (lambda t: "{%s}%s" % (ns, t)) if ns else (lambda t: t)
    out = {}
    for table in root.findall(q("table")):
        name = table.findtext(q("t"))
        labels = [e.findtext(q("t")).strip() for e in table.find(q("edge")).iter()
                  if e.tag in (q("element"), q("summary"))]
        types = [st.get("type") for st in table.findall(q("statistic"))]
        rows = []
        for label, r in zip(labels, table.find(q("data")).findall(q("r"))):
            row = {"label": label}
            for kind, c in zip(types, r.findall(q("c"))):
                values = c.findall(q("v"))
                if values:
                    row[kind] = [number(v.text or "") for v in values]
            rows.append(row)
        out[name] = rows
    return out


class Check:
    def __init__(self):
        self.faults = []
        self.cells = 0

    def fault(self, text):
        self.faults.append(text)
        print("FAULT " + text)

    def expect(self, cond, text):
        if not cond:
            self.fault(text)
        return cond

    def tables(self, work, name, want, tol=1e-9, pct=None):
        """want: {table: [(label, counts) or (label, None, statistics)]}, the total row first; every
        cell of both files against it. pct: {table: "col", "row" or "both"}: the percentages of the
        counts down the columns (of the total row) or across the rows (of the total column) too."""
        cells = 0
        for kind, path, reader in (("CSV", name + " Tables.csv", csv_tables), ("XML", name + " Tables.xml", xml_tables)):
            full = os.path.join(work, path)
            if not self.expect(os.path.exists(full), "%s: no %s" % (name, path)):
                continue
            if kind == "XML":
                lint = subprocess.run(["xmllint", "--noout", full], capture_output=True, text=True)
                self.expect(lint.returncode == 0, "%s: xmllint %s" % (name, lint.stderr))
            got = reader(full)
            for table, rows in want.items():
                have = got.get(table)
                where = "%s %s %s" % (name, kind, table)
                if not self.expect(have is not None, "%s: table missing" % where):
                    continue
                if not self.expect(len(have) == len(rows), "%s: %d rows, want %d\n%r" % (where, len(have), len(rows),
                                                                                         have)):
                    continue
                total = rows[0][1]
                way = (pct or {}).get(table, "")
                for want_row, h in zip(rows, have):
                    label, counts = want_row[0], want_row[1]
                    self.expect(label == h["label"], "%s: row label %r, want %r" % (where, h["label"], label))
                    expected = {}
                    if counts is not None:
                        expected["prc"] = [float(v) for v in counts]
                        if way in ("col", "both") and want_row is not rows[0]:
                            expected["rtv"] = [100.0 * float(c) / float(t) if t else 0.0 for c, t in zip(counts, total)]
                        if way in ("row", "both"):
                            expected["rth"] = [100.0 * float(c) / float(counts[0]) if counts[0] else 0.0
                                               for c in counts]
                    else:
                        expected["sta"] = [float(v) for v in want_row[2]]
                    for k, values in expected.items():
                        g = h.get(k)
                        if not self.expect(g is not None and len(g) == len(values), "%s row %s %s: %r, want %r" % (
                                where, label, k, g, values)):
                            continue
                        for col, (a, b) in enumerate(zip(g, values)):
                            cells += 1
                            t = tol if k in ("prc", "sta") else 1e-9
                            self.expect(abs(a - b) <= t * max(1.0, abs(b)), "%s row %s %s col %d: %r, want %r" % (
                                where, label, k, col, a, b))
        self.cells += cells
        return cells


def crosstab(recs, rows, cols, weight=None, keep=None):
    """[(label, [total, col 1..n])] with the total row first: rows(r) and cols(r) give the record's
    codes (1-based); rows.n and cols.n the numbers of codes. Every record counts in the total row and
    column (the base), whether it has codes or not."""
    nr, nc = rows.n, cols.n
    cells = [[Fraction(0)] * (nc + 1) for _ in range(nr + 1)]
    for r in recs:
        if keep is not None and not keep(r):
            continue
        w = weight(r) if weight else 1
        rc, cc = rows(r), cols(r)
        for i in [0] + rc:
            for j in [0] + cc:
                cells[i][j] += w
    return [("Total", cells[0])] + [("%5d" % i, cells[i]) for i in range(1, nr + 1)]


def axis(n, f):
    f.n = n
    return f


Q1 = axis(2, lambda r: [r["q1"]])
REGION = axis(4, lambda r: [r["region"]])
BRAND = axis(BRANDS, lambda r: list(r["brands"]))


def labels(rows):
    return [(label.strip() if label != "Total" else "Total", cells) for label, cells in rows]


# ---------------------------------------------------------------------------------------------------
# The scripts.

def mcodes(build, work, recs, c):
    """A multi-coded answer from the CSV (code lists "3;1", repeats, a code beyond the list, "U9") and
    from fixed columns, crossed by a single-coded one; both files the same from either source."""
    body = "START DATA,\n%s\nFINISH DATA,\nSTART TABLES,\nTABULATE #T1 = $BRANDS * $Q1,\nTABULATE #T2 = $Q1 * $BRANDS,\n" \
           "FINISH TABLES,"
    want = {"T1": labels(crosstab(recs, BRAND, Q1)), "T2": labels(crosstab(recs, Q1, BRAND))}
    outs = {}
    for name, control, define in (("mcsv", "CSVDATA,\nC(A)=resp.csv,\n", DEFINE_CSV),
                                  ("mfix", "C(A)=resp.asc,\n", DEFINE_FIXED)):
        r = run(build, work, name, control, body % define)
        c.expect(r.returncode == 0, "%s: result %d\n%s" % (name, r.returncode, r.stdout[-3000:]))
        n = c.tables(work, name, want, pct={"T1": "col", "T2": "col"})
        print("%s: result %d; %d cells of Tables.csv and Tables.xml equal the count here" % (name, r.returncode, n))
        outs[name] = [open(os.path.join(work, name + " Tables." + e), "rb").read() for e in ("csv", "xml")]
    same_csv = outs["mcsv"][0] == outs["mfix"][0]
    strip = lambda b: re.sub(rb"<(date|time)>[^<]*</\1>", b"", b)
    same_xml = strip(outs["mcsv"][1]) == strip(outs["mfix"][1])
    print("mcsv and mfix: Tables.csv %s, Tables.xml %s (date and time aside)" % (
        "identical" if same_csv else "DIFFER", "identical" if same_xml else "DIFFER"))
    c.expect(same_csv and same_xml, "CSV and fixed-column runs differ")


RIM_REGION = [150.0, 120.0, 180.0, 150.0]
RIM_Q1 = [290.0, 310.0]


def rim(build, work, recs, c):
    """Rim weighting of REGION x Q1 to stated targets; the weights used as each record's weight."""
    tables = """START TABLES,
TABULATE #ACT = $REGION * $Q1,
FINISH TABLES,
START MANIP,
MANIPTABLE #RA = (600, %s),
MANIPTABLE #RB = (600, %s),
MANIPTABLE #W = %%RIM(#ACT, #RA, #RB),
FINISH MANIP,
START TABLES,
DEFINE W $RW = $RC(#W),
TABULATE #R1(F=DPT 2) = $REGION * $Q1 + $RW,
TABULATE #R2(F=DPT 2) = $BRANDS * $Q1 + $RW,
FINISH TABLES,""" % (", ".join("%g" % v for v in RIM_REGION), ", ".join("%g" % v for v in RIM_Q1))
    actual = [0.0] * 8
    for r in recs:
        actual[(r["region"] - 1) * 2 + r["q1"] - 1] += 1
    weights, iterations, ess, errors = check_rim.rim([4, 2], actual, [600.0, 600.0], [RIM_REGION, RIM_Q1], 0.0)
    weight = lambda r: weights[(r["region"] - 1) * 2 + r["q1"] - 1]
    for name, control, define in (("rimcsv", "CSVDATA,\nC(A)=resp.csv,\n", DEFINE_CSV),
                                  ("rimfix", "C(A)=resp.asc,\n", DEFINE_FIXED)):
        body = "START DATA,\n%s\nDEFINE S $RC = $REGION .BY. $Q1,\nFINISH DATA,\n%s" % (define, tables)
        r = run(build, work, name, control, body)
        c.expect(r.returncode == 0, "%s: result %d\n%s" % (name, r.returncode, r.stdout[-3000:]))
        actuals = check_rim.listed(r.stdout, "Rim weighting table of actuals total ")
        used = check_rim.listed(r.stdout, "Rim weighting iterations used")
        c.expect(actuals is not None and float(actuals) == N, "%s: actuals total %r, records %d" % (name, actuals, N))
        c.expect(used == str(iterations), "%s: iterations %s, python %d" % (name, used, iterations))
        want = {"R1": labels(crosstab(recs, REGION, Q1, weight)), "R2": labels(crosstab(recs, BRAND, Q1, weight))}
        n = c.tables(work, name, want, tol=1e-6)
        # Every weighted margin meets its target to the printed precision (two decimals).
        got = csv_tables(os.path.join(work, name + " Tables.csv")).get("R1", [])
        margins = [(row["prc"][0], t) for row, t in zip(got[1:], RIM_REGION)] + \
                  [(v, t) for v, t in zip(got[0]["prc"][1:] if got else [], RIM_Q1)]
        met = len(margins) == 6 and all("%.2f" % g == "%.2f" % t for g, t in margins)
        c.expect(met, "%s: margins %r" % (name, margins))
        print("%s: log's table of actuals total %s for %d records; iterations %s; margins %s printed as the "
              "targets %s; %d cells equal the python rim weights" % (
                  name, actuals, N, used, ", ".join("%.2f" % g for g, _ in margins),
                  ", ".join("%.2f" % t for _, t in margins), n))


def filter_at_finish(build, work, recs, c):
    """A FILTER still on at FINISH DATA: warning 450, the filter closed there, and the DATA stage's
    table counts only the filtered records."""
    body = "START DATA,\n%s\nV $REGION='North;East;South;West',\nFILTER $REGION/3,\n" \
           "TABULATE #F1 = $BRANDS * $Q1,\nFINISH DATA,\nSTART TABLES,\nTABULATE #F2 = $REGION * $Q1,\nFINISH TABLES,"
    r = run(build, work, "filter", "CSVDATA,\nC(A)=resp.csv,\n", body % DEFINE_CSV)
    listing = open(os.path.join(work, "filter Listing.txt"), encoding="utf-8-sig", errors="replace").read()
    warned = ">>W 450 Filter still operative at end of stage" in listing
    c.expect(r.returncode == 0 and warned and "325" not in listing, "filter: result %d, warning %s\n%s" % (
        r.returncode, warned, r.stdout[-3000:]))
    want = {"F1": labels(crosstab(recs, BRAND, Q1, keep=lambda x: x["region"] == 3))}
    f2 = crosstab(recs, REGION, Q1)
    want["F2"] = [("Total", f2[0][1])] + [(t, row[1]) for t, row in zip(["North", "East", "South", "West"], f2[1:])]
    n = c.tables(work, "filter", want)
    print("filter: result %d; listing: %s; %d cells equal the count here" % (
        r.returncode, "W 450 Filter still operative at end of stage" if warned else "no warning", n))


def million(build, work, c):
    """1,000,000 weighted records: the weighted totals equal the exact sums to their last shown digit.
    The weight's columns 12-16 end in the blank past the line's 15 characters: ATF takes it."""
    weights = [["0.40", "0.35", "1.15", "0.70"], ["0.25", "1.30", "0.45", "2.05"]]
    sums = [Fraction(0)] * 4
    counts = [0] * 4
    lines = []
    for i in range(1, 1000001):
        q = i % 4
        w = weights[0 if i % 3 else 1][q]
        sums[q] += Fraction(w)
        counts[q] += 1
        lines.append("%07d  %d %s\r\n" % (i, q + 1, w))
    with open(os.path.join(work, "million.asc"), "w", newline="") as f:
        f.write("".join(lines))
    del lines
    body = """START DATA,
RECORD LENGTH 16,
SERIAL NUMBER IN COLUMNS 1-7,
FORMAT=ADF/ATF,
DEFINE S $Q = $10/1-4,
DEFINE W $WT = $12-16,
FINISH DATA,
START TABLES,
TABULATE #M1(F=DPT 2) = $Q * $Q + $WT,
TABULATE #M2 = $Q * $Q,
FINISH TABLES,"""
    r = run(build, work, "million", "C(A)=million.asc,\n", body)
    c.expect(r.returncode == 0, "million: result %d\n%s" % (r.returncode, r.stdout[-3000:]))
    eye = lambda v: [sum(v)] + v
    want = {"M1": [("Total", eye(sums))] + [("%d" % (k + 1), eye([sums[k] if j == k else 0 for j in range(4)]))
                                           for k in range(4)],
            "M2": [("Total", eye(counts))] + [("%d" % (k + 1), eye([counts[k] if j == k else 0 for j in range(4)]))
                                             for k in range(4)]}
    n = c.tables(work, "million", {"M2": want["M2"]})
    got = csv_tables(os.path.join(work, "million Tables.csv")).get("M1", [])
    shown = [("%.2f" % v) for v in (got[0]["prc"] if got else [])]
    exact = [("%.2f" % float(v)) for v in want["M1"][0][1]]
    c.expect(shown == exact, "million: weighted totals %r, exact %r" % (shown, exact))
    n += c.tables(work, "million", {"M1": want["M1"]}, tol=1e-9)
    print("million: weighted totals %s; exact sums %s; %d cells equal" % (" ".join(shown), " ".join(exact), n))


def dbopen(build, work, recs, c):
    """*DBOPEN between FINISH CONTROL and START DATA: compiled once, the data read, the table named
    from the worksheet's line count."""
    odbc = os.path.join(build, "odbc")
    if not os.path.exists(os.path.join(odbc, "survey.xls")):
        print("dbopen: no test ODBC driver in this build; not run")
        return
    shutil.copy(os.path.join(odbc, "survey.xls"), os.path.join(work, "survey.xls"))
    env = dict(os.environ, ODBCSYSINI=odbc)
    body = "[*DBOPEN f=survey]\nSTART DATA,\n%s\nFINISH DATA,\nSTART TABLES,\n[*DBLINES n=f;Sheet1]\n" \
           "TABULATE #D[n] = $REGION * $Q1,\n[*DBCLOSE f]\nFINISH TABLES," % DEFINE_CSV
    r = run(build, work, "dbopen", "CSVDATA,\nC(A)=resp.csv,\n", body, env=env)
    c.expect(r.returncode == 0 and "0303" not in r.stdout, "dbopen: result %d\n%s" % (r.returncode, r.stdout[-3000:]))
    n = c.tables(work, "dbopen", {"D3": labels(crosstab(recs, REGION, Q1))})
    print("dbopen: result %d; table D3 from the worksheet's 3 lines, %d cells equal" % (r.returncode, n))


def label_escapes(build, work, recs, c):
    """Labels with a literal '<' written "<<": printed as written, no print errors, and exported as
    the text with '<'."""
    body = "START DATA,\n%s\nV $Q1='Press <<JL> to go;Age << 30',\nLIST CSV(H,Q) $Q1.&$Q1.$REGION,\nFINISH DATA,\n" \
           "START TABLES,\nTABULATE #L1 = $Q1 * $REGION,\nFINISH TABLES," % DEFINE_CSV
    r = run(build, work, "escapes", "CSVDATA,\nC(A)=resp.csv,\nCEPX,\nEXPORT=SPSS;TSXE,\n", body)
    printing = r.stdout.split("print phase startup")[-1].split("print phase completed")[0]
    c.expect(r.returncode == 0 and "Errors" not in printing and "CL run completed" in r.stdout,
             "escapes: result %d\n%s" % (r.returncode, r.stdout[-3000:]))
    rows = crosstab(recs, Q1, REGION)
    n = c.tables(work, "escapes", {"L1": [("Total", rows[0][1]), ("Press <JL> to go", rows[1][1]),
                                          ("Age < 30", rows[2][1])]})
    sps = open(os.path.join(work, "escapes SPSS.sps"), encoding="utf-8", errors="replace").read()
    tsxe = open(os.path.join(work, "escapes TSXE.xml"), encoding="utf-8", errors="replace").read()
    c.expect('"Press <JL> to go"' in sps and '"Age < 30"' in sps, "escapes: SPSS labels\n" + sps[:2000])
    c.expect(">Press &lt;JL&gt; to go<" in tsxe and ">Age &lt; 30<" in tsxe, "escapes: TSXE labels\n" + tsxe[:3000])
    # The run-time list with each record's response text.
    with open(os.path.join(work, "escapes Report.csv"), encoding="utf-8-sig", newline="") as f:
        listed = list(csv.reader(f))
    texts = ["Press <JL> to go", "Age < 30"]
    want_list = [["$Q1"] + texts + ["$REGION"], ["$Q1", "$Q1", "$REGION"]] + \
        [[str(r["q1"]), texts[r["q1"] - 1], str(r["region"])] for r in recs]
    c.expect(listed == want_list, "escapes: Report.csv %r" % listed[:4])
    print("escapes: result %d, print phase without errors; %d cells; list %s; SPSS %s; TSXE %s" % (
        r.returncode, n, listed[:1], [l.strip() for l in sps.splitlines() if "Press" in l or "Age <" in l],
        [l.strip() for l in tsxe.splitlines() if "Press" in l or "Age &lt;" in l]))


def script_names(build, work, recs, c):
    """Everything made from a run of the console host carries the script's name."""
    body = "START DATA,\n%s\nFINISH DATA," % DEFINE_CSV
    r = run(build, work, "wave3", "CSVDATA,\nC(A)=resp.csv,\nCEX,\nEXPORT=SPSS;SAS;ZARPO,\n", body)
    read = lambda p: open(os.path.join(work, p), encoding="utf-8", errors="replace").read() \
        if os.path.exists(os.path.join(work, p)) else ""
    title = [l for l in read("wave3 SPSS.sps").splitlines() if l.startswith("TITLE")]
    data = [l for l in read("wave3 SAS.sas").splitlines() if l.startswith("DATA")]
    cq = [l.strip() for l in read("wave3 ZARPO.zdf").splitlines() if l.startswith("C Q")]
    c.expect(r.returncode == 0 and title == ["TITLE 'wave3'."] and data == ["DATA wave3;"] and cq == ["C Q [wave3]"],
             "names: result %d, %r %r %r\n%s" % (r.returncode, title, data, cq, r.stdout[-2000:]))
    print("names: SPSS %r, SAS %r, questionnaire text %r" % (title, data, cq))


def pp_first_name(build, work, recs, c):
    """A PP subroutine called with the run's first PP name as its argument."""
    body = "[*SET first=2]\n[*SBDEF tab=v]\nTABULATE #P[v] = $REGION * $Q1,\n[*SBEND tab]\n" \
           "START DATA,\n%s\nFINISH DATA,\nSTART TABLES,\n[*SBCALL tab=first]\nFINISH TABLES," % DEFINE_CSV
    r = run(build, work, "ppname", "CSVDATA,\nC(A)=resp.csv,\n", body)
    c.expect(r.returncode == 0 and "0302" not in r.stdout, "ppname: result %d\n%s" % (r.returncode, r.stdout[-3000:]))
    n = c.tables(work, "ppname", {"P2": labels(crosstab(recs, REGION, Q1))})
    print("ppname: result %d; table P2 from the first PP name; %d cells equal" % (r.returncode, n))


# ---------------------------------------------------------------------------------------------------
# Daily work: each script run on the CSV file and on the fixed-column file.

SOURCES = (("csv", "CSVDATA,\nC(A)=resp.csv,\n", DEFINE_CSV), ("fix", "C(A)=resp.asc,\n", DEFINE_FIXED))


def daily(build, work, c, name, extra, tables, want, pct=None, tol=1e-9, data_format=""):
    for suffix, control, define in SOURCES:
        script = name + suffix
        body = "START DATA,\n%s%s\n%s\nFINISH DATA,\n%s" % (data_format, define, extra, tables)
        r = run(build, work, script, control, body)
        c.expect(r.returncode == 0 and "CL run completed" in r.stdout,
                 "%s: result %d\n%s" % (script, r.returncode, r.stdout[-3000:]))
        n = c.tables(work, script, want, tol=tol, pct=pct)
        print("%s: result %d; %d cells of Tables.csv and Tables.xml equal the count here" % (script, r.returncode, n))


def banner(build, work, recs, c):
    """A banner of several variables (Q1 and REGION side by side) over a multi-coded answer, with
    column percentages."""
    ban = axis(6, lambda r: [r["q1"], 2 + r["region"]])
    daily(build, work, c, "banner", "DEFINE M $BAN = $Q1/1, $Q1/2, $REGION/1, $REGION/2, $REGION/3, $REGION/4,",
          "START TABLES,\nTABULATE #B1 = $BRANDS * $BAN,\nTABULATE #B2 = $REGION * $BAN,\nFINISH TABLES,",
          {"B1": labels(crosstab(recs, BRAND, ban)), "B2": labels(crosstab(recs, REGION, ban))},
          pct={"B1": "col", "B2": "col"})


def nets(build, work, recs, c):
    """Nets of a multi-coded answer (any of brands 1-2, any of 3-5, any) and age bands of a whole
    number with its blank and faulty fields in none."""
    net = axis(3, lambda r: [k + 1 for k, (a, b) in enumerate([(1, 2), (3, 5), (1, 5)])
                             if any(a <= x <= b for x in r["brands"])])
    band = axis(3, lambda r: [k + 1 for k, (a, b) in enumerate([(16, 34), (35, 54), (55, 80)])
                              if r["age"] is not None and a <= r["age"] <= b])
    daily(build, work, c, "nets", "DEFINE M $BNET = $BRANDS/1..2, $BRANDS/3..5, $BRANDS/1..5,\n"
          "DEFINE S $AGEG = $AGE/16..34, $AGE/35..54, $AGE/55..80,",
          "START TABLES,\nTABULATE #N1 = $BNET * $Q1,\nTABULATE #N2 = $AGEG * $REGION,\nFINISH TABLES,",
          {"N1": labels(crosstab(recs, net, Q1)), "N2": labels(crosstab(recs, band, REGION))},
          pct={"N1": "col", "N2": "col"})


def missing_fields(build, work, recs, c):
    """Blank and faulty whole-number fields: with the defaults a blank field is 0 and a faulty one
    missing; with IFB and IFF set they take those values."""
    def kinds(faulty):
        # 1 blank, 2 faulty (counted only when IFF gives it a value), 3 an age.
        return axis(3, lambda r: [1] if r["agetext"] == "" else ([2] if faulty else []) if r["age"] is None else [3])

    for name, fmt, codes, faulty in (("blanks", "", "0, $AGE/99", False),
                                       ("faulty", "FORMAT=IFB 98/IFF 99,\n", "98, $AGE/99", True)):
        daily(build, work, c, name, "DEFINE S $AGES = $AGE/%s, $AGE/16..80," % codes,
              "START TABLES,\nTABULATE #A1 = $AGES * $Q1,\nFINISH TABLES,",
              {"A1": labels(crosstab(recs, kinds(faulty), Q1))}, data_format=fmt)


def percentages(build, work, recs, c):
    """Percentages both ways: down the columns and across the rows."""
    daily(build, work, c, "percent", "", "START TABLES,\nTABULATE #P1(F=RTH) = $REGION * $Q1,\n"
          "TABULATE #P2(F=RTH) = $BRANDS * $REGION,\nFINISH TABLES,",
          {"P1": labels(crosstab(recs, REGION, Q1)), "P2": labels(crosstab(recs, BRAND, REGION))},
          pct={"P1": "both", "P2": "both"})


def statistics(build, work, recs, c):
    """A table of the values of a whole number (its rows ranked by value, largest first, as the print
    phase ranks a table of values) with its mean score row."""
    order = sorted({r["score"] for r in recs}, reverse=True)
    values = axis(len(order), lambda r: [order.index(r["score"]) + 1])
    rows = crosstab(recs, values, Q1)
    want = [("Total", rows[0][1])] + [(str(v), row[1]) for v, row in zip(order, rows[1:])]
    mean = lambda keep: Fraction(sum(r["score"] for r in recs if keep(r)), sum(1 for r in recs if keep(r)))
    want.append(("Mean score", None, [mean(lambda r: True), mean(lambda r: r["q1"] == 1),
                                      mean(lambda r: r["q1"] == 2)]))
    daily(build, work, c, "stats", "", "START TABLES,\nTABULATE #S1 = $SCORE(11) * $Q1,\nFINISH TABLES,",
          {"S1": want}, pct={"S1": "col"})


def filters(build, work, recs, c):
    """FILTER and FILTER OFF in a TABLES stage: the tables between count the filtered records only."""
    daily(build, work, c, "filters", "V $Q1='Men;Women',",
          "START TABLES,\nFILTER $Q1/2,\nTABULATE #F1 = $REGION * $BRANDS,\nFILTER OFF,\n"
          "TABULATE #F2 = $REGION * $BRANDS,\nFINISH TABLES,",
          {"F1": labels(crosstab(recs, REGION, BRAND, keep=lambda r: r["q1"] == 2)),
           "F2": labels(crosstab(recs, REGION, BRAND))}, pct={"F1": "col", "F2": "col"})


def weights(build, work, recs, c):
    """Weights with two decimals read as real numbers, their weighted counts and percentages."""
    w = lambda r: r["wt"]
    daily(build, work, c, "weights", "", "START TABLES,\nTABULATE #W1(F=DPT 2/RTH) = $REGION * $BRANDS + $WT,\n"
          "TABULATE #W2(F=DPT 2) = $BRANDS * $Q1 + $WT,\nFINISH TABLES,",
          {"W1": labels(crosstab(recs, REGION, BRAND, w)), "W2": labels(crosstab(recs, BRAND, Q1, w))},
          pct={"W1": "both", "W2": "col"})


def manip(build, work, recs, c):
    """MANIPTABLE: the weighted less the unweighted counts, and half of a table plus a constant."""
    wt = crosstab(recs, REGION, Q1, lambda r: r["wt"])
    un = crosstab(recs, REGION, Q1)
    diff = [(l, [a - b for a, b in zip(x, y)]) for (l, x), (_, y) in zip(wt, un)]
    half = [(l, [Fraction(v) / 2 + 1 for v in x]) for l, x in un]
    daily(build, work, c, "manip", "", "START TABLES,\nTABULATE #U1 = $REGION * $Q1,\n"
          "TABULATE #W1(F=DPT 2) = $REGION * $Q1 + $WT,\nFINISH TABLES,\nSTART MANIP,\n"
          "MANIPTABLE #D1 = #W1 - #U1,\nMANIPTABLE #H1 = #U1 / 2 + 1,\nFINISH MANIP,",
          {"D1": labels(diff), "H1": labels(half)}, tol=1e-9)


def conditions(build, work, recs, c):
    """Segments defined by conditions ('.' and, '+' or) over the multi-coded answer, a single-coded
    one and a whole number whose blank field reads as 0; a table made only under IF."""
    age = lambda r: 0 if r["agetext"] == "" else r["age"]
    seg = axis(3, lambda r: [k + 1 for k, hit in enumerate([
        3 in r["brands"] and r["q1"] == 1,
        any(2 <= b <= 4 for b in r["brands"]) or r["region"] == 4,
        age(r) is not None and 0 <= age(r) <= 29]) if hit])
    daily(build, work, c, "conds", "DEFINE M $SEG = $BRANDS/3 . $Q1/1, $BRANDS/2..4 + $REGION/4, $AGE/0..29,",
          "START TABLES,\nTABULATE #C1 = $SEG * $Q1,\nIF $REGION/2, TABULATE #C2 = $BRANDS * $Q1,\nFINISH TABLES,",
          {"C1": labels(crosstab(recs, seg, Q1)),
           "C2": labels(crosstab(recs, BRAND, Q1, keep=lambda r: r["region"] == 2))}, pct={"C1": "col", "C2": "col"})


# Faulty scripts and the numbered messages they stop with (the texts as the messages are written).
FAULTS = [
    ("undefined", "START TABLES,\nTABULATE #E1 = $NOSUCH * $Q1,\nFINISH TABLES,",
     ["F 302 Variable referenced before definition"]),
    ("coderange", "DEFINE S $BAD = $Q1/3,\nFINISH DATA,", None),
    ("rimcells", "START TABLES,\nTABULATE #A = $REGION * $Q1,\nFINISH TABLES,\nSTART MANIP,\n"
     "MANIPTABLE #R = (600, 300, 300),\nMANIPTABLE #W = %RIM(#A, #R, #R),\nFINISH MANIP,",
     ["F 478 Number of cells in rims not equal to number of cells in actual"]),
    ("stageorder", "START TABLES,\nTABULATE #A = $REGION * $Q1,\nFINISH DATA,", ["F 439 Stage START/FINISH out of order"]),
    ("weightspec", "START TABLES,\nTABULATE #A = $REGION * $Q1 + 'x',\nFINISH TABLES,",
     ["F 342 Faulty weight specification"]),
]


def compile_errors(build, work, recs, c):
    """Scripts with faults stop in compilation (result 2) with the numbered message of each fault,
    "CL run failed and aborted", and no tables."""
    for name, text, messages in FAULTS:
        if messages is None:
            body = "START DATA,\n%s\n%s" % (DEFINE_CSV, text)
            messages = ["F 311 Reference to variable value out of range"]
        else:
            body = "START DATA,\n%s\nFINISH DATA,\n%s" % (DEFINE_CSV, text)
        r = run(build, work, "err" + name, "CSVDATA,\nC(A)=resp.csv,\n", body)
        lines = [l.split("\t", 1)[-1].strip() for l in r.stdout.splitlines()]
        listed = [m for m in messages if m in lines]
        c.expect(r.returncode == 2 and listed == messages and "CL run failed and aborted" in lines and
                 not os.path.exists(os.path.join(work, "err%s Tables.csv" % name)),
                 "err%s: result %d, messages %r\n%s" % (name, r.returncode, listed, r.stdout[-2000:]))
        print("err%s: result %d; %s; CL run failed and aborted" % (name, r.returncode, "; ".join(listed)))


SCRIPTS = [mcodes, rim, filter_at_finish, million, dbopen, label_escapes, script_names, pp_first_name, banner, nets,
           missing_fields, percentages, statistics, filters, weights, manip, conditions, compile_errors]


def main():
    build = os.path.abspath(sys.argv[1])
    only = set(sys.argv[2:])
    work = tempfile.mkdtemp(prefix="cl_analyst_")
    recs = respondents()
    write_data(work, recs)
    c = Check()
    for script in SCRIPTS:
        if only and script.__name__ not in only:
            continue
        if script is million:
            script(build, work, c)
        else:
            script(build, work, recs, c)
    print("%d cells compared, %d faults" % (c.cells, len(c.faults)))
    if c.faults:
        print("files kept in", work)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
