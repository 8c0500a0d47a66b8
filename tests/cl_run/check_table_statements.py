#!/usr/bin/env python3
"""Text statements and MANIPTABLE expressions of analyst scripts, run by the console host (clrun.exe)
on the respondents of check_analyst_scripts.py; every expected value is worked out here, in python,
from the data and the rules of the statements, without the engine:
- a title statement of a table leaves the formats in force as they were (the tables after it print
  with their own settings);
- the job header, job footer and contents footing texts set by % statements reach the page heads and
  ends of " Tables.txt" and " Contents.txt", and the "JH"/"JF" records and controls of the CSV and XML;
- MANIPTABLE applies the cell-by-cell functions, and takes a table function (%TSUM ... %TMODE) or a
  cell-by-cell function as a later operand of its expression, evaluated from left to right.

   check_table_statements.py <build folder>"""
import csv
import math
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "cl_run"))
import check_analyst_scripts as an  # noqa: E402

CSV_DATA = "CSVDATA,\nC(A)=resp.csv,\n"
DATA = "START DATA,\n%s\nFINISH DATA,\n" % an.DEFINE_CSV


def csv_records(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8-sig", newline="") as f:
        return list(csv.reader(f))


def figures(records):
    """{table: [figures of its RT/RW/RU records, row by row]} in the file's order."""
    out, name = {}, None
    for r in records:
        if r[0] == "TB":
            name = r[1]
            out[name] = []
        elif r[0] in ("RT", "RW", "RU") and name:
            out[name].extend(an.number(v) for v in r[2:])
    return out


def run_ok(build, work, c, name, body, control=CSV_DATA):
    """The script saved as UTF-8 with its byte-order mark, as an editor saves it."""
    text = "START CONTROL,\n" + control + "CSV2,\nXTABML,\nFINISH CONTROL,\n" + body
    with open(os.path.join(work, name + ".stp"), "wb") as f:
        f.write(b"\xef\xbb\xbf" + (text.replace("\n", "\r\n") + "\r\n").encode("utf-8"))
    r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"), name + ".stp"],
                       cwd=work, capture_output=True, text=True, timeout=300)
    ok = c.expect(r.returncode == 0 and "CL run completed" in r.stdout,
                  "%s: result %d\n%s" % (name, r.returncode, r.stdout[-3000:]))
    return r, ok


# ---------------------------------------------------------------------------------------------------
# Title statements and the formats in force.

def titles(build, work, recs, c):
    """IT, FT, BT and VT of a table load its formats for the statement only. T1 (NPTB) prints nowhere,
    the tables after its title do; T3 (NRTV) has no column percentages, T4 after its titles has them;
    under FORMAT=NRTV a table of its own RTV (T5) keeps them and the table after its title (T6) has
    none, as FORMAT= says."""
    body = DATA + """START TABLES,
TABULATE #T1 (F=NPTB) = $REGION * $Q1,
IT #T1='Région — Genève',
TABULATE #T2 = $REGION * $Q1,
TABULATE #T3 (F=NRTV) = $Q1 * $REGION,
FT #T3='Fußnote für Zürich',
BT #T3='Base: alle Befragten',
TABULATE #T4 = $Q1 * $REGION,
FORMAT=NRTV,
TABULATE #T5 (F=RTV) = $REGION * $Q1,
VT #T5='Zeilen — Übersicht',
TABULATE #T6 = $REGION * $Q1,
FINISH TABLES,"""
    r, ok = run_ok(build, work, c, "titles", body)
    if not ok:
        return
    rq = an.labels(an.crosstab(recs, an.REGION, an.Q1))
    qr = an.labels(an.crosstab(recs, an.Q1, an.REGION))
    want = {"T2": rq, "T3": qr, "T4": qr, "T5": rq, "T6": rq}
    n = c.tables(work, "titles", want, pct={"T2": "col", "T4": "col", "T5": "col"})
    records = csv_records(os.path.join(work, "titles Tables.csv"))
    order = [r[1] for r in records if r[0] == "TB"]
    c.expect(order == ["T2", "T3", "T4", "T5", "T6"], "titles: tables %r" % order)
    got = an.csv_tables(os.path.join(work, "titles Tables.csv")) if order else {}
    with_pct = sorted(t for t, rows in got.items() if any("rtv" in row for row in rows))
    c.expect(with_pct == ["T2", "T4", "T5"], "titles: column percentages in %r" % with_pct)
    txt = os.path.join(work, "titles Tables.txt")
    text = open(txt, encoding="utf-8-sig").read() if os.path.exists(txt) else ""
    for t in ("Fußnote für Zürich", "Base: alle Befragten", "Zeilen — Übersicht"):
        c.expect(t in text, "titles: %r not in Tables.txt" % t)
    print("titles: result %d; tables %s in the CSV, column percentages in %s; %d cells equal the count here" % (
        r.returncode, ",".join(order), ",".join(with_pct), n))


