#!/usr/bin/env python3
"""Significance markers of printed tables, from generated records run through clrun.exe: the column-
proportion markers of every data cell and the mean markers of lettered columns, for SIG 1 to 6, TTV 1 to 3,
SHG 0, 1, 10 and 11, the total column printed or not, comparison lists, MARKERSEP and effective bases of a
weighted table (the rest of the total with its own effective base, also with heavy weights outside the
column), against the tests worked out here from the records (scipy's normal and t distributions).
" Tables.txt", " Tables.csv" and " Tables.xml" must carry the same marker text in every cell."""
import csv
import math
import os
import random
import re
import shutil
import sys
import tempfile
import xml.etree.ElementTree as ET

try:
    from scipy import stats
except ImportError:
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "cl_print"))
sys.path.insert(0, os.path.join(ROOT, "tests", "cl_execute"))
from check_tables_files import run  # noqa: E402

FAULTS = []

# R: the rows (scores 1, 2 and 4), C: one of five columns, B: any of five columns, W: a weight 1 to 5.
DEFINE = """RECORD LENGTH 80,
SERIAL NUMBER IN COLUMNS 1-5,
DEFINE S $R = $30/1-3,
DEFINE S $C = $31/1-5,
DEFINE M $B = $20/1, $21/1, $22/1, $23/1, $24/1,
DEFINE I $W = $34-35,
V $R = 'Low<V1>;Mid<V2>;High<V4>',"""
SCORES = {1: 1.0, 2: 2.0, 3: 4.0}
ROWS = {1: "Low", 2: "Mid", 3: "High"}

# Headings: groups (a, b) and (c, d, e); the second with comparison lists.
GROUPS = "'G\\One (a);Two (b);H\\Three (c);Four (d);Five (e)'"
LISTS = "'G\\One (a) +cd+;Two (b) +?+;H\\Three (c);Four (d) +?+;Five (e)'"
PLAIN = "'One (a);Two (b);Three (c);Four (d);Five (e)'"


def make_records(seed=38, n=900):
    """Records (r, c, columns of b, w): the row's chances and the columns' sizes differ by column; b holds c
    and some others, column 1 more often with a high row and column 2 with a low one."""
    rnd = random.Random(seed)
    chances = {1: (0.30, 0.45, 0.25), 2: (0.26, 0.44, 0.30), 3: (0.40, 0.40, 0.20), 4: (0.33, 0.37, 0.30),
               5: (0.22, 0.40, 0.38)}
    out = []
    for _ in range(n):
        c = rnd.choices((1, 2, 3, 4, 5), weights=(3, 2, 2, 2, 1))[0]
        r = rnd.choices((1, 2, 3), weights=chances[c])[0]
        b = {c} | {k for k in (1, 2, 3, 4, 5) if rnd.random() < 0.25}
        if r == 3 and rnd.random() < 0.2:
            b.add(1)
        if r == 1 and rnd.random() < 0.2:
            b.add(2)
        out.append((r, c, sorted(b), rnd.randint(1, 5)))
    return out


def write_records(path, records):
    lines = []
    for k, (r, c, b, w) in enumerate(records, 1):
        line = [" "] * 40
        line[0:5] = "%05d" % k
        for j in b:
            line[18 + j] = "1"
        line[29] = str(r)
        line[30] = str(c)
        line[33:35] = "%2d" % w
        lines.append("".join(line))
    with open(path, "w", newline="") as f:
        f.write("".join(x + "\r\n" for x in lines))


# ---- The tests as worked out by hand from their definitions ----

CONFIDENCE = [0.0] + [round(stats.norm.isf((1 - i / 100) / 2), 4) for i in range(1, 100)] + [3.2905]


def level_of(p):
    c = 100 - 100 * p
    if c < 0 or c > 100:
        return 0
    return 100 if c >= 99.9 - 1e-9 else int(c)


