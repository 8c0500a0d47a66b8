#!/usr/bin/env python3
"""Tables of survey data run by the console host against PSPP's CROSSTABS of the same files.

The data: the data-entry program's demo.asc (and cards.cba, keyed with the same answers), a
generated file of 1,000 fixed-column records, the same records as two card images each, and the
same records as a CSV file with a header. Each script ends in "<script> Tables.txt"; every cell of
its count tables and of its tables weighted by AGE (a table weight or SELECT WR) must equal CROSSTABS."""
import csv
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Q1 single-coded (1-2), Q2 multi-coded (1-3, one code a column), AGE, REGION (1-4).
DEFINE_FIXED = """RECORD LENGTH 80,
SERIAL NUMBER IN COLUMNS 1-5,
DEFINE S $Q1 = $10/1-2,
DEFINE M $Q2 = $11/1 + $12/1 + $13/1, $11/2 + $12/2 + $13/2, $11/3 + $12/3 + $13/3,
DEFINE I $AGE = $14-15,
DEFINE S $REGION = $40/1-4,"""

DEFINE_CARDS = """CARD NUMBERS 1, 2 IN COLUMN 80,
SERIAL NUMBER IN COLUMNS 1-5,
DEFINE S $Q1 = $110/1-2,
DEFINE M $Q2 = $111/1 + $112/1 + $113/1, $111/2 + $112/2 + $113/2, $111/3 + $112/3 + $113/3,
DEFINE I $AGE = $114-115,
DEFINE S $REGION = $210/1-4,"""

DEFINE_CSV = """SERIAL NUMBER,
""" + "\n".join("DEFINE I $%s,\nDEFINE I $%s = $*," % (v, v) for v in ("CQ1", "Q2A", "Q2B", "Q2C", "AGE", "CREGION")) + """
DEFINE S $Q1 = $CQ1/1, $CQ1/2,
DEFINE M $Q2 = $Q2A/1 + $Q2B/1 + $Q2C/1, $Q2A/2 + $Q2B/2 + $Q2C/2, $Q2A/3 + $Q2B/3 + $Q2C/3,
DEFINE S $REGION = $CREGION/1, $CREGION/2, $CREGION/3, $CREGION/4,"""

# Column-binary cards: every answer a punch in its column.
DEFINE_BINARY = """RECORD LENGTH 80,
SERIAL NUMBER IN COLUMNS 1-5,
DEFINE S $Q1 = $10/1, $10/2,
DEFINE M $Q2 = $11/1, $11/2, $11/3,
DEFINE I $AGE = $14-15,
DEFINE S $REGION = $40/1, $40/2, $40/3, $40/4,"""

TABLES = """START TABLES,
TABULATE #T1 = $Q2 * $Q1,
TABULATE #T2 = $Q2 * $Q1 + $AGE,
TABULATE #T3 = $REGION * $Q1,
TABULATE #T4 = $REGION * $Q1 + $AGE,
SELECT WR $AGE,
TABULATE #T6 = $REGION * $Q1,
SELECT WR 1,
FINISH TABLES,"""

# CL table: its row variable's dichotomies in PSPP (code k: 1 when the record has code k), weighted.
CL_TABLES = {"T1": ("Q2_", 3, False), "T2": ("Q2_", 3, True), "T3": ("REG_", 4, False), "T4": ("REG_", 4, True),
             "T6": ("REG_", 4, True)}

PSPP_COMMON = """RECODE Q1 Q2A Q2B Q2C REGION (SYSMIS=0).
COMPUTE ONE = 1.
COMPUTE Q2_1 = ANY(1, Q2A, Q2B, Q2C).
COMPUTE Q2_2 = ANY(2, Q2A, Q2B, Q2C).
COMPUTE Q2_3 = ANY(3, Q2A, Q2B, Q2C).
COMPUTE REG_1 = REGION = 1.
COMPUTE REG_2 = REGION = 2.
COMPUTE REG_3 = REGION = 3.
COMPUTE REG_4 = REGION = 4.
COMPUTE W = AGE.
FORMATS W (F12.2).
CROSSTABS /TABLES=ONE Q2_1 Q2_2 Q2_3 REG_1 REG_2 REG_3 REG_4 BY Q1 /CELLS=COUNT.
WEIGHT BY W.
CROSSTABS /TABLES=ONE Q2_1 Q2_2 Q2_3 REG_1 REG_2 REG_3 REG_4 BY Q1 /CELLS=COUNT.
"""
PSPP_ROWS = ["ONE", "Q2_1", "Q2_2", "Q2_3", "REG_1", "REG_2", "REG_3", "REG_4"]


