#!/usr/bin/env python3
"""Tables run through clrun.exe whose pages, cells and labels depend on their settings:
- a table placed below the one before it (LBT) whose title fits there but whose first row does not goes
  on on a new page, with every row;
- counts beside percentages (HAL) written in full to the left of each percentage, as times under PNS;
  under FTC without PRC only in the total column; a column without percentages gets its counts on a
  line after them; one that would write over the cell to its left shows ">>";
- the CSV tables file under HAL: no alongside field without counts (PRC and FTC off), an empty alongside
  percentage on the total row without RBL; no "RW" records without PRC (FTC alone);
- a row or column label naming a statistic ("T=" AVG, or NAVG and NSDV: set to 0), or marked "<E",
  shows no row or column, and the rows and columns after it keep their labels;
- IGNORE takes special text names of two letters (%JH); an ignored special text is printed nowhere;
- row and column scores (PSV) in the labels of Tables.csv and Tables.xml.
Expected texts are written from the settings and counted from the data file here; python's csv module and
ElementTree read the tables files."""
import collections
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "cl_execute"))
import check_tables as ct  # noqa: E402

FAULTS = []


def check(what, got, want):
    print("%s: %r" % (what, got))
    if got != want:
        FAULTS.append("%s: %r, expected %r" % (what, got, want))


def run(build, work, script, tables, control="CSV2,\nXTABML,\nC(A)=gen.asc,"):
    """Runs a script (UTF-8 with its mark) through clrun.exe; its output and its text tables' lines."""
    text = "\n".join(["START CONTROL,", control, "FINISH CONTROL,", "START DATA,", ct.DEFINE_FIXED,
                      "FINISH DATA,", tables])
    with open(os.path.join(work, script + ".stp"), "w", newline="", encoding="utf-8-sig") as f:
        f.write(text.replace("\n", "\r\n") + "\r\n")
    r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"),
                        script + ".stp"], cwd=work, capture_output=True, text=True, timeout=240)
    path = os.path.join(work, script + " Tables.txt")
    if r.returncode != 0 or not os.path.exists(path):
        FAULTS.append("%s: run failed (result %d)\n%s" % (script, r.returncode, r.stdout[-3000:]))
        return r.stdout, []
    with open(path, "rb") as f:
        return r.stdout, f.read().decode("utf-8-sig").split("\r\n")


def counts(path):
    """{(region, q1): n} and {(q2 code, q1): n} of the data file, q1 None when blank."""
    region, q2 = collections.Counter(), collections.Counter()
    for line in open(path, encoding="ascii"):
        q1 = int(line[9]) if line[9].strip() else None
        region[(int(line[39]), q1)] += 1
        for c in set(line[10:13].strip()):
            q2[(int(c), q1)] += 1
    return region, q2


def row_counts(cells, code):
    """Total, Q1 1 and Q1 2 of a row code."""
    return [sum(cells[(code, q)] for q in (None, 1, 2)), cells[(code, 1)], cells[(code, 2)]]


def at(pieces):
    """A page line with texts ending at 1-based page columns: [(last column, text)]."""
    s = ""
    for last, text in pieces:
        first = last - len(text) + 1
        s = s.ljust(first - 1) + text + s[last:]
    return s


def table_lines(lines, name):
    """The lines of table name (all its pages) in Tables.txt."""
    out, on = [], False
    for line in lines:
        if line.startswith("Table "):
            on = line.split()[1] == name
        if on:
            out.append(line)
    return out


