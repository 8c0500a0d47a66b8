#!/usr/bin/env python3
"""One table's figures in Tables.txt, Tables.csv and Tables.xml, run through clrun.exe: each case a table
whose percentages, statistics, footnote or identifier are worked out here from the data file and the
settings, and read back from the three files (python's csv module and ElementTree read the tables files):
- base columns ("<B" in H) under RTH: the columns after a base column take it as their base; the base
  column shows 100% under RBL and nothing without it;
- CRV: the running sums of column percentages start again with every table;
- the unweighted total column (UNC) has no row percentage wherever it stands (UCS, UCR, TTR);
- TTB with a base-marked row: the total row, printed last, is 100% of itself, and under RBL the
  base-marked row is 100% of itself, the rows after it percentages of it;
- a table's own footnote is its "FT" record;
- a text-only label ("<A") is where the statistics go, once;
- a table identifier with letters outside ASCII is written as it is;
- under HAL the percentage records carry each percentage in the second field, the first left empty;
- a row whose first record is its markers' ("MK") carries the row's label there;
- statistics rows show "**" in the columns whose base is at or below MCB, in all three files;
- a column's own percentage setting ("<T=RTH>", "<T=NRTV>") empties its cells of a kind the table prints
  and adds no kind the table does not print, in all three files (CRV sums too);
- under MINSHOW, in tables of two parts (CON), a part below the setting as a whole shows "<<" in every
  cell of Tables.txt, whichever part it is; the other part marks only its cells below the setting ("~",
  the CMS character); the CSV file marks the same cells "~" and the XML file "<<"."""
import csv
import decimal
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_print_cases import table_lines  # noqa: E402

FAULTS = []
XT = "{http://www.xtabml.org/2004/xtab}"

# Records: serial in 1-5, A (2 codes) in 10, B (4 codes) in 11, C (3 codes) in 12.
DEFINE = """RECORD LENGTH 40,
SERIAL NUMBER IN COLUMNS 1-5,
DEFINE S $A = $10/1-2,
DEFINE S $B = $11/1-4,
DEFINE S $C = $12/1-3,
DEFINE W $WT = $A,"""


def check(what, got, want):
    print("%s: %r" % (what, got))
    if got != want:
        FAULTS.append("%s: %r, expected %r" % (what, got, want))


def records():
    rnd = random.Random(9401)
    return [{"A": rnd.randint(1, 2), "B": rnd.choice([1, 2, 2, 3, 3, 3, 4]), "C": rnd.choice([1, 1, 2, 3, 3])}
            for _ in range(83)]


def count(recs, row, col):
    """counts[r][c]: r 0 the total row, c 0 the total column."""
    nr, nc = {"A": 2, "B": 4, "C": 3}[row], {"A": 2, "B": 4, "C": 3}[col]
    return [[sum(1 for x in recs if (r == 0 or x[row] == r) and (c == 0 or x[col] == c)) for c in range(nc + 1)]
            for r in range(nr + 1)]


def run(build, work, name, tables, head="START CONTROL,\nCSV2,\nXTABML,\nC(A)=fig.asc,\nFINISH CONTROL,\n"):
    text = head + "\n".join(["START DATA,", DEFINE, "FINISH DATA,", "START TABLES,", tables, "FINISH TABLES,"])
    with open(os.path.join(work, name + ".stp"), "w", newline="", encoding="utf-8-sig") as f:
        f.write(text.replace("\n", "\r\n") + "\r\n")
    r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"), name + ".stp"],
                       cwd=work, capture_output=True, text=True, timeout=240)
    paths = [os.path.join(work, name + " Tables." + e) for e in ("txt", "csv", "xml")]
    if r.returncode != 0 or not all(os.path.exists(p) for p in paths):
        FAULTS.append("%s: run failed (result %d)\n%s" % (name, r.returncode, r.stdout[-3000:]))
        return None
    with open(paths[0], "rb") as f:
        txt = f.read().decode("utf-8-sig").split("\r\n")
    with open(paths[1], encoding="utf-8-sig", newline="") as f:
        recs = list(csv.reader(f))
    return txt, csv_tables(recs), xml_tables(paths[2])


def csv_tables(recs):
    """The records of each table, "TB" to "TE"."""
    out, cur = [], None
    for r in recs:
        if r[0] == "TB":
            cur = []
            out.append(cur)
        if cur is not None:
            cur.append(r)
    return out