def generate(work):
    rng = random.Random(27)
    recs = []
    for i in range(1, 1001):
        q1 = rng.choice([1, 2]) if rng.random() > 0.03 else None
        q2 = sorted(rng.sample([1, 2, 3], rng.choice([0, 1, 1, 2, 3])))
        recs.append((i, q1, q2, rng.randint(16, 99), rng.randint(1, 4)))

    def fixed(r):
        i, q1, q2, age, region = r
        line = [" "] * 40
        line[0:5] = "%05d" % i
        line[9] = str(q1) if q1 else " "
        for k, c in enumerate(q2):
            line[10 + k] = str(c)
        line[13:15] = "%02d" % age
        line[39] = str(region)
        return "".join(line)

    with open(os.path.join(work, "gen.asc"), "w", newline="") as f:
        f.write("".join(fixed(r) + "\r\n" for r in recs))
    with open(os.path.join(work, "gencards.asc"), "w", newline="") as f:
        for r in recs:
            f.write(fixed(r)[:15].ljust(79) + "1\r\n")
            f.write(("%05d    %d" % (r[0], r[4])).ljust(79) + "2\r\n")
    with open(os.path.join(work, "gencsv.csv"), "w", newline="") as f:
        f.write("SERIAL,CQ1,Q2A,Q2B,Q2C,AGE,CREGION\r\n")
        for i, q1, q2, age, region in recs:
            q = [str(c) for c in q2] + [""] * (3 - len(q2))
            f.write("%d,%s,%s,%d,%d\r\n" % (i, q1 or "", ",".join(q), age, region))
    return recs


def pspp_input(kind, name):
    if kind == "fixed":
        return ("DATA LIST FIXED FILE='%s' /SERIAL 1-5 Q1 10 Q2A 11 Q2B 12 Q2C 13 AGE 14-15 REGION 40.\n" % name)
    if kind == "cards":
        return ("DATA LIST FIXED FILE='%s' RECORDS=2 /1 SERIAL 1-5 Q1 10 Q2A 11 Q2B 12 Q2C 13 AGE 14-15"
                " /2 REGION 10.\n" % name)
    return ("GET DATA /TYPE=TXT /FILE='%s' /ARRANGEMENT=DELIMITED /DELCASE=LINE /FIRSTCASE=2 /DELIMITERS=','"
            " /VARIABLES=SERIAL F5.0 Q1 F1.0 Q2A F1.0 Q2B F1.0 Q2C F1.0 AGE F2.0 REGION F1.0.\n" % name)


def run_pspp(work, kind, name):
    """The CROSSTABS of the data file: [unweighted, weighted], each {row variable: {column: count}}."""
    syntax = os.path.join(work, name + ".sps")
    out = os.path.join(work, name + ".pspp.csv")
    with open(syntax, "w") as f:
        f.write(pspp_input(kind, name) + PSPP_COMMON)
    subprocess.run(["pspp", "-O", "format=csv", "-o", out, syntax], cwd=work, check=True, capture_output=True,
                   timeout=120)
    tables = []
    with open(out, encoding="utf-8") as f:
        blocks = f.read().split("\n\n")
    for block in blocks:
        lines = [l for l in block.splitlines() if l.strip()]
        if not lines or not lines[0].startswith("Table: ") or " × Q1" not in lines[0] or "Summary" in lines[0]:
            continue
        rowvar = lines[0][len("Table: "):].split(" × ")[0]
        rows = list(csv.reader(io.StringIO("\n".join(lines[1:]))))
        header = rows[1][3:]
        cells = {}
        for r in rows[2:]:
            if r[0] == "Total" or not r[1] or float(r[1]) != 1:
                continue
            for label, value in zip(header, r[3:]):
                cells[label if label else "Total"] = round(float(value or 0))
        tables.append((rowvar, cells))
    half = len(tables) // 2
    if len(tables) != 2 * len(PSPP_ROWS) or [t[0] for t in tables[:half]] != PSPP_ROWS:
        raise RuntimeError("unexpected PSPP output in %s" % out)
    return [dict(tables[:half]), dict(tables[half:])]


def run_cl(build, work, script, control, define):
    text = "\n".join(["START CONTROL,", control, "FINISH CONTROL,", "START DATA,", define, "FINISH DATA,", TABLES])
    with open(os.path.join(work, script + ".stp"), "w", newline="") as f:
        f.write(text.replace("\n", "\r\n") + "\r\n")
    r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"), script + ".stp"],
                       cwd=work, capture_output=True, text=True, timeout=240)
    path = os.path.join(work, script + " Tables.txt")
    if not os.path.exists(path):
        raise RuntimeError("%s: no tables\n%s" % (script, r.stdout[-3000:]))
    return parse_tables(path)