def prop_level(sig, one_sided, n1, n2, o, w1, w2, x1, x2):
    """(level, sign) of the proportions x1/w1 and x2/w2 with the bases n1 and n2 and the overlap o."""
    if min(w1, w2, n1, n2) <= 1e-9:
        return 0, 1
    p1, p2 = x1 / w1, x2 / w2
    if p1 == p2:
        return 0, 1
    sign = -1 if p1 > p2 else 1
    if one_sided and not p1 > p2:
        return 0, sign
    v = sig if 2 <= sig <= 6 else 1
    if v not in (5, 6):
        o = 0
    p = (x1 + x2) / (w1 + w2)
    pq, f, big, diff = p * (1 - p), 1 / n1 + 1 / n2, n1 + n2, abs(p1 - p2)
    if v == 1:
        var = f * pq
    elif v == 2:
        var = p1 * (1 - p1) / n1 + p2 * (1 - p2) / n2
    else:
        if v in (4, 6):
            if diff <= f / 2:
                return 0, sign
            diff -= f / 2
        fo = f - 2 * o / (n1 * n2) if v in (5, 6) else f
        var = fo * pq / (1 - 1 / big)
    if var <= 1e-9:
        return 0, sign
    z = diff / math.sqrt(var)
    if v >= 3:
        return level_of(2 * stats.t.sf(z, big - o - 2)), sign
    level = 0
    while level < 100 and z > CONFIDENCE[level + 1]:
        level += 1
    return level, sign


def marker_total(level, sign, sla=95, slb=99):
    if level < sla:
        return ""
    c = "-" if sign < 0 else "+"
    return c * 2 if level >= slb else c


def marker_letter(level, letters, sla=95, slb=99):
    if level < sla:
        return ""
    return letters.upper() if level >= slb else letters


def append(text, marker, sep):
    if not marker:
        return text
    return text + ("." if sep and text else "") + marker


class Columns:
    """The five columns of a heading: letters, comparison lists (passed on as the layout does) and groups."""

    def __init__(self, heading):
        items = heading.strip("'").split(";")
        self.letters, self.lists, self.group = [], [], []
        group = -1
        for k, item in enumerate(items):
            if "\\" in item or k == 0:
                group += 1
            m = re.search(r"\((\w)\)(?: \+([^+ ]*)\+)?", item)
            self.letters.append(m.group(1))
            self.lists.append(m.group(2) or "")
            self.group.append(group)
        # Each column's list passes its letter on to the later columns it names ("?": all up to the next
        # with a "?" of its own), in front of their lists, so that the tests run both ways.
        for i in range(5):
            for letter in self.lists[i]:
                for j in range(i + 1, 5):
                    if letter == "?":
                        if "?" in self.lists[j]:
                            break
                    elif self.letters[j] != letter:
                        continue
                    if self.letters[i] in self.lists[j] or len(self.lists[j]) >= 10:
                        continue
                    self.lists[j] = self.letters[i] + self.lists[j]

    def compared(self, i):
        """The columns of i's comparison list, then the others of its own group."""
        out = []
        for a in self.lists[i]:
            for j in range(i + 1 if a == "?" else 0, 5):
                if self.group[j] == self.group[i]:
                    continue
                if a == "?":
                    if "?" in self.lists[j]:
                        break
                    out.append(j)
                elif self.letters[j] == a:
                    out.append(j)
        return out + [j for j in range(5) if j != i and self.group[j] == self.group[i]]


def column_of(record, multi):
    return record[2] if multi else [record[1]]