def xml_tables(path):
    """Per table: its identification, its statistic types and its data rows (cells of values)."""
    out = []
    for t in ET.parse(path).getroot().findall(XT + "table"):
        types = [s.get("type") for s in t.findall(XT + "statistic")]
        rows = [[[v.text or "" for v in c.findall(XT + "v")] for c in r.findall(XT + "c")]
                for r in t.find(XT + "data").findall(XT + "r")]
        labels = [e.findtext(XT + "t") for e in t.find(XT + "edge").iter() if e.tag in (XT + "element", XT + "summary")]
        out.append({"t": t.findtext(XT + "t"), "types": types, "rows": rows, "labels": labels})
    return out


def pct(v, base):
    return v * 100.0 / base if base > 0 else 0.0


def whole(v):
    """A figure rounded half up to a whole number, as the tables print it."""
    return int(decimal.Decimal(repr(v)).quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_UP))


def num(s):
    """A CSV or XML percentage as a number rounded to a whole; None for an empty field."""
    s = s.strip().rstrip("%")
    return None if s == "" else whole(float(s))


def text_pct_lines(lines, table, label):
    """The percentages (whole numbers, None where a column shows none) of the figure lines of a row of a
    table in Tables.txt: the lines after the label's line that end in "%" cells."""
    out, on, at = [], False, None
    for i, line in enumerate(lines):
        if line.startswith("Table "):
            on = line.split()[1] == table
            continue
        if on and line.startswith(label + " "):
            at = i
            break
    if at is None:
        return out
    for line in lines[at:at + 6]:
        cells = re.findall(r"(\d+(?:\.\d+)?)%", line)
        if cells and (line.startswith(" ") or line.startswith(label + " ")):
            out.append([whole(float(c)) for c in cells])
    return out


def record(table, code, n=0):
    found = [r for r in table if r[0] == code]
    return found[n] if n < len(found) else None


def base_columns(build, work, recs):
    """RTH with a base column: "x;y<B>;z" over $C; without and with RBL."""
    cnt = count(recs, "B", "C")
    out = run(build, work, "basecols", "FORMAT=NRTV/RTH/DPR 0,\n"
              "TABULATE #K1 = $B * $C,\nH #K1 = 'x;y<B>;z',\n"
              "TABULATE #K2 (F=RBL) = $B * $C,\nH #K2 = 'x;y<B>;z',")
    if out is None:
        return
    txt, tables, xml = out
    for k, rbl in ((0, False), (1, True)):
        name = "K%d" % (k + 1)
        for r in (1, 3):
            row = cnt[r]
            want = [whole(pct(row[0], row[0])), whole(pct(row[1], row[0])), 100 if rbl else None,
                    whole(pct(row[3], row[2]))]
            ph = record(tables[k], "PH", r)  # the total row has its "PH" first
            check("base column %s row %d: PH" % (name, r), [num(v) for v in ph[2:]] if ph else None, want)
            rth = xml[k]["types"].index("rth")
            check("base column %s row %d: XML rth" % (name, r), [num(v) for v in xml[k]["rows"][r][rth]], want)
            lines = text_pct_lines(txt, name, str(r))
            check("base column %s row %d: Tables.txt" % (name, r), lines[:1], [[v for v in want if v is not None]])


def running_sums(build, work, recs):
    """CRV: three tables; each one's cumulative column percentages start from its first row."""
    cnt = count(recs, "B", "A")
    out = run(build, work, "crv", "FORMAT=CRV/RTV/DPR 0,\n" +
              "".join("TABULATE #V%d = $B * $A,\n" % k for k in (1, 2, 3)))
    if out is None:
        return
    txt, tables, xml = out
    want, run_sum = [], [0.0, 0.0, 0.0]
    for r in range(1, 5):
        run_sum = [s + pct(cnt[r][c], cnt[0][c]) for c, s in enumerate(run_sum)]
        want.append([whole(s) for s in run_sum])
    for k in range(3):
        got = [[num(v) for v in r[2:]] for r in tables[k] if r[0] == "PV"]
        check("CRV V%d: PV" % (k + 1), got, want)
        rtv = xml[k]["types"].index("rtv")
        check("CRV V%d: XML rtv" % (k + 1), [[num(v) for v in row[rtv]] for row in xml[k]["rows"][1:]], want)
        got = [text_pct_lines(txt, "V%d" % (k + 1), str(r))[:1] for r in range(1, 5)]
        check("CRV V%d: Tables.txt" % (k + 1), [v for g in got for v in g[0]] if all(got) else got,
              [v for w in want for v in w])