# ---------------------------------------------------------------------------------------------------
# Job header, job footer and contents footing.

JH, JF, JFT = "Enquête été 2026 — Genève", "Fin de la page · Ø", "Sommaire — fin"
LPP = 30


def pages(path):
    """The pages of a text file in print style S: each page starts with a form feed and a line end."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-8-sig")
    out = []
    for page in text.split("\f")[1:]:
        lines = page.split("\r\n")
        out.append(lines[1:-1] if lines[-1] == "" else lines[1:])
    return out


def job_texts(build, work, recs, c):
    """%JH and %JF (names of two letters) and %JFT set in the script: every page of Tables.txt has LPP
    lines with the job header among its head lines and the job footer as its last line; the contents
    page ends with its footing at line LPP; the CSV has one "JH" and one "JF" record before the first
    table, the XML a jh and a jf control in each table."""
    body = DATA + """START TABLES,
FORMAT=LPP %d,
%%JH='%s',
%%JF ='%s',
%%JFT='%s',
TABULATE #J1 = $REGION * $Q1,
TABULATE #J2 = $BRANDS * $REGION,
TABULATE #J3 = $Q1 * $BRANDS,
FINISH TABLES,""" % (LPP, JH, JF, JFT)
    r, ok = run_ok(build, work, c, "jobtexts", body, CSV_DATA + "CC=STANDARD,\n")
    if not ok:
        return
    tp = pages(os.path.join(work, "jobtexts Tables.txt"))
    c.expect(len(tp) >= 3, "jobtexts: %d pages in Tables.txt" % len(tp))
    for i, p in enumerate(tp):
        c.expect(len(p) == LPP and p[-1].strip() == JF and any(JH in l for l in p[:6]),
                 "jobtexts: page %d of Tables.txt: %d lines, head %r, last %r" % (i + 1, len(p), p[:6], p[-1:]))
    cp = pages(os.path.join(work, "jobtexts Contents.txt"))
    c.expect(len(cp) == 1 and len(cp[0]) == LPP and cp[0][-1].strip() == JFT and
             sum(l.count("Table ") for l in cp[0]) >= 3,
             "jobtexts: contents pages %r" % cp)
    records = csv_records(os.path.join(work, "jobtexts Tables.csv"))
    codes = [r[0] for r in records]
    jh = [r for r in records if r[0] == "JH"]
    jf = [r for r in records if r[0] == "JF"]
    c.expect(len(jh) == 1 and jh[0][1].strip() == JH and len(jf) == 1 and jf[0][1].strip() == JF and
             codes.index("JH") < codes.index("TB") and codes.index("JF") < codes.index("TB"),
             "jobtexts: CSV JH %r JF %r, codes %r" % (jh, jf, codes[:8]))
    root = ET.parse(os.path.join(work, "jobtexts Tables.xml")).getroot()
    ns = root.tag[1:].split("}")[0] if root.tag.startswith("{") else ""
    q = (lambda t: "{%s}%s" % (ns, t)) if ns else (lambda t: t)
    controls = [{ct.get("type"): (ct.findtext(q("t")) or "").strip() for ct in t.findall(q("control"))}
                for t in root.findall(q("table"))]
    c.expect(len(controls) == 3 and all(x.get("jh") == JH and x.get("jf") == JF for x in controls),
             "jobtexts: XML controls %r" % controls)
    print("jobtexts: result %d; %d pages of %d lines with the job header and footer; contents page ends with "
          "its footing; CSV JH/JF once; XML jh/jf in %d tables" % (r.returncode, len(tp), LPP, len(controls)))


def job_texts_in_force(build, work, recs, c):
    """Each table keeps the job header in force when it was defined; (RS=%JH) of a print-table statement
    gives its table the one in force then."""
    heads = ["Kopf für Zürich", "Kopf für Genève", "En-tête — Señor"]
    body = DATA + """START TABLES,