def proportion_markers(records, case):
    """{row: [marker of the total, of a to e]} of a table of R by C (or B)."""
    cols, sig, shg, ptc, multi = Columns(case["heading"]), case["sig"], case["shg"], case["ptc"], case["multi"]
    weighted, ess, sep = case.get("weighted", False), case.get("ess", False), case.get("sep", False)
    wt = lambda rec: rec[3] if weighted else 1

    def sums(select):
        w = sum(wt(r) for r in records if select(r))
        n = sum(1 for r in records if select(r))
        w2 = sum(wt(r) ** 2 for r in records if select(r))
        if ess and weighted:
            n = w * w / w2 if w2 > 0 else n
        return w, n, w2
    bases = [sums(lambda r, c=c: c + 1 in column_of(r, multi)) for c in range(5)]
    total = sums(lambda r: True)
    both = [[sum(1 for r in records if a + 1 in column_of(r, multi) and b + 1 in column_of(r, multi))
             if cols.group[a] == 0 and cols.group[b] == 0 and a != b else 0 for b in range(5)] for a in range(5)]
    out = {}
    for row in (1, 2, 3):
        x = [sum(wt(r) for r in records if r[0] == row and c + 1 in column_of(r, multi)) for c in range(5)]
        xt = sum(wt(r) for r in records if r[0] == row)
        text = [""] * 5
        if (shg == 0 or shg >= 10) and ptc:
            for c in range(5):
                nr = total[1] - bases[c][1]
                if ess and weighted:  # the rest's own effective base
                    d = total[2] - bases[c][2]
                    nr = (total[0] - bases[c][0]) ** 2 / d if d > 0 else 0
                if bases[c][1] >= 30 and nr >= 30:
                    level, sign = prop_level(sig, False, nr, bases[c][1], 0, total[0] - bases[c][0], bases[c][0],
                                             xt - x[c], x[c])
                    text[c] = marker_total(level, sign)
        if shg > 0 and shg != 10:
            for i in range(5):
                for j in cols.compared(i):
                    if bases[i][1] < 30 or bases[j][1] < 30:
                        continue
                    level, _ = prop_level(sig, True, bases[i][1], bases[j][1], both[i][j], bases[i][0],
                                          bases[j][0], x[i], x[j])
                    text[i] = append(text[i], marker_letter(level, cols.letters[j]), sep)
        out[ROWS[row]] = ([""] if ptc else []) + text
    return out


def mean_markers(records, case):
    """[marker of the total, of a to e] beside the mean of a table of R by C (or B) with scores."""
    cols, ttv, shg, multi, sep = Columns(case["heading"]), case["ttv"], case["shg"], case["multi"], False
    x = [[SCORES[r[0]] for r in records if c + 1 in column_of(r, multi)] for c in range(5)]
    n = [len(v) for v in x]
    mean = [sum(v) / len(v) for v in x]
    ss = [sum(s * s for s in v) - sum(v) ** 2 / len(v) for v in x]
    text = [""] * 5
    if shg > 0 and shg != 10:
        for i in range(5):
            for j in cols.compared(i):
                if not mean[j] < mean[i]:
                    continue
                f, df, o = 1 / n[i] + 1 / n[j], n[i] + n[j] - 2, 0
                if ttv == 3 and cols.group[i] == 0 and cols.group[j] == 0:
                    o = sum(1 for r in records if i + 1 in r[2] and j + 1 in r[2])
                if ttv in (1, 3):
                    v = (ss[i] + ss[j]) / df
                else:
                    sx, sxx = sum(x[i]) + sum(x[j]), sum(s * s for s in x[i] + x[j])
                    v = (sxx - sx * sx / (n[i] + n[j])) / df
                se = math.sqrt(v * (f - 2 * o / (n[i] * n[j])))
                t = (mean[j] - mean[i]) / se
                level = level_of(2 * stats.t.sf(abs(t), df - o))
                if ttv == 1:  # the pooled test is scipy's own
                    ref = stats.ttest_ind(x[j], x[i])
                    if abs(ref.statistic - t) > 1e-9:
                        FAULTS.append("pooled t by hand %r, scipy %r" % (t, ref.statistic))
                text[i] = append(text[i], marker_letter(level, cols.letters[j]), sep)
    return [""] + text


# ---- The three tables files ----

def text_cells(path, name, rows):
    """{row label: [markers of the columns]} of table name in Tables.txt: each figure's trailing text."""
    lines = open(path, encoding="utf-8-sig").read().splitlines()
    start = lines.index("Table " + name)
    end = next((k for k in range(start + 1, len(lines)) if lines[k].startswith("Table ")), len(lines))
    out = {}
    for line in lines[start:end]:
        for row in rows:
            if line.startswith(row + " ") and row not in out:
                out[row] = [re.sub(r"^-?\d*\.?\d+", "", w) for w in line[len(row):].split()]
    return out