def parse_tables(path):
    """{table: {row label: {column label: value}}} from the printed tables (a table's pages merged)."""
    tables = {}
    with open(path, encoding="utf-8-sig") as f:
        lines = [l.rstrip("\r\n") for l in f]
    name, header = None, None
    for line in lines:
        if line.startswith("Table "):
            name, header = line[6:].strip(), None
            tables.setdefault(name, {})
        elif name and header is None and line.strip().startswith("Total"):
            header = line.split()
        elif name and header and line and not line[0].isspace():
            fields = line.split()
            values = fields[-len(header):]
            tables[name].setdefault(" ".join(fields[:-len(header)]), {}).update(
                {h: (0 if v in ("-", "*") else float(v)) for h, v in zip(header, values)})
    return tables


# Rim weights of REGION x Q1 against targets by region and by Q1, computed in a MANIP stage and
# used as each record's weight in a later TABLES stage. The record's cell: $RC = $REGION .BY. $Q1.
RIM_TARGETS = [[100.0, 200.0, 300.0, 400.0], [600.0, 400.0]]
RIM_SCRIPT = """START TABLES,
TABULATE #ACT = $REGION * $Q1,
TABULATE #W(F=DBL) = $REGION * $Q1,
FINISH TABLES,
START MANIP,
MANIPTABLE #RA = (1000, 100, 200, 300, 400),
MANIPTABLE #RB = (1000, 600, 400),
MANIPTABLE #W(C1-$,R1-$) = %RIM(#ACT(C1-$,R1-$), #RA, #RB),
FINISH MANIP,
START TABLES,
DEFINE W $RW = $RC(#W),
TABULATE #T5(F=DPT 1) = $Q2 * $Q1 + $RW,
FINISH TABLES,"""