%%JH='%s',
TABULATE #K1 = $REGION * $Q1,
%%JH='%s',
TABULATE #K2 = $REGION * $Q1,
TABULATE #K3 = $Q1 * $REGION,
FINISH TABLES,
START PRINT,
%%JH='%s',
PT #K1,
PT #K2,
PT #K3 (RS=%%JH),
FINISH PRINT,""" % tuple(heads)
    r, ok = run_ok(build, work, c, "jobheads", body)
    if not ok:
        return
    records = csv_records(os.path.join(work, "jobheads Tables.csv"))
    got = [(r[0], r[1].strip()) for r in records if r[0] in ("JH", "TB")]
    want = [("JH", heads[0]), ("TB", "K1"), ("JH", heads[1]), ("TB", "K2"), ("JH", heads[2]), ("TB", "K3")]
    c.expect(got == want, "jobheads: CSV %r, want %r" % (got, want))
    print("jobheads: result %d; job headers by table %s" % (r.returncode, got))


# ---------------------------------------------------------------------------------------------------
# MANIPTABLE functions.

def rnd(x):
    """Half away from zero."""
    t = math.trunc(x)
    f = x - t
    return t - 1 if f <= -0.5 else t + 1 if f >= 0.5 else t


def median(values):
    v = sorted(values)
    n = len(v)
    lo, hi = v[(n - 1) // 2], v[n // 2]
    return (lo + hi) / 2 if lo != hi else lo


def mode(values):
    """The value of the longest run of equal values, the larger winning a tie; None when no value repeats."""
    best, length = None, 1
    for x in sorted(set(values)):
        k = values.count(x)
        if k >= length and k > 1:
            best, length = x, k
    return best


L = [2.5, -2.5, 2.49, -2.7, 0.25, 9.0, 100.0]
P = [0.5, 1.0, 2.25, 10.0, 20.0]
K = [3.0, 1.0, 2.0, 2.0, 5.0, 5.0, 5.0, 4.0]
EXACT = ("RO", "TR", "SQ", "LN", "LG", "EX", "E10")  # results of literal tables, in double cells


def manip_run(build, work, c, name, cases):
    """cases: (table, expression, cells wanted, total row and column included, row by row)."""
    lst = lambda v: ", ".join(repr(x) for x in v)
    body = DATA + "START TABLES,\nTABULATE #U = $REGION * $Q1,\nFINISH TABLES,\nSTART MANIP,\n" + \
        "MANIPTABLE #L = (%s),\nMANIPTABLE #P = (%s),\nMANIPTABLE #K = (%s),\n" % (lst(L), lst(P), lst(K)) + \
        "".join("MANIPTABLE #%s = %s,\n" % (t, expr) for t, expr, _ in cases) + "FINISH MANIP,"
    r, ok = run_ok(build, work, c, name, body)
    if not ok:
        return
    got = figures(csv_records(os.path.join(work, name + " Tables.csv")))
    cells = 0
    for table, expr, want in cases:
        have = got.get(table)
        if not c.expect(have is not None and len(have) == len(want), "%s %s = %s: %r, want %r" % (
                name, table, expr, have, want)):
            continue
        # The results of a table of counts keep its single-precision cells.
        tol = 1e-9 if table in EXACT else 2e-6
        for i, (a, b) in enumerate(zip(have, want)):
            cells += 1
            c.expect(abs(a - b) <= tol * max(1.0, abs(b)), "%s %s = %s cell %d: %r, want %r" % (
                name, table, expr, i + 1, a, b))
    c.cells += cells
    print("%s: result %d; %d MANIPTABLE results, %d cells equal the arithmetic here" % (
        name, r.returncode, len(cases), cells))


def counts(recs):
    """The cells of REGION by Q1 (total row and column included) and its data cells."""
    rows = an.crosstab(recs, an.REGION, an.Q1)
    return [float(v) for _, row in rows for v in row], [float(v) for _, row in rows[1:] for v in row[1:]]


def manip_cells(build, work, recs, c):
    """Cell-by-cell functions of literal tables and of a table of counts, first in the expression or
    later operands."""
    U, _ = counts(recs)
    manip_run(build, work, c, "manipcell", [
        ("RO", "%ROUND(#L)", [rnd(x) for x in L]),
        ("TR", "%TRUN(#L)", [float(math.trunc(x)) for x in L]),
        ("SQ", "%SQRT(#P)", [math.sqrt(x) for x in P]),
        ("LN", "%LOG(#P)", [math.log(x) for x in P]),
        ("LG", "%LOG10(#P)", [math.log10(x) for x in P]),
        ("EX", "%EXP(#P)", [math.exp(x) for x in P]),
        ("E10", "%EXP10(#P)", [10.0 ** x for x in P]),
        ("SU", "%SQRT(#U)", [math.sqrt(x) for x in U]),
        ("LU", "%LOG10(#U)", [math.log10(x) for x in U]),
        ("AS", "#U * 2 + %SQRT(#U) - %SQRT(#U)", [x * 2 for x in U]),
        ("DS", "#U / %SQRT(#U)", [x / math.sqrt(x) for x in U]),
    ])


def manip_functions(build, work, recs, c):
    """Table functions as later operands: their one number combined with the running result, from left
    to right."""
    U, data = counts(recs)
    manip_run(build, work, c, "manipfn", [
        ("PC", "#U / %TSUM(#U(C1-$,R1-$)) * 100", [x / sum(data) * 100 for x in U]),
        ("MX", "#U / %TMAX(#U(C1-$,R1-$))", [x / max(data) for x in U]),
        ("MN", "#U - %TMIN(#U(C1-$,R1-$))", [x - min(data) for x in U]),
        ("AV", "#U - %TAVG(#U(C1-$,R1-$))", [x - sum(data) / len(data) for x in U]),
        ("MD", "#U - %TMED(#U(C1-$,R1-$))", [x - median(data) for x in U]),
        ("MO", "#U + %TMODE(#K)", [x + mode(K) for x in U]),
        ("TW", "#U - %TMIN(#U(C1-$,R1-$)) / %TMAX(#U(C1-$,R1-$)) * 2 + #U",
         [(x - min(data)) / max(data) * 2 + x for x in U]),
    ])


def ranks(values):
    """Competition ranking from the largest down: ties share a rank, the next rank skips."""
    return [1.0 + sum(1 for y in values if y > x) for x in values]


def tsta(values):
    """N, count, sum, sum of squares, mean, standard deviation, standard error, error variance."""
    n = len(values)
    s, q = sum(values), sum(x * x for x in values)
    v = (q - s * s / n) / (n - 1)
    return [n, n, s, q, s / n, math.sqrt(v), math.sqrt(v / n), v / n]


def manip_later(build, work, recs, c):
    """Functions of a whole table part (%RNK, %TNEG, %TVAL, %TSTA) as later operands."""
    manip_run(build, work, c, "manipkeep", [
        ("RK", "#K + %RNK(#K)", [x + r for x, r in zip(K, ranks(K))]),
        ("NG", "#L - %TNEG(#L, 0, 10)", [x - (-x if 0 <= x <= 10 else x) for x in L]),
        ("VL", "#L * 2 + %TVAL(#L, 0, 10, 7)", [x * 2 + (7 if 0 <= x <= 10 else x) for x in L]),
        ("TS", "#K * 0 + %TSTA(#K)", tsta(K)),
    ])


def manip_kinds(build, work, recs, c):
    """An operand table of another kind than the table redefined is fault 52, a function's table as
    well, first in the expression or later."""
    body = DATA + """START TABLES,