def csv_cells(path):
    """{table: {row label: [markers]}} from the "MK" records after each row's figures."""
    with open(path, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    out, name, label = {}, None, None
    for rec in records:
        if rec[0] == "TB":
            name = rec[1]
            out[name] = {}
        elif rec[0] in ("RW", "RS") and rec[1].strip():
            label = rec[1].strip()
        elif rec[0] == "MK" and name:
            out[name][label] = [v.strip() for v in rec[2:]]
    return out


def xml_cells(path):
    """{table: {row label: [markers]}} from the "mrk" cells of each row."""
    root = ET.parse(path).getroot()
    ns = root.tag[1:].split("}")[0] if root.tag.startswith("{") else ""
    q = (lambda t: "{%s}%s" % (ns, t)) if ns else (lambda t: t)
    out = {}
    for table in root.findall(q("table")):
        name = table.findtext(q("t"))
        types = [s.get("type") for s in table.iter(q("statistic"))]
        labels = [e.findtext(q("t")) for e in table.find(q("edge")).iter() if e.tag in (q("element"), q("summary"))]
        data = {}
        for label, r in zip(labels, table.find(q("data")).findall(q("r"))):
            cells = r.findall(q("c"))
            if "mrk" in types and len(cells) == len(types):
                data[label.strip()] = [(v.text or "").strip() for v in cells[types.index("mrk")].findall(q("v"))]
        out[name] = data
    return out


# name, SIG, SHG, PTC, heading, columns of B (several a record), weighted by W, ESS
PROPORTIONS = [
    ("P1", 1, 1, True, GROUPS, False, False, False),    # within header groups only
    ("P2", 1, 0, True, PLAIN, False, False, False),     # each column against the rest of the total
    ("P3", 1, 10, False, PLAIN, False, False, False),   # no total column printed: no test against it
    ("P4", 2, 11, True, GROUPS, False, False, False),   # both
    ("P5", 3, 1, True, LISTS, False, False, False),     # comparison lists
    ("P6", 4, 11, True, LISTS, False, False, False),
    ("P7", 5, 1, True, GROUPS, True, False, False),     # overlaps of the first group
    ("P8", 6, 1, True, GROUPS, True, False, False),
    ("P9", 3, 1, True, GROUPS, True, False, False),     # the same without the overlap correction
    ("P10", 1, 11, True, GROUPS, False, True, True),    # effective bases of a weighted table
    ("P11", 1, 11, True, GROUPS, False, True, False),
    ("P12", 3, 10, True, PLAIN, True, False, False),
]
# name, TTV, SHG, heading, columns of B
MEANS = [
    ("M1", 1, 1, LISTS, False),
    ("M2", 2, 1, GROUPS, False),
    ("M3", 3, 1, GROUPS, True),     # overlaps of the first group
    ("M4", 1, 1, GROUPS, True),
]
# Heavy weights outside column One: the rest's own effective base stays large where the total's less One's
# falls below MCT (30).
HEAVY = [("E1", 1, 0, True, PLAIN, False, True, True)]


def heavy_records():
    """One: 150 records of weight 1, mostly Low; Two to Five: 40 records each of weight 20."""
    out = []
    for k in range(150):
        out.append((1 if k < 90 else 2 if k < 128 else 3, 1, [1], 1))
    for c in (2, 3, 4, 5):
        for k in range(40):
            out.append((1 if k < 12 else 2 if k < 28 else 3, c, [c], 20))
    return out


# The run with MARKERSEP: "." between two markers of a cell.
SEPARATED = [
    ("S1", 1, 11, True, GROUPS, False, False, False),
    ("S2", 3, 1, True, LISTS, False, False, False),
]


def tables_text(props, means):
    out = ["START TABLES,"]
    for name, sig, shg, ptc, heading, multi, weighted, ess in props:
        if weighted:
            out.append("SELECT WR $W,")
        out.append("FORMAT=NRTV/CLW 12/NAVG/TTV 1/SIG %d/SHG %d/%sPTC/%sESS," % (sig, shg, "" if ptc else "N",
                                                                                "" if ess else "N"))
        out.append("TABULATE #%s = $R * %s," % (name, "$B" if multi else "$C"))
        out.append("H #%s = %s," % (name, heading))
        if weighted:
            out.append("SELECT WR 1,")
    for name, ttv, shg, heading, multi in means:
        out.append("FORMAT=NRTV/CLW 12/AVG/SIG 0/TTV %d/SHG %d/PTC/NESS," % (ttv, shg))
        out.append("TABULATE #%s = $R * %s," % (name, "$B" if multi else "$C"))
        out.append("H #%s = %s," % (name, heading))
    out.append("FINISH TABLES,")
    return "\n".join(out)


def compare(name, files, want):
    """Every cell's marker in the three files against want ({row: [markers]})."""
    text, csvs, xmls = files
    got_text = text_cells(text, name, list(want))
    got_csv = csvs.get(name, {})
    got_xml = xmls.get(name, {})
    for row, markers in want.items():
        shown = ["%-6s" % (m or ".") for m in markers]
        print("  %-3s %-10s want %s" % (name, row, " ".join(shown)))
        for what, got in (("Tables.txt", got_text.get(row)), ("Tables.csv", got_csv.get(row)),
                          ("Tables.xml", got_xml.get(row))):
            if got is None and not any(markers):
                continue  # a row without markers may have no markers record
            if got != markers:
                FAULTS.append("%s %s %s: %r, want %r" % (name, row, what, got, markers))


def run_case(build, work, script, control, props, means, separated=False):
    r = run(build, work, script, control, DEFINE, tables_text(props, means))
    base = os.path.join(work, script + " Tables")
    if r.returncode != 0 or not os.path.exists(base + ".txt"):
        FAULTS.append("%s: run failed (result %d)\n%s" % (script, r.returncode, r.stdout[-3000:]))
        return {}
    files = (base + ".txt", csv_cells(base + ".csv"), xml_cells(base + ".xml"))
    records = run_case.records
    out = {}
    for name, sig, shg, ptc, heading, multi, weighted, ess in props:
        want = proportion_markers(records, {"heading": heading, "sig": sig, "shg": shg, "ptc": ptc,
                                            "multi": multi, "weighted": weighted, "ess": ess, "sep": separated})
        print("%s: SIG %d, SHG %d, %sPTC, %s%s%s" % (name, sig, shg, "" if ptc else "N", heading,
                                                     " B" if multi else "", " weighted" + (" ESS" if ess else "")
                                                     if weighted else ""))
        compare(name, files, want)
        out[name] = want
    for name, ttv, shg, heading, multi in means:
        want = {"Mean score": mean_markers(records, {"heading": heading, "ttv": ttv, "shg": shg, "multi": multi})}
        print("%s: TTV %d, SHG %d, %s%s" % (name, ttv, shg, heading, " B" if multi else ""))
        compare(name, files, want)
        out[name] = want
    return out


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="cl_markers_")
    try:
        run_case.records = make_records()
        write_records(os.path.join(work, "marks.asc"), run_case.records)
        got = run_case(build, work, "marks", "CSV2,\nXTABML,\nC(A)=marks.asc,", PROPORTIONS, MEANS)
        got.update(run_case(build, work, "marksep", "CSV2,\nXTABML,\nMARKERSEP,\nC(A)=marks.asc,", SEPARATED, [],
                            separated=True))
        run_case.records = heavy_records()
        write_records(os.path.join(work, "heavy.asc"), run_case.records)
        heavy = run_case(build, work, "heavy", "CSV2,\nXTABML,\nC(A)=heavy.asc,", HEAVY, [])
        # The total's effective base less One's is below 30: only the rest's own base tests One.
        one = [r for r in run_case.records if r[1] == 1]
        w, w2 = sum(r[3] for r in run_case.records), sum(r[3] ** 2 for r in run_case.records)
        if not (w * w / w2 - len(one) < 30 and heavy.get("E1", {}).get("Low", ["", ""])[1]):
            FAULTS.append("fixture: the heavy weights do not need the rest's own effective base (E1)")
        run_case.records = make_records()
        # The fixture must show what each setting changes.
        plain = proportion_markers(run_case.records, {"heading": GROUPS, "sig": 3, "shg": 1, "ptc": True,
                                                      "multi": False})
        if got.get("P5") == plain:
            FAULTS.append("fixture: the comparison lists change no marker (P5)")
        for a, b, what in (("P7", "P9", "the overlap correction of SIG 5"), ("M3", "M4", "the overlaps of TTV 3"),
                           ("P10", "P11", "the effective bases"), ("P1", "P4", "the tests against the total")):
            if a in got and b in got and got[a] == got[b]:
                FAULTS.append("fixture: %s changes no marker (%s, %s)" % (what, a, b))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in FAULTS:
        print("FAULT:", f)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(main())