def time_text(seconds):
    """Seconds as the number hhmmss with ":" between its groups of two digits."""
    digits = str(seconds // 3600 * 10000 + seconds // 60 % 60 * 100 + seconds % 60)
    groups = []
    while digits:
        groups.insert(0, digits[-2:])
        digits = digits[:-2]
    return ":".join(groups)


def pages_case(build, work, q2):
    """LPP 20, LBT 2: T2's title fits below T1, its total row does not; the page ends and T2 goes on."""
    out, lines = run(build, work, "pages", "START TABLES,\nFORMAT=LBT 2/LPP 20/NRTV,\n"
                     "TABULATE #T1 = $REGION * $Q1,\nTABULATE #T2 = $Q2 * $Q1,\nFINISH TABLES,")
    listing = out
    if os.path.exists(os.path.join(work, "pages Listing.txt")):
        with open(os.path.join(work, "pages Listing.txt"), encoding="utf-8-sig", errors="replace") as f:
            listing += f.read()
    check("pages: no overflow message", "422" in listing or "Too many lines" in listing, False)
    pages = "\r\n".join(lines).split("\f")
    page1 = [p for p in pages if "Page 1" in p]
    page2 = [p for p in pages if "Page 2" in p]
    if not page1 or not page2:
        FAULTS.append("pages: no pages 1 and 2")
        return
    p1 = page1[0].split("\r\n")
    check("pages: T2's title below T1 on page 1", "Table T2" in p1 and "Table T1" in p1, True)
    check("pages: no row of T2 on page 1", [l for l in p1[p1.index("Table T2"):] if l.startswith(("Total", "1 "))]
          if "Table T2" in p1 else None, [])
    p2 = page2[0].split("\r\n")
    check("pages: page 2 goes on with T2", [l for l in p2 if l.startswith("Table ")], ["Table T2 (continuation)"])
    for label, code in (("Total", None), ("1", 1), ("2", 2), ("3", 3)):
        want = [1000, 481, 487] if code is None else row_counts(q2, code)
        got = [l.split()[1:] for l in p2 if l.split()[:1] == [label] and l.split()[1:2] != ["1"]]
        check("pages: T2 row %s on page 2" % label, got, [[str(v) for v in want]])
    check("pages: no page longer than 20 lines", max(len(p.split("\r\n")) - 1 for p in pages[1:]) <= 20, True)


TABLES = """START TABLES,
FORMAT=HAL/RTV/PRC/CLW 9/HLS 2,
TABULATE #H1 = $REGION * $Q1,
V #H1 = 'Nord-Öst;Süd;Île;Çay',
FORMAT=PNS 1,
TABULATE #H2 = $REGION * $Q1,
V #H2 = 'Nord-Öst;Süd;Île;Çay',
FORMAT=PNS 0/CLW 5/HLS 1/NPRC/NFTC,
TABULATE #C1 = $REGION * $Q1,
FORMAT=PRC/NRBL,
TABULATE #C2 = $REGION * $Q1,
FORMAT=RBL,
TABULATE #C3 = $REGION * $Q1,
FORMAT=NHAL/NRBL/NRTV/CLW 9,
TABULATE #A1 = $REGION * $Q1,
V #A1 = 'Nord-Öst;Süd;Mittel<T=AVG>;Île;Çay',
H #A1 = 'Männer;Schnitt<T=AVG>;Frauen',
TABULATE #A0 = $REGION * $Q1,
V #A0 = 'Nord-Öst;Mittel<T=NAVG>;Süd;Île;Çay',
H #A0 = 'Männer;Streuung<T=NSDV>;Frauen',
TABULATE #A2 = $REGION * $Q1,
V #A2 = 'Nord-Öst;Hinweis<E>;Süd;Île;Çay',
H #A2 = 'Männer;Notiz<E>;Frauen',
IGNORE %JH.%QQ,
%QQ='Nirgends',
FORMAT=PSV/PSD 2,
TABULATE #S1 = $REGION * $Q1,
V #S1 = 'Nord-Öst<V1>;Süd<V2.5>;Île<V-4>;Çay<V8>',
H #S1 = 'Männer<V1>;Frauen<V2>',
FORMAT=NPSV,
TABULATE #S2 = $REGION * $Q1,
V #S2 = 'Nord-Öst<V1>;Süd<V2.5>;Île<V-4>;Çay<V8>',
H #S2 = 'Männer<V1>;Frauen<V2>',
FORMAT=HAL/RTV/NPRC/FTC/CLW 9/HLS 2,
TABULATE #F1 = $REGION * $Q1,
FORMAT=PRC/NFTC,
TABULATE #F2 = $REGION * $Q1,
H #F2 = 'Männer;Frauen<R>',
FINISH TABLES,"""
REGIONS = ["Nord-Öst", "Süd", "Île", "Çay"]


def alongside_cases(lines, region):
    """H1, H2: each row's count ends HLS (2) places plus the percentage's width (3) before the end of the
    percentage; the column ends are those of the column headings (Total, 1, 2)."""
    for name, times in (("H1", False), ("H2", True)):
        t = table_lines(lines, name)
        heads = next((l for l in t if l.split() == ["Total", "1", "2"]), "")
        ends = [m.end() for m in re.finditer(r"\S+", heads)]
        if len(ends) != 3:
            FAULTS.append("%s: no column headings" % name)
            continue
        for code, label in enumerate(REGIONS, 1):
            n = row_counts(region, code)
            bases = [1000, 481, 487]
            pieces = [(len(label), label)]
            for k in range(3):
                pct = "%d%%" % int(100.0 * n[k] / bases[k] + 0.5)
                pieces.append((ends[k] - 3 - 2, time_text(n[k]) if times else str(n[k])))
                pieces.append((ends[k] + 1, pct))
            want = at(pieces)
            got = next((l for l in t if l.startswith(label + " ")), None)
            check("%s %s line" % (name, label), got, want)


def counts_apart_cases(lines, region):
    """F1 (FTC without PRC): counts beside the total column's percentages only. F2: Frauen has no
    percentages ("<R"), so its counts come on a line of their own after the percentages."""
    for name in ("F1", "F2"):
        t = table_lines(lines, name)
        heads = next((l for l in t if l.startswith(" ") and l.split()[:1] == ["Total"]), "")
        ends = [m.end() for m in re.finditer(r"\S+", heads)]
        if len(ends) != 3:
            FAULTS.append("%s: no column headings" % name)
            continue
        total = next((l for l in t if l.startswith("Total ")), None)
        want_total = at([(5, "Total"), (ends[0], "1000")] +
                        ([] if name == "F1" else [(ends[1], "481"), (ends[2], "487")]))
        check("%s total row" % name, total, want_total)
        for code in range(1, 5):
            n = row_counts(region, code)
            pieces = [(1, str(code))]
            for k in range(2 if name == "F2" else 3):
                if k == 0 or name == "F2":
                    pieces.append((ends[k] - 3 - 2, str(n[k])))
                pieces.append((ends[k] + 1, "%d%%" % int(100.0 * n[k] / (1000, 481, 487)[k] + 0.5)))
            want = [at(pieces)] + ([at([(ends[2], str(n[2]))])] if name == "F2" else [])
            i = next((i for i, l in enumerate(t) if l.startswith("%d " % code)), None)
            check("%s row %d lines" % (name, code), t[i:i + len(want)] if i is not None else None, want)


def narrow_case(build, work, region):
    """HAL at the default column width: a count that would write over the cell to its left is too big
    (">>" before its percentage when two places are free); the cells it would have hidden stay whole."""
    out, lines = run(build, work, "narrow", "START TABLES,\nFORMAT=HAL/RTV/PRC/RBL,\n"
                     "TABULATE #N1 = $REGION * $Q1,\nFINISH TABLES,")
    t = table_lines(lines, "N1")
    # Here not even ">>" finds two blank places: the count is left out, the percentages stay whole.
    check("N1 total row", next((l.split() for l in t if l.startswith("Total ")), None),
          ["Total", "1000", "100%", "100%", "100%"])
    for code in range(1, 5):
        n = row_counts(region, code)
        pct = ["%d%%" % int(100.0 * v / b + 0.5) for v, b in zip(n, (1000, 481, 487))]
        check("N1 row %d" % code, next((l.split() for l in t if l.startswith("%d " % code)), None),
              [str(code), str(n[0]), pct[0], pct[1], pct[2]])
    check("N1 counts too big", re.findall(r"value too big, (\d+) occurences", out), ["10"])


def csv_records(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    out, name = {}, None
    for r in records:
        if r[0] == "TB":
            name = r[1] if len(r) > 1 else None
            out[name] = []
        elif name is not None:
            out[name].append(r)
    return out


def csv_cases(tables, region):
    # C1: HAL without PRC and FTC is off: one field a column, the percentages in "PV".
    c1 = tables["C1"]
    check("C1 record lengths", sorted({len(r) for r in c1 if r[0] in ("CL", "RT", "PV")}), [5])
    check("C1 RW records", [r for r in c1 if r[0] == "RW"], [])
    # C2: the total row's alongside percentages are empty without RBL; C3: 100% with it.
    for name, pct in (("C2", ""), ("C3", "100%")):
        rt = [r for r in tables[name] if r[0] == "RT"]
        check("%s RT" % name, rt, [["RT", "Total", "1000", pct, "481", pct, "487", pct]])
    # F1: FTC without PRC writes no "RW": the percentages go in "PV" records with the row's label, two
    # fields a column (HAL stays for the total row's counts), each in the second, alongside field.
    check("F1 record codes", sorted({r[0] for r in tables["F1"]}), ["BL", "CL", "PV", "RT", "TE"])
    pv = [r for r in tables["F1"] if r[0] == "PV"]
    check("F1 PV lengths and labels", [(len(r), r[1].strip()) for r in pv], [(8, str(c)) for c in range(1, 5)])
    for code, r in enumerate(pv, 1):
        n = row_counts(region, code)
        check("F1 PV %d" % code, [round(float(r[k].rstrip("%")), 9) for k in (3, 5, 7)] + [r[2], r[4], r[6]],
              [round(100.0 * v / b, 9) for v, b in zip(n, (1000, 481, 487))] + ["", "", ""])
    rw = [r for r in tables["C2"] if r[0] == "RW"]
    for code, r in enumerate(rw, 1):
        n = row_counts(region, code)
        got = [r[2], r[4], r[6]] + [round(float(r[k].rstrip("%")), 9) for k in (3, 5, 7)]
        want = [str(v) for v in n] + [round(100.0 * v / b, 9) for v, b in zip(n, (1000, 481, 487))]
        check("C2 RW %d count and percentage" % code, got, want)


def statistic_label_case(lines, tables, xml_rows, xml_cols, region):
    # A1: "Mittel<T=AVG>" shows no row; Île and Çay keep their codes 3 and 4. A0: the statistic set to 0
    # ("<T=NAVG>", "<T=NSDV>") is no code text either: nothing shows, and Çay and Frauen are not lost.
    # A2: an item marked "<E" is no code text and shows nothing under DIS.
    for name, extra in (("A1", ["Mittel", "Schnitt"]), ("A0", ["Mittel", "Streuung"]), ("A2", ["Hinweis", "Notiz"])):
        want = {label: [str(v) for v in row_counts(region, code)] for code, label in enumerate(REGIONS, 1)}
        got = {r[1]: r[2:] for r in tables[name] if r[0] == "RW"}
        check("%s CSV rows" % name, got, want)
        text = {l.split()[0]: l.split()[1:] for l in table_lines(lines, name) if l.split()[:1] and
                l.split()[0] in REGIONS + extra}
        check("%s text rows" % name, text, want)
        check("%s XML rows" % name, xml_rows.get(name), ["Total"] + REGIONS)
        # The statistic's column takes no column of the cells: Frauen keeps its label over Q1's second code.
        check("%s CSV columns" % name, [r for r in tables[name] if r[0] == "CL"],
              [["CL", "", "Total", "Männer", "Frauen"]])
        check("%s XML columns" % name, xml_cols.get(name), ["Total", "Männer", "Frauen"])
        heads = [l.split() for l in table_lines(lines, name) if l.startswith(" ") and l.split()[:1] == ["Total"]]
        check("%s text column headings" % name, heads[:1], [["Total", "Männer", "Frauen"]])
        check("%s statistic labels in Tables.txt" % name,
              [w for w in extra if any(w in l for l in table_lines(lines, name))], [])


def score_cases(tables, xml_rows, xml_cols):
    scored = ["Nord-Öst (1.00)", "Süd (2.50)", "Île (-4.00)", "Çay (8.00)"]
    check("S1 CSV row labels (PSV, PSD 2)", [r[1] for r in tables["S1"] if r[0] == "RW"], scored)
    check("S1 CSV column labels", [r for r in tables["S1"] if r[0] == "CL"], [["CL", "", "Total", "Männer", "Frauen"]])
    check("S1 XML rows", (xml_rows.get("S1") or [])[:5], ["Total"] + scored)
    check("S1 XML columns", xml_cols.get("S1"), ["Total", "Männer (1.00)", "Frauen (2.00)"])
    check("S2 CSV row labels (no PSV)", [r[1] for r in tables["S2"] if r[0] == "RW"], REGIONS)
    check("S2 XML columns", xml_cols.get("S2"), ["Total", "Männer", "Frauen"])


def xml_labels(path):
    root = ET.parse(path).getroot()
    ns = root.tag[1:].split("}")[0] if root.tag.startswith("{") else ""
    q = (lambda t: "{%s}%s" % (ns, t)) if ns else (lambda t: t)
    rows, cols = {}, {}
    for table in root.findall(q("table")):
        name = table.findtext(q("t"))
        edges = table.findall(q("edge"))
        labels = [[e.findtext(q("t")) for e in edge.iter() if e.tag in (q("element"), q("summary"))] for edge in edges]
        rows[name], cols[name] = labels[0], labels[1]
    return rows, cols


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="cl_print_cases_")
    try:
        ct.generate(work)
        region, q2 = counts(os.path.join(work, "gen.asc"))
        pages_case(build, work, q2)
        narrow_case(build, work, region)
        out, lines = run(build, work, "cases", TABLES)
        # Only C2 and C3 (CLW 5): the counts of columns 1 and 2 would write over the percentage to their
        # left, in 4 rows, and in the total row too with RBL.
        check("tables with values too big", re.findall(r"#(\w+) output as \w+, value too big, (\d+) occurences", out),
              [("C2", "8"), ("C3", "10")])
        alongside_cases(lines, region)
        # IGNORE %JH.%QQ: accepted; the ignored special text is kept nowhere.
        check("IGNORE: faults listed", re.findall(r"\bF 3\d\d .*", out), [])
        check("IGNORE: the ignored text printed", [l for l in lines if "Nirgends" in l], [])
        counts_apart_cases(lines, region)
        csvp, xmlp = (os.path.join(work, "cases Tables." + e) for e in ("csv", "xml"))
        if os.path.exists(csvp) and os.path.exists(xmlp):
            tables = csv_records(csvp)
            xml_rows, xml_cols = xml_labels(xmlp)
            csv_cases(tables, region)
            statistic_label_case(lines, tables, xml_rows, xml_cols, region)
            score_cases(tables, xml_rows, xml_cols)
        else:
            FAULTS.append("cases: no tables files")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in FAULTS:
        print("FAULT:", f)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(main())
