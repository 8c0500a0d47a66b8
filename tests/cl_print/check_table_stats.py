#!/usr/bin/env python3
"""Statistics rows of printed tables, from a compiled script run through clrun.exe: the means, standard
deviations, standard errors, medians and test values of " Tables.txt" and the "RS" records of
" Tables.csv" against scipy over the same records."""
import csv
import math
import os
import re
import shutil
import struct
import sys
import tempfile
import xml.etree.ElementTree as ET

try:
    import numpy as np
    from scipy import stats
except ImportError:
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "cl_print"))
sys.path.insert(0, os.path.join(ROOT, "tests", "cl_execute"))
import check_tables as ct  # noqa: E402
from check_tables_files import run  # noqa: E402

# Records per (REGION, Q1). REGION k scores 2k - 1 within the class 2k - 2 to 2k.
CELLS = {(1, 1): 30, (1, 2): 10, (2, 1): 25, (2, 2): 20, (3, 1): 15, (3, 2): 30, (4, 1): 10, (4, 2): 25}
SCORES = "V $REGION = 'North<L0><V1><H2>;East<L2><V3><H4>;South<L4><V5><H6>;West<L6><V7><H8>',"
FAULTS = []


def check(what, got, want, tol=None):
    if isinstance(got, str):
        got, tol = printed(got)
    ok = got is not None and want is not None and abs(got - want) <= tol
    print("%-36s %s (scipy %s)" % (what, "missing" if got is None else "%.6f" % got,
                                   "missing" if want is None else "%.6f" % want))
    if not ok:
        FAULTS.append("%s: got %r, want %r (tolerance %g)" % (what, got, want, tol))


def write_data(work, name, cells):
    lines, serial = [], 0
    for (region, q1), n in sorted(cells.items()):
        for _ in range(n):
            serial += 1
            lines.append(("%05d    %d    30" % (serial, q1)).ljust(39) + str(region))
    with open(os.path.join(work, name), "w", newline="") as f:
        f.write("".join(x + "\r\n" for x in lines))


def samples(cells, column):
    """The scores of the records of Q1 = column (0 all)."""
    out = []
    for (region, q1), n in sorted(cells.items()):
        if column in (0, q1):
            out += [2 * region - 1] * n
    return np.array(out, dtype=float)


def grouped_median(cells, column):
    counts = [sum(n for (g, q), n in cells.items() if g == k and column in (0, q)) for k in (1, 2, 3, 4)]
    target, cum = sum(counts) / 2, 0
    for k, n in enumerate(counts):
        if n > 0 and cum + n >= target:
            low, high = 2 * k, 2 * k + 2
            if cum + n == target:
                nxt = next(j for j in range(k + 1, 4) if counts[j] > 0)
                return (high + 2 * nxt) / 2
            return low + (target - cum) / n * (high - low)
        cum += n


def section(path, first, after):
    """The lines of Tables.txt from "Table <first>" to "Table <after>"."""
    lines = open(path, encoding="utf-8-sig").read().splitlines()
    start = lines.index("Table " + first)
    end = lines.index("Table " + after) if after else len(lines)
    return lines[start:end]


def text_rows(lines):
    """{label: [figures]} of the statistics lines of a table of Tables.txt."""
    out = {}
    for line in lines:
        m = re.match(r"^(Base for stats|Mean score|Standard deviation|Standard error|F-tests|Probability|Medians|"
                     r"Chi-square|Degrees of freedom|Mann-Whitney|K-S tests)\s+(.*)$", line.rstrip())
        if m:
            label = m.group(1)
            while label in out:
                label += "'"
            out[label] = [re.match(r"^(-?\d*\.?\d+)", x).group(1) for x in m.group(2).split()]
            out[label + " markers"] = [re.sub(r"^-?\d*\.?\d+", "", x) for x in m.group(2).split()]
    return out


