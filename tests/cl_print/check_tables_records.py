#!/usr/bin/env python3
"""The records of " Tables.csv" and the groups of " Tables.xml" for compiled tables run through clrun.exe:
row headings, group headings, column letters (CSV2 L), label tags (PLM), information records (CSV2 I), flagged columns (MCF),
percent signs (PCB), unweighted figures (PUC), check limits (LMA, LMB), a total held to the end (TTB),
times (PNS), the second part of a CON grid, a %TEX cell, statistics labels over two lines and a column
whose percentages show its counts ("<Y"). Python's csv module reads the CSV file,
xmllint and ElementTree the XML file; the figures are counted from the data file here. Decimals and
percent signs set by FORMAT statements of their own and by a table's own formats in " Tables.txt"."""
import collections
import csv
import decimal
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "cl_execute"))
sys.path.insert(0, os.path.join(ROOT, "tests", "cl_print"))
import check_tables as ct  # noqa: E402
import check_tables_files as tf  # noqa: E402

DEFINE = ct.DEFINE_FIXED + """
V $REGION='Coast\\North<JR>;South<ML2>;Inland\\East;West',
H $Q1='Gender\\Male (A) +B+;Female (B)',
%AVG='Mean*score',
%MED='Median*of the scores',"""

LMA, LMB, MCF = 125, 116, 482

TABLES = """START TABLES,
SELECT WR $AGE,
FORMAT=PCB/PUC/MCF %d/LMA %d/LMB %d/TTB/UNC,
TABULATE #T1 = $REGION * $Q1,
SELECT WR 1,
FORMAT=NPCB/NPUC/MCF 0/LMB 0/LMA 0/NTTB/NUNC,
TABULATE #T2 = $REGION * $Q1,
FORMAT=CON,
TABULATE #T3 = $Q2 * $Q1,
FORMAT=NCON/PNS 1/PLM,
TABULATE #T4 = $REGION * $Q1,
FORMAT=PNS 0/NPLM/AVG/MED/RTV/DPA 3,
TABULATE #T5 = $REGION * $Q1,
V #T5 = 'North<L0><V1><H2>;South<L2><V3><H4>;East<L4><V5><H6>;West<L6><V7><H8>',
H #T5 = 'Male;Female<Y>',
FORMAT=NAVG/NMED,
FINISH TABLES,
START MANIP,
MT #L = (100, 0, 30),
MT #L = %%TEX(#L, 'none', 0, 0),
FINISH MANIP,""" % (MCF, LMA, LMB)

REGIONS = ["North", "South", "East", "West"]

# (Q1, Q2) of the records of the formats run.
FMT_RECORDS = [(1, 1), (2, 1), (1, 2), (1, 3), (2, 2), (1, 1), (2, 3)]
FMT_DEFINE = """RECORD LENGTH 80,
SERIAL NUMBER IN COLUMNS 1-5,
DEFINE S $Q1 = $10/1-2,
DEFINE S $Q2 = $11/1-3,"""
FMT_TABLES = """START TABLES,
FORMAT=DPR 2,
TABULATE #P1 = $Q2 * $Q1,
FORMAT=DBL,
FORMAT=DPT 1/PCT,
TABULATE #P2 = $Q2 * $Q1,
TABULATE #P3 (F=NPCT/DPR 0) = $Q2 * $Q1,
FORMAT=NPCS,
TABULATE #P4 = $Q2 * $Q1,
FINISH TABLES,"""
# Table: decimals and percent signs of its counts, then of its percentages.
FMT_WANT = {"P1": (0, "", 2, "%"), "P2": (1, "%", 2, "%"), "P3": (1, "", 0, "%"), "P4": (1, "", 2, "")}


def counts(path):
    """Cells of the data file: {(region, q1): n}, {(q2 code, q1): n}, {q1: n}."""
    region, q2, q1n = collections.Counter(), collections.Counter(), collections.Counter()
    for line in open(path, encoding="ascii"):
        q1 = int(line[9]) if line[9].strip() else None
        reg = int(line[39])
        q1n[q1] += 1
        region[(reg, q1)] += 1
        for c in set(line[10:13].strip()):
            q2[(int(c), q1)] += 1
    return region, q2, q1n


def tables_of(records):
    out, name = {}, None
    for r in records:
        if r[0] == "TB":
            name = r[1]
            out[name] = []
        elif name is not None:
            out[name].append(r)
    return out