TABULATE #N1 = $REGION * $Q1,
TABULATE #S = @$SCORE * $Q1,
FINISH TABLES,
START MANIP,
MANIPTABLE #N1(E0-5) = #S(E0-5),
MANIPTABLE #N1(E0-5) = %SQRT(#S(E0-5)),
MANIPTABLE #N1(E0-5) = %RNK(#S(E0-5)),
MANIPTABLE #N1(E0-5) = #N1(E0-5) + %SQRT(#S(E0-5)),
MANIPTABLE #N1(E0-5) = %SQRT(#N1(E0-5)),
FINISH MANIP,"""
    text = "START CONTROL,\n" + CSV_DATA + "FINISH CONTROL,\n" + body
    with open(os.path.join(work, "kinds.stp"), "wb") as f:
        f.write((text.replace("\n", "\r\n") + "\r\n").encode("utf-8"))
    r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"), "kinds.stp"],
                       cwd=work, capture_output=True, text=True, timeout=300)
    faults = [l.split("\t")[-1].strip() for l in r.stdout.splitlines() if l.startswith(">>\tF ")]
    want = ["F 352 Table wrong type (stats/distribution)"] * 4
    c.expect(r.returncode != 0 and faults == want, "kinds: result %d, faults %r" % (r.returncode, faults))
    print("kinds: result %d; faults %r" % (r.returncode, faults))


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="cl_statements_")
    recs = an.respondents()
    an.write_data(work, recs)
    c = an.Check()
    for script in (titles, job_texts, job_texts_in_force, manip_cells, manip_functions, manip_later, manip_kinds):
        script(build, work, recs, c)
    print("%d cells compared, %d faults" % (c.cells, len(c.faults)))
    if c.faults:
        print("files kept in", work)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