def csv_markers(path, after):
    """The "MK" record that follows the "RS" record labelled after."""
    with open(path, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    for k, rec in enumerate(records[:-1]):
        if rec[0] == "RS" and rec[1] == after and records[k + 1][0] == "MK":
            return [x.strip() for x in records[k + 1][2:]]
    return None


def printed(text):
    """A printed figure and the rounding its decimals allow."""
    decimals = len(text.split(".")[1]) if "." in text else 0
    return float(text), 0.5 * 10 ** -decimals + 1e-9


def csv_records(path):
    """The records of the first table."""
    out = []
    with open(path, encoding="utf-8-sig", newline="") as f:
        for rec in csv.reader(f):
            if rec[0] == "TE":
                break
            out.append(rec)
    return out


def csv_rows(path):
    """The "RS" records of the first table."""
    out = {}
    with open(path, encoding="utf-8-sig", newline="") as f:
        for rec in csv.reader(f):
            if rec[0] == "TE":
                break
            if rec[0] == "RS":
                out[rec[1]] = [float(x) if x.strip() else None for x in rec[2:]]
    return out


def run_tables(build, work, name, control, define, tables):
    """Runs the script; its Tables.txt, or None with the fault noted."""
    r = run(build, work, name, control, define, tables)
    txt = os.path.join(work, name + " Tables.txt")
    if r.returncode != 0 or not os.path.exists(txt):
        FAULTS.append("%s: run failed (result %d)\n%s" % (name, r.returncode, r.stdout[-3000:]))
        return None
    return txt


def statistics_rows(build, work):
    write_data(work, "stats.asc", CELLS)
    tables = ("START TABLES,\nFORMAT=BST/AVG/SDV/SER/MSE/TTF/MED/CHI 2/MWW/KST/DPA 4/DPS 4,\n"
              "TABULATE #M1 = $REGION * $Q1,\nFORMAT=TTT 1/NBST/NSDV/NSER/NTTF/NMED/NCHI/NMWW/NKST,\n"
              "TABULATE #M2 = $REGION * $Q1,\nFORMAT=NTTT/SHG 1,\nTABULATE #M3 = $REGION * $Q1,\n"
              "H #M3 = 'One (a);Two (b)',\nFORMAT=TTT 2/SHG 11/NAVG,\nTABULATE #M4 = $REGION * $Q1,\n"
              "FINISH TABLES,")
    txt = run_tables(build, work, "stats", "CSV2,\nC(A)=stats.asc,", ct.DEFINE_FIXED + "\n" + SCORES, tables)
    if txt is None:
        return
    print(open(txt, encoding="utf-8-sig").read())
    m1 = section(txt, "M1", "M2")
    text, rs = text_rows(m1), csv_rows(os.path.join(work, "stats Tables.csv"))
    print("CSV RS records:", rs)
    a, b, every = samples(CELLS, 1), samples(CELLS, 2), samples(CELLS, 0)
    # Columns: Total, Q1 = 1, Q1 = 2.
    for c, x in enumerate((every, a, b)):
        name = ("total", "column 1", "column 2")[c]
        check("%s base" % name, text["Base for stats"][c], len(x))
        check("%s mean" % name, text["Mean score"][c], x.mean())
        check("%s sd" % name, text["Standard deviation"][c], x.std(ddof=1))
        check("%s se" % name, text["Standard error"][c], stats.sem(x))
        check("%s median" % name, text["Medians"][c], grouped_median(CELLS, c))
        check("%s CSV mean" % name, rs["Mean score"][c], x.mean(), 1e-9)
        check("%s CSV sd" % name, rs["Standard deviation"][c], x.std(ddof=1), 1e-9)
        check("%s CSV median" % name, rs["Medians"][c], grouped_median(CELLS, c), 1e-9)
    # Each column against the rest (the other column): pooled t, Mann-Whitney z, K-S D.
    for c, (x, rest) in enumerate(((a, b), (b, a))):
        t = stats.ttest_ind(x, rest)
        check("column %d t against the rest" % (c + 1), text["F-tests"][c], t.statistic)
        check("column %d its probability" % (c + 1), text["Probability"][c], t.pvalue)
        u = stats.mannwhitneyu(x, rest, use_continuity=True, method="asymptotic")
        z = stats.norm.isf(u.pvalue / 2) * (1 if u.statistic > len(x) * len(rest) / 2 else -1)
        check("column %d Mann-Whitney z" % (c + 1), text["Mann-Whitney"][c], z)
        check("column %d K-S D" % (c + 1), text["K-S tests"][c], stats.ks_2samp(x, rest).statistic)
    # Mean markers: each column's t test against the rest at SLA 95 and SLB 99; a marker that finds no
    # room beside its mean stands on the line below.
    want = ["", "", ""]
    for c, (x, rest) in enumerate(((a, b), (b, a))):
        t = stats.ttest_ind(x, rest)
        level = 100 - 100 * t.pvalue
        mark = "++" if level >= 99 else "+" if level >= 95 else ""
        want[c + 1] = mark.replace("+", "-") if t.statistic < 0 else mark
    txt_lines = m1
    at = next(k for k, line in enumerate(txt_lines) if line.startswith("Mean score"))
    got_text = sorted(m for m in text["Mean score markers"] + txt_lines[at + 1].split() if m)
    got_csv = csv_markers(os.path.join(work, "stats Tables.csv"), "Mean score")
    print("mean markers: Tables.txt %r, CSV %r, t tests %r" % (got_text, got_csv, want))
    if got_text != sorted(m for m in want if m) or got_csv != want:
        FAULTS.append("mean markers: Tables.txt %r, CSV %r, t tests %r" % (got_text, got_csv, want))
    note = [line for line in txt_lines if line.startswith("95% lower case or +")]
    print("significance footnote:", note)
    if note != ["95% lower case or +, 99% UPPER CASE or ++"]:
        FAULTS.append("no significance-level footnote under the printed markers: %r" % note)
    # MSE: the t of each mean over its standard error, its markers and (PRO 1) its probability.
    records = csv_records(os.path.join(work, "stats Tables.csv"))
    k = next(i for i, r in enumerate(records) if r[:2] == ["RS", "Value of t test"])
    mk, pr = records[k + 1], records[k + 2]
    for c, x in enumerate((every, a, b)):
        one = stats.ttest_1samp(x, 0)
        check("%s CSV t of mean over se" % ("total", "column 1", "column 2")[c], float(records[k][2 + c]),
              one.statistic, 1e-9)
        check("%s CSV its probability" % ("total", "column 1", "column 2")[c], float(pr[2 + c]), one.pvalue, 1e-12)
    print("MSE records:", records[k][:2], mk, pr[:2])
    if mk[0] != "MK" or [m.strip() for m in mk[2:5]] != ["++"] * 3 or pr[:2] != ["RS", "Probability"]:
        FAULTS.append("MSE markers or probabilities: %r %r" % (mk, pr))
    # The t tests between the columns (TTT 1): row i, column j holds the pooled t of mean j less mean i.
    m2 = section(txt, "M2", "M3")
    at = m2.index("t-tests")
    for c, (x, other) in enumerate(((a, b), (b, a))):
        row = m2[at + 1 + 2 * c].split()
        t = stats.ttest_ind(other, x)
        level = 100 - 100 * t.pvalue
        mark = "++" if level >= 99 else "+" if level >= 95 else ""
        mark = mark.replace("+", "-") if t.statistic < 0 else mark
        cell = row[1:][1 - c]
        value = re.match(r"^-?\d*\.?\d+", cell).group(0)
        check("t test of column %d against column %d" % (2 - c, c + 1), value, t.statistic)
        print("  its marker %r (t test %r), the diagonal %r" % (cell[len(value):], mark, row[1:][c]))
        if cell[len(value):] != mark or row[1:][c] != "-":
            FAULTS.append("t-test row %d: %r, want the marker %r and '-' on the diagonal" % (c + 1, row, mark))
    # Lettered columns within their header group (SHG 1): the higher mean carries the letter of the lower,
    # in upper case at SLB.
    m3 = section(txt, "M3", "M4")
    mean = next(x for x in m3 if x.startswith("Mean score")).split()[3:]
    t = stats.ttest_ind(b, a)
    level = 100 - 100 * t.pvalue
    want = ["3.125", "4.647" + ("A" if level >= 99 else "a" if level >= 95 else "")]
    print("lettered means: %r, t test level %.2f gives %r" % (mean, level, want))
    if mean != want:
        FAULTS.append("lettered means: %r, want %r" % (mean, want))
    # TTT 2: one row per position in the header group, each after an empty line and without a label: the
    # first column against itself and the second, then the second against itself.
    m4 = section(txt, "M4", "")
    at = m4.index("t-tests")
    block = [x.split() for x in m4[at + 1:at + 7]]
    t = stats.ttest_ind(b, a)
    want = [[], ["-", "%.1f++" % t.statistic], ["Probability", ".0000", ".0000"], [], ["-"], ["Probability", ".0000"]]
    print("TTT 2 block: %r, t test %.4f" % (block, t.statistic))
    if block != want:
        FAULTS.append("TTT 2 block: %r, want %r" % (block, want))
    # Chi-square of the header group (both columns, four rows).
    table = [[CELLS[(g, q)] for q in (1, 2)] for g in (1, 2, 3, 4)]
    chi, p, dof, _ = stats.chi2_contingency(table, correction=False)
    check("group chi-square", text["Chi-square"][0], chi)
    check("group degrees of freedom", text["Degrees of freedom"][0], dof)
    check("group chi-square probability", text["Probability'''"][0], p)
    check("CSV chi-square", rs["Chi-square"][1], chi, 1e-6)


def grid_markers(build, work):
    """Column-proportion markers beside the counts of both parts of a CON grid (the second part below)."""
    write_data(work, "grid.asc", CELLS)
    tables = ("START TABLES,\nFORMAT=SIG 1/SLA 95/SLB 99,\nTABULATE #G1 = $REGION * $Q1,\n"
              "+TABULATE #G2 = $REGION * $Q1,\nFINISH TABLES,")
    txt = run_tables(build, work, "grid", "C(A)=grid.asc,", ct.DEFINE_FIXED, tables)
    if txt is None:
        return
    total = [sum(n for (g, q), n in CELLS.items() if q == c) for c in (1, 2)]
    lines = open(txt, encoding="utf-8-sig").read().splitlines()
    print("\n".join(lines[:12]))
    for region in range(1, 5):
        want = []
        for c in (0, 1):
            x, rest = CELLS[(region, c + 1)], CELLS[(region, 2 - c)]
            n1, n2 = total[c], total[1 - c]
            pooled = (x + rest) / (n1 + n2)
            z = (x / n1 - rest / n2) / (pooled * (1 - pooled) * (1 / n1 + 1 / n2)) ** 0.5
            level = 100 - 100 * 2 * stats.norm.sf(abs(z))
            mark = "++" if level >= 99 else "+" if level >= 95 else ""
            want.append(mark.replace("+", "-") if z < 0 else mark)
        label = str(region)
        got = [[re.sub(r"^\d+", "", t) for t in x.split()[1:]] for x in lines if x.startswith(label + " ")]
        print("grid %s: %r, z test %r in both parts" % (label, got, want))
        if got != [["", want[0], want[1]]] * 2:
            FAULTS.append("grid %s: %r, want %r in both parts" % (label, got, want))


def minmax_rows(build, work):
    """MMC 3: the rows in a block of four become (missing, lower, estimate, upper) of the first row's count
    A, with A +- t(A) A / sqrt(A) and t the 95 per cent value of Student's t for A - 1 degrees of freedom."""
    write_data(work, "mmc.asc", CELLS)
    tables = "START TABLES,\nFORMAT=MMC 3/NRTV,\nTABULATE #X1 = $REGION * $Q1,\nFINISH TABLES,"
    txt = run_tables(build, work, "mmc", "C(A)=mmc.asc,", ct.DEFINE_FIXED, tables)
    if txt is None:
        return
    lines = open(txt, encoding="utf-8-sig").read().splitlines()
    print("\n".join(lines[1:14]))
    got = {int(x.split()[0]): x.split()[1:] for x in lines if re.match(r"^[1-4] ", x)}
    first = [sum(CELLS[(1, q)] for q in (1, 2)), CELLS[(1, 1)], CELLS[(1, 2)]]
    want = {1: ["-"] * 3, 2: [], 3: [], 4: []}
    for a in first:
        h = stats.t.ppf(0.975, a - 1) * a / math.sqrt(a)
        want[2].append("%d" % round(max(a - h, 0)))
        want[3].append("%d" % a)
        want[4].append("%d" % round(a + h))
    print("mmc rows %r, Student's t limits %r" % (got, want))
    if got != want:
        FAULTS.append("mmc rows %r, want %r" % (got, want))


# Records per (X, Q1) for the percentages of minimum and maximum rows: X 1 and 5 open the two blocks of
# four rows; their counts, all above 61, make t = 1.96.
MMC_CELLS = {(1, 1): 90, (1, 2): 70, (2, 1): 12, (2, 2): 9, (3, 1): 15, (3, 2): 11, (4, 1): 8, (4, 2): 14,
             (5, 1): 80, (5, 2): 65, (6, 1): 5, (6, 2): 7, (7, 1): 9, (7, 2): 6, (8, 1): 4, (8, 2): 10}


def minmax_percentages(build, work):
    """MMC 3 with column and row percentages: a row of a block shows its lower limit, estimate or upper
    limit as a percentage of a base's, crossed (lower over the base's upper, estimate over its estimate,
    upper over its lower), at most 100. Column percentages take the column's base: the total row (its
    figure as all three), or after a base row the block holding it; row percentages take the total
    column's block of the same row. Checked in Tables.txt, Tables.csv and Tables.xml."""
    write_data(work, "mmcp.asc", MMC_CELLS)
    tables = ("START TABLES,\nFORMAT=MMC 3/RTH,\nTABULATE #P1 (F=DPR 1) = $BLK * $Q1,\n"
              "TABULATE #P2 (F=DPR 1) = $BLK * $Q1,\nV #P2 = 'All<B>;b;c;d;e;f;g;h',\nFINISH TABLES,")
    txt = run_tables(build, work, "mmcp", "CSV2,\nXTABML,\nC(A)=mmcp.asc,",
                     ct.DEFINE_FIXED + "\nDEFINE S $BLK = $40/1-8,", tables)
    if txt is None:
        return
    t196 = struct.unpack("f", struct.pack("f", 1.96))[0]

    def count(x, c):
        return sum(MMC_CELLS[(x, q)] for q in (1, 2)) if c == 0 else MMC_CELLS[(x, c)]

    def block(x, c):
        a = count(x, c)
        return (max(a - t196 * a / math.sqrt(a), 0), a, a + t196 * a / math.sqrt(a))

    def crossed(v, b, k):
        return min(100.0, 100.0 * v[k] / b[2 - k])

    totals = [sum(count(x, c) for x in range(1, 9)) for c in range(3)]
    # {(table, label): (column percentages, row percentages)}; None where the row shows none.
    want = {}
    for table, labels in (("P1", list("12345678")), ("P2", ["All"] + list("bcdefgh"))):
        want[(table, "Total")] = (None, [100.0 * totals[c] / totals[0] for c in range(3)])
        for x in range(1, 9):
            first, k, label = (1 if x <= 4 else 5), (x - 1) % 4 - 1, labels[x - 1]
            if k < 0:
                pv = None if label == "All" else [None] * 3
                want[(table, label)] = (pv, [None] * 3)
                continue
            base = [block(1, c) if table == "P2" else (totals[c],) * 3 for c in range(3)]
            want[(table, label)] = ([crossed(block(first, c), base[c], k) for c in range(3)],
                                    [crossed(block(first, c), block(first, 0), k) for c in range(3)])
    # Tables.txt: a row's label and counts, then its column and row percentage lines (cells may touch).
    got_txt, got_csv, got_xml = {}, {}, {}
    table, last = None, None
    for line in open(txt, encoding="utf-8-sig").read().splitlines():
        if line.startswith("Table "):
            table, last = line.split()[1], None
        elif line.strip() and table and not line.strip().startswith("Page"):
            if line[0] != " ":
                last = line.split()[0]
                got_txt[(table, last)] = []
            if last is not None:
                rest = line[len(last):] if line[0] != " " else line
                got_txt[(table, last)].append(re.findall(r"\d+(?:\.\d+)?%?|-", rest))
    with open(os.path.join(work, "mmcp Tables.csv"), encoding="utf-8-sig", newline="") as fh:
        for rec in csv.reader(fh):
            if rec[0] == "TB":
                table = rec[1]
            elif rec[0] in ("RT", "RW"):
                last = rec[1].strip()
                got_csv[(table, last)] = {}
            elif rec[0] in ("PV", "PH"):
                got_csv[(table, last)][rec[0]] = [v.strip() for v in rec[2:]]
    root = ET.parse(os.path.join(work, "mmcp Tables.xml")).getroot()
    q = lambda tag: "{http://www.xtabml.org/2004/xtab}" + tag
    for tb in root.iter(q("table")):
        name = tb.findtext(q("t")).strip()
        types = [x.get("type") for x in tb.findall(q("statistic"))]
        edge = tb.find(q("edge"))
        labels = [e.findtext(q("t")).strip() for e in edge.iter() if e.tag in (q("element"), q("summary"))]
        for label, row in zip(labels, tb.find(q("data")).findall(q("r"))):
            cells = [[v.text or "" for v in c.findall(q("v"))] or None for c in row.findall(q("c"))]
            got_xml[(name, label)] = dict(zip(types, cells))
    print("\n".join(open(txt, encoding="utf-8-sig").read().splitlines()[:60]))

    def same(got, want):
        got = None if got is None else [g.rstrip("%") for g in got]
        if want is None:
            return got is None or all(g in ("", "-") or float(g) == 0 for g in got)
        if got is None or len(got) != len(want):
            return False
        return all((w is None and (g in ("", "-") or float(g) == 0)) or
                   (w is not None and re.match(r"^-?[\d.]+$", g) and abs(float(g) - w) <= 0.05 + 1e-6)
                   for g, w in zip(got, want))

    for key, (pv, ph) in sorted(want.items()):
        txt_lines = got_txt.get(key, [])
        txt_pv = txt_lines[1] if len(txt_lines) > 2 else None
        txt_ph = txt_lines[-1] if len(txt_lines) > 1 else None
        csv_r = got_csv.get(key, {})
        xml_r = got_xml.get((key[0], key[1]), {})
        checks = [("txt PV", txt_pv, pv), ("txt PH", txt_ph, ph), ("csv PV", csv_r.get("PV"), pv),
                  ("csv PH", csv_r.get("PH"), ph), ("xml rtv", xml_r.get("rtv"), pv),
                  ("xml rth", xml_r.get("rth"), ph)]
        for what, got, w in checks:
            ok = same(got, w)
            print("%s %-5s %-7s %r want %r %s" % (key[0], key[1], what, got,
                                                 None if w is None else ["-" if v is None else "%.2f" % v for v in w],
                                                 "" if ok else "FAULT"))
            if not ok:
                FAULTS.append("mmcp %s %s %s: %r, want %r" % (key[0], key[1], what, got, w))


def variable_means(build, work):
    """A table of a statistics variable (@$AGE): the mean, standard deviation and t test against the rest of
    AGE in each column, from the sums its rows keep."""
    lines, serial, ages = [], 0, {1: [], 2: []}
    for (region, q1), n in sorted(CELLS.items()):
        for k in range(n):
            serial += 1
            age = 18 + (region * 7 + k * 3) % 50
            ages[q1].append(age)
            lines.append(("%05d    %d   %2d" % (serial, q1, age)).ljust(39) + str(region))
    with open(os.path.join(work, "ages.asc"), "w", newline="") as f:
        f.write("".join(x + "\r\n" for x in lines))
    tables = ("START TABLES,\nFORMAT=AVG/SDV/TTF/PRO 1/DPA 3/DPS 3,\nTABULATE #A1 = @$AGE * $Q1,\n"
              "FINISH TABLES,")
    txt = run_tables(build, work, "ages", "CSV2,\nC(A)=ages.asc,", ct.DEFINE_FIXED, tables)
    if txt is None:
        return
    lines = open(txt, encoding="utf-8-sig").read().splitlines()
    print("\n".join(x for x in lines if x.strip()))
    text = text_rows(lines)
    a, b = np.array(ages[1], dtype=float), np.array(ages[2], dtype=float)
    for c, x in enumerate((np.concatenate((a, b)), a, b)):
        check("AGE column %d mean" % c, text["Mean score"][c], x.mean())
        check("AGE column %d sd" % c, text["Standard deviation"][c], x.std(ddof=1))
    for c, (x, rest) in enumerate(((a, b), (b, a))):
        t = stats.ttest_ind(x, rest)
        check("AGE column %d t against the rest" % (c + 1), text["F-tests"][c], t.statistic)


def ks_probability(lam):
    """The probability the K-S tests read from their table of critical values."""
    for limit, p in ((1.95, 0.001), (1.73, 0.005), (1.63, 0.01), (1.48, 0.025), (1.36, 0.05), (1.22, 0.1)):
        if lam > limit:
            return p
    return 1.0


def ks_matrix(build, work):
    """K-S tests between columns (SHG U, a grouping level below 0): row i, column j of the matrix holds the D
    of columns i and j at the label's decimals, then (PRO) its probability from the table of critical values;
    the total column and the diagonal hold no test."""
    cells = dict(CELLS)
    cells.update({(1, 3): 5, (2, 3): 10, (3, 3): 20, (4, 3): 40})
    write_data(work, "ks.asc", cells)
    define = "%KST='K-S tests<D4>',\n" + ct.DEFINE_FIXED + "\nDEFINE S $Q3 = $10/1-3,\n" + SCORES
    tables = ("START TABLES,\nFORMAT=KST/PRO 1/SHG U,\nTABULATE #K1 = $REGION * $Q3,\n"
              "H #K1 = 'One;Two;Three',\nFINISH TABLES,")
    txt = run_tables(build, work, "ks", "C(A)=ks.asc,", define, tables)
    if txt is None:
        return
    lines = open(txt, encoding="utf-8-sig").read().splitlines()
    print("\n".join(x for x in lines if x.strip()))
    if "K-S tests" not in lines:
        FAULTS.append("no K-S matrix in the table")
        return
    at = lines.index("K-S tests")
    block = [x.split() for x in lines[at + 1:at + 7]]
    columns = [samples(cells, q) for q in (1, 2, 3)]
    for i, name in enumerate(("One", "Two", "Three")):
        row, pro = block[2 * i], block[2 * i + 1]
        if row[0] != name or pro[0] != "Probability" or len(row) != 4 or len(pro) != 4:
            FAULTS.append("K-S matrix row %d: %r %r" % (i + 1, row, pro))
            continue
        for j in range(3):
            if i == j:
                if float(row[1 + j]) != 0:
                    FAULTS.append("K-S matrix diagonal %d: %r" % (i + 1, row[1 + j]))
                continue
            x, y = columns[i], columns[j]
            ks = stats.ks_2samp(x, y)
            check("K-S D of columns %d and %d" % (i + 1, j + 1), row[1 + j], ks.statistic)
            lam = ks.statistic / math.sqrt((len(x) + len(y)) / (len(x) * len(y)))
            check("  its probability", pro[1 + j], ks_probability(lam))
            # The table's probability bounds scipy's asymptotic one.
            if float(pro[1 + j]) < 1 and not stats.kstwobign.sf(lam) <= float(pro[1 + j]):
                FAULTS.append("K-S probability %s of columns %d and %d above scipy's %g" %
                              (pro[1 + j], i + 1, j + 1, stats.kstwobign.sf(lam)))


REPORT_LINE = re.compile(r"^(?:\.\.\t)?(Mean t test against (?:total|column), (?:t value|probability|probabilty)|"
                         r"Z test value|t test value|probability) (-?\d+\.\d{6})$")


def report_lines(stdout):
    """The memory report's test lines of a run's listing: (mean tests, proportion tests), each [(label, value)]."""
    means, props = [], []
    for line in stdout.splitlines():
        m = REPORT_LINE.match(line.rstrip("\r"))
        if m:
            (means if m.group(1).startswith("Mean") else props).append((m.group(1), float(m.group(2))))
    return means, props


def level(p):
    c = 100 - 100 * p
    return 100 if c >= 99.9 else int(c)


def memory_report(build, work):
    """INFO lists the values of the mean and proportion tests at levels of 90 and above: against the total
    and between lettered columns (a comparison-list column "probability", one of the own group "probabilty"),
    z tests (SIG 1) and t tests with their probabilities (SIG 3); at most 100 lines of each in a run, and
    none without INFO."""
    cells = dict(CELLS)
    cells.update({(1, 3): 5, (2, 3): 10, (3, 3): 20, (4, 3): 40})
    write_data(work, "info.asc", cells)
    define = ct.DEFINE_FIXED + "\nDEFINE S $Q3 = $10/1-3,\n" + SCORES
    repeats = 30
    tables = ("START TABLES,\nFORMAT=AVG,\nTABULATE #A1 = $REGION * $Q3,\nFORMAT=SHG 1,\n"
              "TABULATE #A2 = $REGION * $Q3,\nH #A2 = 'G\\One (a);Two (b);H\\Three (c) +a+',\n"
              "FORMAT=NAVG/SHG 11/SIG 1,\nTABULATE #P1 = $REGION * $Q1,\nFORMAT=SIG 3,\n"
              "TABULATE #P2 = $REGION * $Q1,\nFORMAT=AVG/SIG 1,\n" +
              "".join("TABULATE #B%d = $REGION * $Q3,\n" % k for k in range(repeats)) + "FINISH TABLES,")
    x = [samples(cells, q) for q in (1, 2, 3)]
    # Mean tests: each column against the rest, then in A2 Two against One (own group) and Three against
    # One (its comparison list).
    against_total = []
    for c in range(3):
        t = stats.ttest_ind(x[c], np.concatenate([x[k] for k in range(3) if k != c]))
        if level(t.pvalue) >= 90:
            against_total += [("Mean t test against total, t value", t.statistic),
                              ("Mean t test against total, probability", t.pvalue)]
    two, three = stats.ttest_ind(x[0], x[1]), stats.ttest_ind(x[0], x[2])
    want_means = against_total + [("Mean t test against column, t value", two.statistic),
                                  ("Mean t test against column, probabilty", two.pvalue),
                                  ("Mean t test against column, t value", three.statistic),
                                  ("Mean t test against column, probability", three.pvalue)]
    # Proportion tests of each column against the rest of the total (records of Q1 3 are in the total of a
    # table of Q1), row by row: SIG 1 z, SIG 3 t (N - 2 degrees of freedom, pq / (1 - 1/N)) and its
    # probability.
    def proportions(columns, variant):
        out = []
        base = lambda q: sum(cells[(g, q)] for g in (1, 2, 3, 4))
        for g in (1, 2, 3, 4):
            for q in columns:
                xc, nc = cells[(g, q)], base(q)
                xr, nr = sum(cells[(g, k)] for k in (1, 2, 3)) - xc, sum(base(k) for k in (1, 2, 3)) - nc
                pq = (xc + xr) / (nc + nr) * (1 - (xc + xr) / (nc + nr))
                if variant == 1:
                    z = abs(xc / nc - xr / nr) / math.sqrt(pq * (1 / nc + 1 / nr))
                    if z > 1.6449:
                        out.append(("Z test value", z))
                else:
                    z = abs(xc / nc - xr / nr) / math.sqrt(pq * (1 / nc + 1 / nr) / (1 - 1 / (nc + nr)))
                    p = 2 * stats.t.sf(z, nc + nr - 2)
                    if level(p) >= 90:
                        out += [("t test value", z), ("probability", p)]
        return out
    want_props = proportions((1, 2), 1) + proportions((1, 2), 3)
    due_means = len(want_means) + repeats * len(against_total)
    due_props = len(want_props) + repeats * len(proportions((1, 2, 3), 1))
    print("memory report: %d mean test lines and %d proportion test lines due" % (due_means, due_props))
    if due_means <= 100 or due_props <= 100:
        FAULTS.append("memory report: the fixture no longer passes 100 lines (%d, %d)" % (due_means, due_props))
    for rcp in ("INFO,\n", ""):
        r = run(build, work, "info", rcp + "C(A)=info.asc,", define, tables)
        if r.returncode != 0:
            FAULTS.append("info (%r): run failed (result %d)\n%s" % (rcp, r.returncode, r.stdout[-3000:]))
            continue
        means, props = report_lines(r.stdout)
        if not rcp:
            print("without INFO: %d and %d lines" % (len(means), len(props)))
            if means or props:
                FAULTS.append("test values listed without INFO: %r %r" % (means[:4], props[:4]))
            continue
        print("with INFO: %d mean test lines, %d proportion test lines" % (len(means), len(props)))
        for got, want, what in ((means, want_means, "mean"), (props, want_props, "proportion")):
            if len(got) != 100:
                FAULTS.append("%s test lines: %d, want 100" % (what, len(got)))
            if [g[0] for g in got[:len(want)]] != [w[0] for w in want]:
                FAULTS.append("%s test lines %r, want %r" % (what, got[:len(want)], want))
                continue
            for (label, value), (_, expected) in zip(got, want):
                check("  " + label, value, expected, 2e-6)


def constant_scores(build, work):
    """Columns whose records all share one score. 2.3 squared leaves a rounding remainder in the sums of a
    column of 45 or 17 records: its standard deviation and error are 0, and it gets no t of its mean
    (MSE). C1: column 1 all 2.3, column 2 mixed; its tests against the rest and the mean markers as scipy
    gives them. C2: every record 2.3: no test against the rest, no marker."""
    define = ct.DEFINE_FIXED + "\nV $REGION = 'North<V0.7>;East<V2.3>;South<V5.9>;West<V7.1>',"
    tables = ("START TABLES,\nFORMAT=AVG/SDV/SER/MSE/TTF/DPA 4/DPS 4,\nTABULATE #C1 = $REGION * $Q1,\n"
              "FINISH TABLES,")
    scores = {1: 0.7, 2: 2.3, 3: 5.9, 4: 7.1}
    for name, cells in (("C1", {(2, 1): 45, (1, 2): 10, (2, 2): 17, (4, 2): 9}),
                        ("C2", {(2, 1): 45, (2, 2): 17})):
        write_data(work, name + ".asc", cells)
        txt = run_tables(build, work, name, "CSV2,\nC(A)=%s.asc," % name, define, tables)
        if txt is None:
            continue
        lines = open(txt, encoding="utf-8-sig").read().splitlines()
        print("\n".join(x for x in lines if x.strip()))
        csvp = os.path.join(work, name + " Tables.csv")
        rs = csv_rows(csvp)
        print("CSV RS records:", rs)
        x = [np.array([scores[g] for (g, q), n in sorted(cells.items()) for _ in range(n) if c in (0, q)])
             for c in (0, 1, 2)]
        for c in range(3):
            constant = len(set(x[c])) == 1
            what = "%s column %d" % (name, c)
            check(what + " mean", rs["Mean score"][c], x[c].mean(), 1e-9)
            # A constant column: exactly 0, not a rounding remainder.
            check(what + " sd", rs["Standard deviation"][c], 0.0 if constant else x[c].std(ddof=1), 0 if constant else 1e-9)
            check(what + " se", rs["Standard error"][c], 0.0 if constant else stats.sem(x[c]), 0 if constant else 1e-9)
            tmean = None if constant else x[c].mean() / stats.sem(x[c])
            got = rs.get("Value of t test", [None] * 3)[c]
            if (got is None) != (tmean is None) or (tmean is not None and abs(got - tmean) > 1e-6):
                FAULTS.append("%s t of the mean: %r, want %r" % (what, got, tmean))
        want_marks = ["", "", ""]
        for c, (a, b) in enumerate(((x[1], x[2]), (x[2], x[1])), 1):
            if len(set(a)) == 1 and len(set(b)) == 1:
                continue
            t = stats.ttest_ind(a, b)
            level = 100 - 100 * t.pvalue
            mark = "++" if level >= 99 else "+" if level >= 95 else ""
            want_marks[c] = mark.replace("+", "-") if t.statistic < 0 else mark
            ftests = next((x.split()[1:] for x in lines if x.startswith("F-tests")), [])
            check("%s column %d t against the rest" % (name, c), ftests[c - 1] if len(ftests) == 2 else None,
                  t.statistic, 0.0051)
        if name == "C2" and any(re.search(r"\d", line) for line in lines if line.startswith("F-tests")):
            FAULTS.append("C2 t against the rest: %r, want none" % [x for x in lines if x.startswith("F-tests")])
        got_marks = csv_markers(csvp, "Mean score") or ["", "", ""]
        print("%s mean markers: CSV %r, t tests %r" % (name, got_marks, want_marks))
        if got_marks != want_marks:
            FAULTS.append("%s mean markers: CSV %r, t tests %r" % (name, got_marks, want_marks))


def ranked_scores(build, work):
    """Rows ranked (RNK, "<G" from North to West) whose scores are class limits given by "<L" (and West's
    "<H"): each row's high is the low of the row after it as written, so North 0-10, East 10-20, South
    20-30, West 30-40 whatever order ranking prints them in. North holds more than three quarters of every
    column, so the median and the quartiles fall in it."""
    cells = {(1, 1): 30, (1, 2): 20, (2, 1): 3, (2, 2): 2, (3, 1): 1, (3, 2): 1, (4, 1): 4, (4, 2): 3}
    limits = {1: (0, 10), 2: (10, 20), 3: (20, 30), 4: (30, 40)}
    write_data(work, "ranked.asc", cells)
    define = ct.DEFINE_FIXED + "\nV $REGION = 'North<L0><G1B>;East<L10>;South<L20>;West<L30><H40><G1E>',"
    tables = ("START TABLES,\nFORMAT=RNK 1/AVG/SDV/MED/ILE 4/PSV/PSD 1/DPA 4/DPS 4,\n"
              "TABULATE #R1 = $REGION * $Q1,\nFINISH TABLES,")
    r = run(build, work, "ranked", "CSV2,\nC(A)=ranked.asc,", define, tables)
    txt = os.path.join(work, "ranked Tables.txt")
    if r.returncode != 0 or not os.path.exists(txt):
        FAULTS.append("ranked: run failed (result %d)\n%s" % (r.returncode, r.stdout[-3000:]))
        return
    print("\n".join(x for x in open(txt, encoding="utf-8-sig").read().splitlines() if x.strip()))
    if "475" in r.stdout:
        FAULTS.append("ranked: warning 475 listed")
    csvp = os.path.join(work, "ranked Tables.csv")
    # Rows by their totals, largest first; each label with its mid-point score.
    totals = {g: sum(n for (k, q), n in cells.items() if k == g) for g in limits}
    order = sorted(limits, key=lambda g: -totals[g])
    names = {1: "North", 2: "East", 3: "South", 4: "West"}
    want = ["%s (%.1f)" % (names[g], sum(limits[g]) / 2) for g in order]
    got = [rec[1].strip() for rec in csv_records(csvp) if rec[0] == "RW"]
    print("ranked rows: %r" % got)
    if got != want:
        FAULTS.append("ranked rows %r, want %r" % (got, want))
    rs = csv_rows(csvp)
    print("CSV RS records:", rs)
    for c in range(3):
        x = np.array([sum(limits[g]) / 2 for (g, q), n in sorted(cells.items()) for _ in range(n) if c in (0, q)])
        check("ranked column %d mean" % c, rs["Mean score"][c], x.mean(), 1e-9)
        check("ranked column %d sd" % c, rs["Standard deviation"][c], x.std(ddof=1), 1e-9)
        north = sum(n for (g, q), n in cells.items() if g == 1 and c in (0, q))
        for label, q in (("Medians", 0.5), ("Quartile 1", 0.25), ("Quartile 3", 0.75)):
            if label in rs:
                check("ranked column %d %s" % (c, label), rs[label][c], 10.0 * len(x) * q / north, 1e-9)
            else:
                FAULTS.append("ranked: no %s record" % label)


def display_items(build, work):
    """Without DIS a V item marked "<E" (no code text) is a label without figures: the rows after it keep
    their codes, so the means are those of the scores 1 to 4 over every record."""
    cells = {(1, 1): 5, (2, 1): 6, (3, 1): 7, (4, 1): 8, (1, 2): 1, (2, 2): 2, (3, 2): 3, (4, 2): 4}
    write_data(work, "display.asc", cells)
    define = ct.DEFINE_FIXED + "\nV $REGION = 'North<V1>;Note<E>;East<V2>;South<V3>;West<V4>',"
    tables = "START TABLES,\nFORMAT=NDIS/AVG,\nTABULATE #D1 = $REGION * $Q1,\nFINISH TABLES,"
    txt = run_tables(build, work, "display", "CSV2,\nC(A)=display.asc,", define, tables)
    if txt is None:
        return
    lines = open(txt, encoding="utf-8-sig").read().splitlines()
    print("\n".join(x for x in lines if x.strip()))
    note = [x.split() for x in lines if "Note" in x]
    if note != [["Note"]]:
        FAULTS.append("display: the label marked <E> %r, want Note alone" % note)
    rs = csv_rows(os.path.join(work, "display Tables.csv"))
    for c in range(3):
        x = np.array([g for (g, q), n in sorted(cells.items()) for _ in range(n) if c in (0, q)], dtype=float)
        check("display column %d mean" % c, rs.get("Mean score", [None] * 3)[c], x.mean(), 1e-9)


def median_at_class_end(build, work):
    """North (score 5, class up to 10, no lower limit) holds exactly half of every column: the median is
    the mean of North's upper limit and East's lower limit, (10 + 10) / 2; North's missing lower limit is
    not used."""
    cells = {(1, 1): 6, (1, 2): 4, (2, 1): 3, (2, 2): 2, (3, 1): 3, (3, 2): 2}
    write_data(work, "halves.asc", cells)
    define = ct.DEFINE_FIXED + "\nV $REGION = 'North<V5><H10>;East<L10><H20>;South<L20><H30>;West<L30><H40>',"
    tables = "START TABLES,\nFORMAT=AVG/MED,\nTABULATE #H1 = $REGION * $Q1,\nFINISH TABLES,"
    if run_tables(build, work, "halves", "CSV2,\nC(A)=halves.asc,", define, tables) is None:
        return
    rs = csv_rows(os.path.join(work, "halves Tables.csv"))
    for c in range(3):
        check("halves column %d median" % c, rs.get("Medians", [None] * 3)[c], 10.0, 1e-9)


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="cl_table_stats_")
    try:
        statistics_rows(build, work)
        grid_markers(build, work)
        minmax_rows(build, work)
        minmax_percentages(build, work)
        variable_means(build, work)
        ks_matrix(build, work)
        memory_report(build, work)
        constant_scores(build, work)
        ranked_scores(build, work)
        display_items(build, work)
        median_at_class_end(build, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in FAULTS:
        print("FAULT:", f)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(main())