def unweighted_column(build, work, recs):
    """RTH in tables weighted by $A, with the unweighted total column first (UNC), after the total (UCS),
    at the end (UCR) and after the total at the end (TTR): it has no row percentage."""
    w = [[sum(x["A"] for x in recs if (r == 0 or x["B"] == r) and (c == 0 or x["A"] == c)) for c in range(3)]
         for r in range(5)]
    out = run(build, work, "unc", "FORMAT=NRTV/RTH/UNC/DPR 0,\n"
              "SELECT WR $WT,\nTABULATE #U0 = $B * $A,\nTABULATE #U1 (F=UCS) = $B * $A,\n"
              "TABULATE #U2 (F=UCR) = $B * $A,\nTABULATE #U3 (F=TTR/PTC) = $B * $A,\nSELECT WR 1,")
    if out is None:
        return
    txt, tables, xml = out
    row = w[2]
    figures = [whole(pct(row[c], row[0])) for c in (1, 2)]
    total = whole(pct(row[0], row[0]))
    wanted = [[None, total] + figures, [total, None] + figures, [total] + figures + [None], figures + [total, None]]
    for k, want in enumerate(wanted):
        ph = record(tables[k], "PH", 2)
        # The unweighted total column first: one empty field in "PH".
        check("UNC U%d: PH" % k, [num(v) for v in ph[2:]] if ph else None, want)
        rth = xml[k]["types"].index("rth")
        # The unweighted total row comes first: row 2 is the fourth.
        check("UNC U%d: XML rth" % k, [num(v) for v in xml[k]["rows"][3][rth]], want)
        check("UNC U%d: Tables.txt" % k, text_pct_lines(txt, "U%d" % k, "2")[:1], [[v for v in want if v is not None]])


def total_last(build, work, recs):
    """TTB, RTV and RBL with row 2 of $B base-marked: the total row (last) 100%, row 2 100%, rows 3 and 4
    percentages of row 2, row 1 of the total."""
    cnt = count(recs, "B", "A")
    out = run(build, work, "ttb", "TABULATE #B1 (F=TTB/RTV/RBL/DPR 0) = $B * $A,\nV #B1 = 'r1;r2<B>;r3;r4',")
    if out is None:
        return
    txt, tables, xml = out
    want = {"r1": [whole(pct(cnt[1][c], cnt[0][c])) for c in range(3)], "r2": [100, 100, 100],
            "r3": [whole(pct(cnt[3][c], cnt[2][c])) for c in range(3)],
            "r4": [whole(pct(cnt[4][c], cnt[2][c])) for c in range(3)], "Total": [100, 100, 100]}
    pv = [[num(v) for v in r[2:]] for r in tables[0] if r[0] == "PV"]
    check("TTB: PV rows r1..r4, Total", pv, [want[k] for k in ("r1", "r2", "r3", "r4", "Total")])
    rtv = xml[0]["types"].index("rtv")
    check("TTB: XML rtv", [[num(v) for v in row[rtv]] for row in xml[0]["rows"]],
          [want[k] for k in ("r1", "r2", "r3", "r4", "Total")])
    for label in ("r1", "r2", "r3", "r4", "Total"):
        check("TTB: Tables.txt %s" % label, text_pct_lines(txt, "B1", label)[:1], [want[label]])