def check_rim_weighted(build, work, recs):
    """The table weighted by the run's rim weights against CROSSTABS weighted by the rim weights of
    the python implementation of check_rim.py. Returns the number of failures."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import check_rim
    actual = [0.0] * 8
    for _, q1, _, _, region in recs:
        if q1:
            actual[(region - 1) * 2 + q1 - 1] += 1
    weights, iterations, ess, errors = check_rim.rim([4, 2], actual, [1000.0, 1000.0], RIM_TARGETS, 0.0)
    text = "\n".join(["START CONTROL,", "C(A)=gen.asc,", "FINISH CONTROL,", "START DATA,", DEFINE_FIXED,
                      "DEFINE S $RC = $REGION .BY. $Q1,", "FINISH DATA,", RIM_SCRIPT])
    with open(os.path.join(work, "genrim.stp"), "w", newline="") as f:
        f.write(text.replace("\n", "\r\n") + "\r\n")
    r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"), "genrim.stp"],
                       cwd=work, capture_output=True, text=True, timeout=240)
    path = os.path.join(work, "genrim Tables.txt")
    if not os.path.exists(path):
        print("genrim: no tables\n%s" % r.stdout[-3000:])
        return 1
    cl = parse_tables(path).get("T5", {})
    failures = 0
    used = check_rim.listed(r.stdout, "Rim weighting iterations used")
    listed_ess = check_rim.listed(r.stdout, "Rim weighting total ESS: ")
    if used != str(iterations) or listed_ess != "%.4f" % ess:
        print("genrim: iterations %s, ESS %s; python %d, %.4f" % (used, listed_ess, iterations, ess))
        failures += 1
    # PSPP: the same records, each weighted by the python weight of its cell.
    syntax = os.path.join(work, "genrim.sps")
    out = os.path.join(work, "genrim.pspp.csv")
    lines = [pspp_input("fixed", "gen.asc").strip(), "RECODE Q1 Q2A Q2B Q2C REGION (SYSMIS=0).", "COMPUTE ONE = 1."]
    lines += ["COMPUTE Q2_%d = ANY(%d, Q2A, Q2B, Q2C)." % (k, k) for k in (1, 2, 3)]
    lines += ["COMPUTE RW = 0."]
    lines += ["IF (REGION = %d AND Q1 = %d) RW = %.17g." % (i // 2 + 1, i % 2 + 1, w) for i, w in enumerate(weights)]
    # Records without a cell (Q1 blank) weigh nothing; PSPP 1.6's CROSSTABS miscounts beside zero weights.
    lines += ["FORMATS RW (F12.6).", "SELECT IF (RW > 0).", "WEIGHT BY RW.",
              "CROSSTABS /TABLES=ONE Q2_1 Q2_2 Q2_3 BY Q1 /CELLS=COUNT."]
    with open(syntax, "w") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run(["pspp", "-O", "format=csv", "-o", out, syntax], cwd=work, check=True, capture_output=True,
                   timeout=120)
    pspp = {}
    with open(out, encoding="utf-8") as f:
        for block in f.read().split("\n\n"):
            rows = [l for l in block.splitlines() if l.strip()]
            if not rows or not rows[0].startswith("Table: ") or " × Q1" not in rows[0] or "Summary" in rows[0]:
                continue
            rowvar = rows[0][len("Table: "):].split(" × ")[0]
            table = list(csv.reader(io.StringIO("\n".join(rows[1:]))))
            header = table[1][3:]
            for row in table[2:]:
                if row[0] == "Total" or not row[1] or float(row[1]) != 1:
                    continue
                pspp[rowvar] = {(h if h else "Total"): float(v or 0) for h, v in zip(header, row[3:])}
    cells = 0
    worst = 0.0
    for row, var in [("Total", "ONE"), ("1", "Q2_1"), ("2", "Q2_2"), ("3", "Q2_3")]:
        for col in ["Total", "1", "2"]:
            value = cl.get(row, {}).get(col)
            expected = pspp.get(var, {}).get(col, 0.0)
            cells += 1
            # CL prints 1 decimal; PSPP shows the weight's 6.
            if value is None or abs(value - expected) > 0.05 + 1e-6:
                print("genrim T5 row %s column %s: CL %s, CROSSTABS %s" % (row, col, value, expected))
                failures += 1
            else:
                worst = max(worst, abs(value - expected))
    print("genrim Tables.txt: %d cells of T5 (weighted by the run's rim weights) equal CROSSTABS weighted by the"
          " python rim weights (1 decimal, largest difference %.3f); iterations used %s, ESS %s" % (cells - failures, worst, used, listed_ess))
    return failures


def compare(script, cl, pspp):
    failures = 0
    cells = 0
    for table, (prefix, codes, weighted) in CL_TABLES.items():
        p = pspp[1 if weighted else 0]
        got = cl.get(table, {})
        for row in ["Total"] + [str(k) for k in range(1, codes + 1)]:
            want = p["ONE"] if row == "Total" else p["%s%s" % (prefix, row)]
            for col in ["Total", "1", "2"]:
                value = got.get(row, {}).get(col)
                expected = want.get(col, 0)
                cells += 1
                if value != expected:
                    print("%s %s row %s column %s: CL %s, CROSSTABS %s" % (script, table, row, col, value, expected))
                    failures += 1
    return failures, cells


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="cl_tables_")
    shutil.copy(os.path.join(ROOT, "tests", "keying", "expected", "demo.asc"), os.path.join(work, "demo.asc"))
    shutil.copy(os.path.join(ROOT, "tests", "keying", "expected", "cards.cba"), os.path.join(work, "cards.cba"))
    recs = generate(work)
    runs = [("demo", "C(A)=demo.asc,", DEFINE_FIXED, "fixed", "demo.asc"),
            ("gen", "C(A)=gen.asc,", DEFINE_FIXED, "fixed", "gen.asc"),
            ("gencards", "C(A)=gencards.asc,", DEFINE_CARDS, "cards", "gencards.asc"),
            ("gencsv", "CSVDATA,\nC(A)=gencsv.csv,", DEFINE_CSV, "csv", "gencsv.csv")]
    failures = 0
    results = {}
    for script, control, define, kind, data in runs:
        try:
            cl = run_cl(build, work, script, control, define)
            pspp = run_pspp(work, kind, data)
        except (RuntimeError, subprocess.SubprocessError) as e:
            print(e)
            failures += 1
            continue
        results[script] = cl
        bad, cells = compare(script, cl, pspp)
        failures += bad
        print("%s Tables.txt: %d cells of T1-T4 and T6 equal CROSSTABS%s" % (script, cells - bad,
                                                                    "" if not bad else ", %d differ" % bad))
    # The column-binary cards of the same two questionnaires give the tables of demo.asc.
    try:
        cards = run_cl(build, work, "cards", "C(A)=cards.cba,", DEFINE_BINARY)
        if cards != results.get("demo"):
            print("cards Tables.txt differs from demo Tables.txt:\n%s\n%s" % (cards, results.get("demo")))
            failures += 1
        else:
            print("cards Tables.txt equals demo Tables.txt")
    except RuntimeError as e:
        print(e)
        failures += 1
    try:
        failures += check_rim_weighted(build, work, recs)
    except (RuntimeError, subprocess.SubprocessError) as e:
        print(e)
        failures += 1
    if failures:
        print("%d failures; files kept in %s" % (failures, work))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