def time_text(seconds):
    """Seconds as the number hhmmss with ":" between its groups of two digits."""
    digits = str(seconds // 3600 * 10000 + seconds // 60 % 60 * 100 + seconds % 60)
    groups = []
    while digits:
        groups.insert(0, digits[-2:])
        digits = digits[:-2]
    return ":".join(groups)


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="cl_tables_records_")
    ct.generate(work)
    r = tf.run(build, work, "rec", "CSV2 LI,\nXTABML,\nC(A)=gen.asc,", DEFINE, TABLES)
    csvp, xmlp, txtp = (os.path.join(work, "rec Tables." + e) for e in ("csv", "xml", "txt"))
    if r.returncode != 0 or not all(os.path.exists(p) for p in (csvp, xmlp, txtp)):
        print("run failed (result %d)\n%s" % (r.returncode, r.stdout[-3000:]))
        return 1
    region, q2, q1n = counts(os.path.join(work, "gen.asc"))
    with open(csvp, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    t = tables_of(records)
    faults = []

    def check(what, got, want):
        print("%s: %r" % (what, got))
        if got != want:
            faults.append("%s: %r, expected %r" % (what, got, want))

    # T1: headings, letters, flags, percent signs, unweighted figures, check limits, TTB.
    t1 = t["T1"]
    codes = [x[0] for x in t1]
    check("T1 records", codes[:7], ["CH", "CL", "CM", "CF", "IN", "RT", "CP"])
    check("T1 CH", t1[0], ["CH", "", "", "", "Gender", ""])
    check("T1 CL (option L)", t1[1], ["CL", "", "Unweighted", "Total", "Male", "Female"])
    check("T1 CM", t1[2], ["CM", "", "", "", "(A) +B", "(B) +A"])
    bases = [float(v) for v in t1[5][2:]]  # the weighted bases of the total row
    check("T1 CF (MCF %d)" % MCF, t1[3], ["CF", ""] + ["***" if b < MCF else "" for b in bases] + [""])
    check("T1 IN", t1[4], ["IN", "T1", "6", "4", "1", "1", "DIS", "/LMA%d/LMB%d/MCF%d/PCB/PUC/TTB/UNC/" % (LMA, LMB, MCF)])
    check("T1 headings", [x[1] for x in t1 if x[0] == "RH"], ["Coast", "Inland"])
    check("T1 BL before each data row", codes.count("BL"), 4)
    uc = {x[1]: x[2:] for x in t1 if x[0] == "UC"}
    marks = [x[2:] for x in t1 if x[0] == "MK"]
    for i, name in enumerate(REGIONS):
        n = [region[(i + 1, 1)], region[(i + 1, 2)]]
        tot = sum(region[(i + 1, q)] for q in (None, 1, 2))
        check("T1 UC %s" % name, uc.get(name), [str(v) for v in (tot, tot, n[0], n[1])])
        want = [" << " if v - 1e-6 < LMB else " < " if v - 1e-6 < LMA else "" for v in [tot, tot] + n]
        check("T1 MK %s (LMA %d, LMB %d)" % (name, LMA, LMB), marks[i], want)
    check("T1 ends with the held row", codes[-2:], ["RU", "TE"])
    # T2 with T3 below it (CON): the second part's rows follow a second "IN" record, T3's own (with CON).
    t2 = t["T2"]
    info = [i for i, x in enumerate(t2) if x[0] == "IN"]
    check("T2 IN records", [t2[i][1:] for i in info], [["T2", "5", "3", "2", "2", "DIS", "/"],
                                                         ["T3", "3", "3", "2", "2", "DIS", "/CON/"]])
    second = [x for x in t2[info[1]:] if x[0] == "RW"]
    for code in (1, 2, 3):
        want = [str(sum(q2[(code, q)] for q in (None, 1, 2))), str(q2[(code, 1)]), str(q2[(code, 2)])]
        check("T2 second part row %d" % code, second[code - 1][2:], want)
    # T4 under PNS 1: counts as times; under PLM the labels keep their layout tags.
    north, south = [x for x in t["T4"] if x[0] == "RW"][:2]
    check("T4 labels (PLM)", [north[1], south[1]], ["North<JR>", "South<ML2>"])
    check("T4 North (PNS 1)", north[2:],
          [time_text(sum(region[(1, q)] for q in (None, 1, 2))), time_text(region[(1, 1)]),
           time_text(region[(1, 2)])])
    # %TEX: the cell shows its text in all three files.
    tex = [x for x in t["L"] if x[0] == "RW"]
    check("L %TEX cell in the CSV", tex[0][1:], ["    1", "none"])
    text_lines = [l.rstrip() for l in open(txtp, encoding="utf-8-sig")]
    # The printed T4 shows the same times.
    t4_lines, name = [], None
    for line in text_lines:
        if line.startswith("Table "):
            name = line.split()[1]
        elif name == "T4" and line.split()[:1] == ["North"]:
            t4_lines.append(line.split())
    check("T4 North in Tables.txt (PNS 1)", [x[-3:] for x in t4_lines[:1]],
          [[time_text(sum(region[(1, q)] for q in (None, 1, 2))), time_text(region[(1, 1)]),
            time_text(region[(1, 2)])]])
    check("L %TEX cell in Tables.txt", [l.split() for l in text_lines if l.endswith("none")], [["1", "none"]])
    # T5: the labels of the mean and the median go over two lines; "<Y" puts Female's counts into "PV".
    t5 = t["T5"]
    codes5 = [x[0] for x in t5]
    mean_at, median_at = codes5.index("RH"), codes5.index("RI")
    check("T5 mean label lines", [t5[mean_at][:2], t5[mean_at + 1][:2]], [["RH", "Mean"], ["RS", "score"]])
    check("T5 median label lines", [t5[median_at][:2], t5[median_at + 1][:2]],
          [["RI", "Median"], ["RS", "of the scores"]])
    n = [sum(region[(i + 1, q)] for q in (None, 1, 2)) for i in range(4)]
    mean = sum((2 * i + 1) * n[i] for i in range(4)) / sum(n)
    check("T5 total mean", abs(float(t5[mean_at + 1][2]) - mean) < 1e-9, True)
    male = sum(region[(i + 1, 1)] for i in range(4))
    for i, name in enumerate(REGIONS):
        rw = [x for x in t5 if x[0] == "RW"][i]
        pv = t5[t5.index(rw) + 1]
        check("T5 %s counts" % name, rw[2:], [str(n[i]), str(region[(i + 1, 1)]), str(region[(i + 1, 2)])])
        check("T5 %s PV: Male's percentage, Female's count" % name,
              [pv[0], round(float(pv[3].rstrip("%")), 9), pv[4]], ["PV", round(100.0 * region[(i + 1, 1)] / male, 9), rw[4]])
    # XML: xmllint, the headings as groups, the second part outside them, the %TEX cell.
    lint = subprocess.run(["xmllint", "--noout", xmlp], capture_output=True, text=True)
    check("xmllint", lint.returncode, 0)
    root = ET.parse(xmlp).getroot()
    q = lambda tag: "{http://www.xtabml.org/2004/xtab}" + tag
    tables = {x.findtext(q("t")): x for x in root.findall(q("table"))}
    edge = tables["T2"].find(q("edge")).find(q("group"))
    groups = [(g.findtext(q("t")), [e.findtext(q("t")) for e in g.iter(q("element"))]) for g in edge.findall(q("group"))]
    check("T2 row groups", groups, [("Coast", ["North", "South"]), ("Inland", ["East", "West"]),
                                    ("", ["    1", "    2", "    3"])])
    rows = tables["T2"].find(q("data")).findall(q("r"))
    check("T2 XML second part counts", [[v.text for v in r.find(q("c")).findall(q("v"))] for r in rows[5:]],
          [x[2:] for x in second])
    cols = tables["T2"].findall(q("edge"))[1].find(q("group"))
    check("T2 column group", [(g.findtext(q("t")), [e.findtext(q("t")) for e in g.iter(q("element"))])
                              for g in cols.findall(q("group"))], [("Gender", ["Male (A) +B+", "Female (B)"])])
    cell = tables["L"].find(q("data")).findall(q("r"))[1].find(q("c")).find(q("v")).text
    check("L %TEX cell in the XML", cell, "none")
    first = tables["T5"].find(q("data")).findall(q("r"))[1].findall(q("c"))
    check("T5 North in the XML: Female's count as its rtv", first[1].findall(q("v"))[2].text,
          first[0].findall(q("v"))[2].text)
    # Minimum show and MCB: a run with MINSHOW=120 and a table with MCB 482.
    r = tf.run(build, work, "show", "CSV2,\nXTABML,\nMINSHOW=120,\nC(A)=gen.asc,", ct.DEFINE_FIXED,
               "START TABLES,\nFORMAT=MCB 482,\nTABULATE #S1 = $REGION * $Q1,\nFINISH TABLES,")
    showp = os.path.join(work, "show Tables.csv")
    if r.returncode != 0 or not os.path.exists(showp):
        faults.append("show: run failed (result %d)\n%s" % (r.returncode, r.stdout[-3000:]))
    else:
        with open(showp, encoding="utf-8-sig", newline="") as f:
            show = [x for x in csv.reader(f) if x[0] == "RW"]
        base = [sum(q1n.values()), q1n[1], q1n[2]]
        for i, name in enumerate(REGIONS):
            cells = [sum(region[(i + 1, q)] for q in (None, 1, 2)), region[(i + 1, 1)], region[(i + 1, 2)]]
            want = ["~" if c < 120 or cells[0] < 120 else "**" if b <= 482 else str(c)
                    for c, b in zip(cells, base)]
            check("S1 row %d (MINSHOW 120, MCB 482)" % (i + 1), show[i][2:], want)
        root = ET.parse(os.path.join(work, "show Tables.xml")).getroot()
        second = root.find(q("table")).find(q("data")).findall(q("r"))[2].find(q("c"))
        check("S1 row 2 in the XML", [v.text for v in second.findall(q("v"))],
              ["<<" if x == "~" else x for x in show[1][2:]])
    # The same with cells one character wide (a right margin wider than the columns): the minimum-show
    # mark of a count below the minimum still fits its cell; counts too wide for it print ">".
    r = tf.run(build, work, "show1", "MINSHOW=120,\nC(A)=gen.asc,", ct.DEFINE_FIXED,
               "START TABLES,\nFORMAT=MRC 40,\nTABULATE #S1 = $REGION * $Q1,\nFINISH TABLES,")
    show1p = os.path.join(work, "show1 Tables.txt")
    if r.returncode != 0 or not os.path.exists(show1p):
        faults.append("show1: run failed (result %d)\n%s" % (r.returncode, r.stdout[-3000:]))
    else:
        lines = open(show1p, encoding="utf-8-sig").read().splitlines()
        for i in range(len(REGIONS)):
            cells = [sum(region[(i + 1, q)] for q in (None, 1, 2)), region[(i + 1, 1)], region[(i + 1, 2)]]
            row = [x for x in lines if x.split()[:1] == [str(i + 1)]]
            want = ["~" if c < 120 or cells[0] < 120 else ">" for c in cells]
            check("show1 row %d in one-character cells" % (i + 1), row[0].split()[1:] if row else None, want)
    # A table whose every count is below the minimum marks its cells "<<"; one character of it fits.
    r = tf.run(build, work, "show2", "MINSHOW=100000,\nC(A)=gen.asc,", ct.DEFINE_FIXED,
               "START TABLES,\nFORMAT=MRC 40,\nTABULATE #S1 = $REGION * $Q1,\nFINISH TABLES,")
    show2p = os.path.join(work, "show2 Tables.txt")
    if r.returncode != 0 or not os.path.exists(show2p):
        faults.append("show2: run failed (result %d)\n%s" % (r.returncode, r.stdout[-3000:]))
    else:
        lines = open(show2p, encoding="utf-8-sig").read().splitlines()
        rows = [x.split()[1:] for x in lines if x[:1] not in ("", " ") and x.split()[0] in ("Total", "1", "2", "3", "4")]
        check("show2 rows in one-character cells", rows, [["<"] * 3] * 5)
    # Formats of FORMAT statements before the tables and of a table's own list, in Tables.txt.
    with open(os.path.join(work, "fmt.asc"), "w", newline="") as f:
        for serial, (q1, q2) in enumerate(FMT_RECORDS, 1):
            f.write(("%05d    %d%d" % (serial, q1, q2)).ljust(79) + "\r\n")
    r = tf.run(build, work, "fmt", "C(A)=fmt.asc,", FMT_DEFINE, FMT_TABLES)
    fmtp = os.path.join(work, "fmt Tables.txt")
    if r.returncode != 0 or not os.path.exists(fmtp):
        faults.append("fmt: run failed (result %d)\n%s" % (r.returncode, r.stdout[-3000:]))
    else:
        lines, name = {}, None
        for line in open(fmtp, encoding="utf-8-sig"):
            if line.startswith("Table "):
                name = line.split()[1]
                lines[name] = []
            elif name and line.strip() and not line.strip().startswith(("Total", "Page")):
                lines[name].append("".join(line.split()))

        def text(v, places, sign):
            return str(decimal.Decimal(v).quantize(decimal.Decimal(1).scaleb(-places), decimal.ROUND_HALF_UP)) + sign

        bases = [len(FMT_RECORDS)] + [sum(1 for q1, _ in FMT_RECORDS if q1 == k) for k in (1, 2)]
        for table, (dpt, pct, dpr, pcs) in FMT_WANT.items():
            want = []
            for code in (1, 2, 3):
                n = [sum(1 for q1, q2 in FMT_RECORDS if q2 == code and k in (0, q1)) for k in (0, 1, 2)]
                want.append("%d" % code + "".join(text(c, dpt, pct) for c in n))
                want.append("".join(text(decimal.Decimal(100 * c) / b, dpr, pcs) for c, b in zip(n, bases)))
            check("%s rows in Tables.txt" % table, lines.get(table), want)
    for f in faults:
        print("FAULT", f)
    if faults:
        print("files kept in", work)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