def footnote_label_ident(build, work, recs):
    """A footnote in "FT"; "<A" statistics once; an identifier with letters outside ASCII; HAL."""
    cnt = count(recs, "B", "A")
    out = run(build, work, "misc",
              "TABULATE #F1 = $B * $A,\nFT #F1 = 'Fußnote für F1',\n"
              "TABULATE #S1 (F=AVG/DPA 2) = $B * $A,\nV #S1 = 'b1<V1>;b2<V2>;b3<V3>;b4<V4>;Mittelwert<A>',\n"
              "TABULATE #I1 (ID='Q1äb-2xÉ') = $B * $A,\n"
              "TABULATE #H1 (F=HAL/RTV/RTH/PRC/DPR 0) = $B * $A,\n"
              "TABULATE #H2 (F=HAL/RTV/NPRC/FTC/DPR 0) = $B * $A,")
    if out is None:
        return
    txt, tables, xml = out
    check("FT: records of F1", [r[1:] for r in tables[0] if r[0] == "FT"], [["Fußnote für F1"]])
    # The mean of each column over the scores 1 to 4.
    means = ["%.2f" % (sum(s * cnt[s][c] for s in range(1, 5)) / cnt[0][c]) for c in range(3)]
    rs = [r for r in tables[1] if r[0] == "RS"]
    check("<A: RS records", [[r[1]] + [("%.2f" % float(v)) for v in r[2:]] for r in rs], [["Mittelwert"] + means])
    t = [line.split() for line in txt if line.split()[-3:] == means]
    check("<A: Tables.txt lines of the means", [x[0] for x in t], ["Mittelwert"])
    check("<A: XML statistic rows", sum(1 for row in xml[1]["rows"] if xml[1]["types"].index("sta") < len(row)
                                        and any(row[xml[1]["types"].index("sta")])), 1)
    check("ID: TB", record(tables[2], "TB")[1:], ["Q1äb-2xÉ"])
    check("ID: XML t", xml[2]["t"], "Q1äb-2xÉ")
    # HAL with RTV and RTH: "RW" count and column percentage; "PH" empty first fields and the row
    # percentage second.
    for r in (1, 2):
        rw = record(tables[3], "RW", r - 1)
        ph = record(tables[3], "PH", r)
        want_rw = [x for c in range(3) for x in (str(cnt[r][c]), whole(pct(cnt[r][c], cnt[0][c])))]
        check("HAL: RW row %d" % r, [num(v) if k % 2 else v for k, v in enumerate(rw[2:])] if rw else None, want_rw)
        want_ph = [x for c in range(3) for x in (None, whole(pct(cnt[r][c], cnt[r][0])))]
        check("HAL: PH row %d" % r, [num(v) for v in ph[2:]] if ph else None, want_ph)
    # Without PRC (FTC): no counts on the data rows, so "PV" takes the percentages, alongside.
    pv = record(tables[4], "PV", 0)
    check("HAL without PRC: PV row 1", [num(v) for v in pv[2:]] if pv else None,
          [x for c in range(3) for x in (None, whole(pct(cnt[1][c], cnt[0][c])))])


def limits_and_marker_labels(build, work, recs):
    """A row with no counts or percentages under SIG: its "MK" record carries the label (the ordinal, five
    wide). Statistics under MCB 40: the columns with a base at or below 40 show "**"."""
    cnt = count(recs, "B", "A")
    out = run(build, work, "limits", "TABULATE #M1 (F=NPRC/NRTV/SIG 1) = $B * $A,\n"
              "TABULATE #S2 (F=AVG/SDV/MCB 40) = $B * $A,\nV #S2 = 'b1<V1>;b2<V2>;b3<V3>;b4<V4>',")
    if out is None:
        return
    txt, tables, xml = out
    check("MCB: MK labels", [r[1] for r in tables[0] if r[0] == "MK"], ["%5d" % r for r in range(1, 5)])
    means = [sum(s * cnt[s][c] for s in range(1, 5)) / cnt[0][c] for c in range(3)]
    want = ["**" if cnt[0][c] <= 40 else "%.2f" % means[c] for c in range(3)]
    check("MCB: columns at or below it", [cnt[0][c] <= 40 for c in range(3)], [False, False, True])
    got = lambda vs: ["**" if v == "**" else "%.2f" % float(v) for v in vs]
    rs = record(tables[1], "RS")
    check("MCB: RS mean", got(rs[2:]) if rs else None, want)
    sta = xml[1]["types"].index("sta")
    rows = [row[sta] for row in xml[1]["rows"] if sta < len(row) and any(row[sta])]
    check("MCB: XML sta mean", got(rows[0]) if rows else None, want)
    line = [x.split() for x in txt if x.startswith("Mean score")]
    check("MCB: Tables.txt mean", line[0][2:] if line else None,
          [v if v == "**" else "%.1f" % float(v) for v in want])


def repeated_total_row(build, work, recs):
    """CRV with RBL over pages: the total row repeated at the head of a continued page shows the 100% it
    showed first, not the running sum reached there."""
    out = run(build, work, "crvpages", "TABULATE #R1 (F=CRV/RTV/RBL/DPR 0/LPP 16/LBR 2) = $B * $A,")
    if out is None:
        return
    txt = out[0]
    shown = []
    for i, line in enumerate(txt):
        if line.startswith("Total "):
            for nxt in txt[i:i + 3]:
                cells = re.findall(r"(\d+)%", nxt)
                if cells:
                    shown.append([int(c) for c in cells])
                    break
    check("CRV/RBL over pages: total rows printed", len(shown) >= 2, True)
    check("CRV/RBL over pages: their percentages", shown, [[100, 100, 100]] * len(shown))


def column_settings(build, work, recs):
    """Percentage kinds set by a column alone: O1 prints none (RTV and RTH off, x and y asking for them);
    O2 prints CRV column percentages with y set off for its own column."""
    cnt = count(recs, "B", "C")
    out = run(build, work, "colown", "TABULATE #O1 (F=NRTV/NRTH/CRV/DPR 0) = $B * $C,\nH #O1 = 'x<T=RTV>;y<T=RTH>;z',\n"
              "TABULATE #O2 (F=RTV/NRTH/CRV/DPR 0) = $B * $C,\nH #O2 = 'x;y<T=NRTV>;z',")
    if out is None:
        return
    txt, tables, xml = out
    check("column's own kinds O1: percentage records",
          [r[0] for r in tables[0] if r[0] in ("PV", "PH", "PT", "PI")], [])
    check("column's own kinds O1: XML types", [t for t in xml[0]["types"] if t in ("rtv", "rth", "rtt", "rti")], [])
    check("column's own kinds O1: Tables.txt lines with %", [x for x in table_lines(txt, "O1") if "%" in x], [])
    want, sums = [], [0.0] * 4
    for r in range(1, 5):
        sums = [s + pct(cnt[r][c], cnt[0][c]) for c, s in enumerate(sums)]
        want.append([whole(s) if c != 2 else None for c, s in enumerate(sums)])
    check("column set off O2: PV", [[num(v) for v in r[2:]] for r in tables[1] if r[0] == "PV"], want)
    rtv = xml[1]["types"].index("rtv")
    check("column set off O2: XML rtv", [[num(v) for v in row[rtv]] for row in xml[1]["rows"][1:]], want)
    check("column set off O2: Tables.txt", [text_pct_lines(txt, "O2", str(r))[:1] for r in range(1, 5)],
          [[[v for v in w if v is not None]] for w in want])


def minimum_show_parts(build, work, recs):
    """MINSHOW 20: L1 (all records) with L2 (records of $B code 1) below it, and L3 (code 1) with L4 (all)."""
    m = 20
    every, few = count(recs, "B", "A"), count([x for x in recs if x["B"] == 1], "B", "A")
    text = "START CONTROL,\nCSV2,\nXTABML,\nMINSHOW=%d,\nC(A)=fig.asc,\nFINISH CONTROL,\n" % m
    out = run(build, work, "minparts", "TABULATE #L1 (F=NRTV) = $B * $A,\nFILTER $B/1,\n"
              "TABULATE #L2 (F=CON/NRTV) = $B * $A,\nTABULATE #L3 (F=NRTV) = $B * $A,\nFILTER OFF,\n"
              "TABULATE #L4 (F=CON/NRTV) = $B * $A,", head=text)
    if out is None:
        return
    txt, tables, xml = out

    def marks(cnt, rows):
        """Per row, per column: the figure, or the mark of a part or a cell below the setting."""
        below = max(v for row in cnt for v in row) < m
        return [["<<" if below else "~" if min(cnt[0][c], cnt[r][0], cnt[r][c]) < m else str(cnt[r][c])
                 for c in range(3)] for r in rows]

    for k, (first, second) in enumerate(((every, few), (few, every))):
        name = "L%d" % (2 * k + 1)
        want = marks(first, range(5)) + marks(second, range(1, 5))
        rows = [x.split()[1:] for x in table_lines(txt, name)
                if x[:1].strip() and x.split()[0] in ("Total", "1", "2", "3", "4")]
        check("MINSHOW parts %s: Tables.txt" % name, rows, want)
        csv_want = [["~" if v in ("~", "<<") else v for v in row] for row in want]
        check("MINSHOW parts %s: RT and RW" % name, [r[2:] for r in tables[k] if r[0] in ("RT", "RW")], csv_want)
        prc = xml[k]["types"].index("prc")
        check("MINSHOW parts %s: XML prc" % name, [[v.split(".")[0] for v in row[prc]] for row in xml[k]["rows"]],
              [["<<" if v == "~" else v for v in row] for row in csv_want])


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="cl_table_figures_")
    try:
        recs = records()
        with open(os.path.join(work, "fig.asc"), "w", newline="") as f:
            for i, x in enumerate(recs, 1):
                f.write(("%05d    %d%d%d" % (i, x["A"], x["B"], x["C"])).ljust(39) + "\r\n")
        base_columns(build, work, recs)
        running_sums(build, work, recs)
        unweighted_column(build, work, recs)
        total_last(build, work, recs)
        footnote_label_ident(build, work, recs)
        limits_and_marker_labels(build, work, recs)
        repeated_total_row(build, work, recs)
        column_settings(build, work, recs)
        minimum_show_parts(build, work, recs)
    finally:
        if not FAULTS:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("work folder: %s" % work)
    for f in FAULTS:
        print("FAULT:", f)
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(main())
