#!/usr/bin/env python3
"""The order settings of the print phase on compiled tables run through clrun.exe: summary groups of CON
parts ranked by a chosen column (RNS 1 with RNC, descending and with RNA ascending, a part whose value is
undefined placed last or first) and by the mean of a column (RNS 2), tables of real values sorted by
value and tables of texts sorted by text (RNA, and RNK 2 by the figures), a total row labelled by the
base title (BTR), the title records, and the "IN" record of each part. The expected orders and figures
are counted here from the data file; the rows of " Tables.txt" equal those of " Tables.csv" and
" Tables.xml" in order, label and figure. Last, a table whose directory entry names an unknown kind of
table cannot be laid out: its group is dropped with message 108, the next table is printed and the run
ends as failed."""
import csv
import decimal
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "cl_print"))
sys.path.insert(0, os.path.join(ROOT, "tests", "cl_execute"))
from check_tables_files import run  # noqa: E402

BRANDS = ["Brand A", "Brand B", "Brand C", "Brand D", "Brand E"]
REALS = ["12.5", "3.25", "-7", "0.1", "100", "42.75"]
NAMES = ["Smith", "lee", "O'Neil", "Brown", "adams", "Zeta"]
RATINGS = ["one", "two", "three", "four", "five"]

DEFINE = """RECORD LENGTH 80,
FORMAT=ADF,
SERIAL NUMBER IN COLUMNS 1-5,
DEFINE S $Q1 = $10/1-2,
""" + "".join("DEFINE S $B%d = $%d/1,\nV $B%d = '%s',\n" % (k + 1, 11 + k, k + 1, b) for k, b in enumerate(BRANDS)) + \
    "".join("DEFINE S $R%d = $%d/1-5,\nV $R%d = '%s',\n" % (
        k + 1, 16 + k, k + 1, ";".join("R%d %s<V%d>" % (k + 1, w, s + 1) for s, w in enumerate(RATINGS)))
        for k in range(4)) + """DEFINE W $V = $20-27,
DEFINE C $NAME = $30-41,"""


def group(prefix, first_rows, members):
    lines = ["TABULATE #%s0 = $Q1 * $Q1," % prefix, "V #%s0 = '%s'," % (prefix, first_rows), "FORMAT=CON,"]
    lines += ["TABULATE #%s%d = %s * $Q1," % (prefix, k + 1, m) for k, m in enumerate(members)]
    return "\n".join(lines + ["FORMAT=NCON,"])


BRAND_VARS = ["$B%d" % (k + 1) for k in range(5)]
TABLES = "\n".join([
    "START TABLES,",
    "FORMAT=NRTV/RNS 1/RNC 2,",
    group("A", "Men;Women", BRAND_VARS),
    "FORMAT=RNA,",
    group("D", "Male;Female", BRAND_VARS),
    "FORMAT=NRNA/RNS 2/RNC 1,",
    group("M", "M men;M women", ["$R%d" % (k + 1) for k in range(4)]),
    "FORMAT=RNS 0/RNC 0/NAVG/DPW 2,",
    "TABULATE #V1 = $V(10) * $Q1,",
    "TABULATE #V2 (F=RNA) = $V(10) * $Q1,",
    "TABULATE #V3 (F=RNK 2) = $V(10) * $Q1,",
    "TABULATE #N1 = $NAME(10) * $Q1,",
    "TABULATE #N2 (F=RNA) = $NAME(10) * $Q1,",
    "FORMAT=BTR,",
    "TABULATE #T1 = $Q1 * $Q1,",
    "IT #T1 = 'Gender by gender',",
    "VT #T1 = 'Gender',",
    "HT #T1 = 'Gender asked',",
    "BT #T1 = 'All asked',",
    "FORMAT=NBTR,",
    "TABULATE #T2 = $Q1 * $Q1,",
    "BT #T2 = 'All asked',",
    "FINISH TABLES,",
    "START MANIP,",
    # A part whose figures are undefined: no ranking value.
    "MT #A3(C1-$,R1-$) = #A3(C1-$,R1-$) / 0,",
    "MT #D3(C1-$,R1-$) = #D3(C1-$,R1-$) / 0,",
    "FINISH MANIP,"])


def make_records():
    rnd = random.Random(53)
    shares = (0.3, 0.6, 0.5, 0.8, 0.4)
    bias = ((1, 2, 2, 3, 3), (4, 5, 5, 5, 3), (1, 1, 2, 5, 2), (3, 3, 4, 4, 2))
    recs = []
    for _ in range(60):
        recs.append({"q1": rnd.choice((1, 2)), "b": [rnd.random() < p for p in shares],
                     "r": [rnd.choice(b) for b in bias], "v": rnd.choice(REALS), "name": rnd.choice(NAMES)})
    return recs


def write_data(path, recs):
    with open(path, "w", newline="") as f:
        for i, r in enumerate(recs, 1):
            line = "%05d    %d%s%s%8s  %-12s" % (i, r["q1"], "".join("1" if x else " " for x in r["b"]),
                                              "".join(map(str, r["r"])), r["v"], r["name"])
            f.write(line.ljust(79) + "\r\n")


def count(recs, test, column):
    """Records passing test in column 0 (total), 1 or 2 (Q1)."""
    return sum(1 for r in recs if test(r) and (column == 0 or r["q1"] == column))


def ranked(values, ascending):
    """Part numbers 1.. ordered as the summary sort puts them: the parts up to the last one with a value,
    by value (None: no value, first when ascending, last when descending); equal values keep their order."""
    last = max((i for i, v in enumerate(values) if v is not None), default=-1)
    head = list(range(last + 1))
    valued = sorted((i for i in head if values[i] is not None), key=lambda i: values[i] if ascending else -values[i])
    none = [i for i in head if values[i] is None]
    order = none + valued if ascending else valued + none
    return [i + 1 for i in order + list(range(last + 1, len(values)))]


def half_up(v, decimals):
    return float(decimal.Decimal(repr(v)).quantize(decimal.Decimal(1).scaleb(-decimals), decimal.ROUND_HALF_UP))


def number(label):
    try:
        return float(label)
    except ValueError:
        return label


def text_rows(path):
    """{table: [(label, [figures])]} of Tables.txt in order: the lines that start with a label, their last
    figures as many as the heading has columns ("-" zero)."""
    out, name, width = {}, None, 0
    for line in open(path, encoding="utf-8-sig").read().splitlines():
        m = re.match(r"^Table (\w+)", line)
        if m:
            name, width = m.group(1), 0
            out.setdefault(name, [])
        elif name and not width and line.strip().startswith("Total"):
            width = len(line.split())
        elif name and width and line and not line[0].isspace():
            fields = line.split()
            if len(fields) <= width:
                continue
            figures = fields[-width:]
            if not all(re.match(r"^(-|[-\d.]+)$", f) for f in figures):
                continue
            out[name].append((" ".join(fields[:-width]), [0.0 if f == "-" else float(f) for f in figures]))
    return out


def csv_records(path):
    out, name = {}, None
    with open(path, encoding="utf-8-sig", newline="") as f:
        for rec in csv.reader(f):
            if rec[0] == "TB":
                name = rec[1]
                out[name] = []
            elif name is not None:
                out[name].append(rec)
    return out


def csv_rows(records):
    return [(r[1].strip(), [float(v) if v else 0.0 for v in r[2:]]) for r in records if r[0] in ("RT", "RW", "RS")]


def xml_tables(path):
    q = lambda t: "{http://www.xtabml.org/2004/xtab}" + t
    out = {}
    for table in ET.parse(path).getroot().findall(q("table")):
        name = table.findtext(q("t"))
        edge = table.find(q("edge"))
        labels = [e.findtext(q("t")).strip() for e in edge.iter() if e.tag in (q("element"), q("summary"))]
        data = table.find(q("data")).findall(q("r"))
        # A row's figures: its first cell that holds values (a statistics row has an empty count cell).
        cells = [next((c for c in r.findall(q("c")) if c.find(q("v")) is not None), r.find(q("c"))) for r in data]
        rows = [(label, [float(v.text) if v.text and v.text.strip() else 0.0 for v in c.findall(q("v"))])
                for label, c in zip(labels, cells)]
        controls = {c.get("type"): c.findtext(q("t")) for c in table.findall(q("control"))}
        out[name] = (rows, controls)
    return out


def fail_layout(build, work, faults):
    """F2's directory entry names table kind 15: the print-only run drops its group and prints F3."""
    with open(os.path.join(work, "f.asc"), "w", newline="") as f:
        for i, (q1, v) in enumerate([(1, "1.5"), (2, "2.5"), (1, "1.5")], 1):
            f.write(("%05d    %d%s%8s" % (i, q1, " " * 9, v)).ljust(79) + "\r\n")
    define = "RECORD LENGTH 80,\nSERIAL NUMBER IN COLUMNS 1-5,\nDEFINE S $Q1 = $10/1-2,\nDEFINE W $V = $20-27,"
    tables = "START TABLES,\nTABULATE #F1 = $Q1 * $Q1,\nTABULATE #F2 = $V(10) * $Q1,\n" \
             "TABULATE #F3 = $Q1 * $Q1,\nFINISH TABLES,"
    r = run(build, work, "fail", "C(A)=f.asc,", define, tables)
    icf = os.path.join(work, "kfile", "fail.icf")
    if r.returncode != 0 or not os.path.exists(icf):
        faults.append("fail: first run %d\n%s" % (r.returncode, r.stdout[-2000:]))
        return
    data = bytearray(open(icf, "rb").read())
    at = data.find(b"F2      ")
    if at < 0 or struct.unpack_from("<h", data, at + 20)[0] != 13:  # F2's entry: a table of real values
        faults.append("fail: no directory entry of F2 with kind 13 in %s" % icf)
        return
    struct.pack_into("<h", data, at + 20, 15)  # the table kind word
    open(icf, "wb").write(bytes(data))
    r = run(build, work, "fail", "P,\nC(A)=f.asc,", define, tables)
    text = open(os.path.join(work, "fail Tables.txt"), encoding="utf-8-sig").read()
    printed = re.findall(r"^Table (\w+)", text, re.M)
    lines = [l.strip() for l in r.stdout.splitlines()]
    message = [l for l in lines if "M00108" in l or "fail.itf" in l]
    end = [l for l in lines if l.startswith(">>\tCL run") or "CL run" in l]
    print("Failing layout (F2 of kind 15), print-only run: result %d, tables printed %s" % (r.returncode, printed))
    print("  " + "\n  ".join(message + [l for l in lines if l.startswith("Errors")] + end))
    if printed != ["F1", "F3"] or r.returncode != 4 or not any("M00108" in l for l in message) or \
            not any("CL run failed" in l for l in end):
        faults.append("failing layout:\n" + r.stdout[-2000:])


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="cl_print_order_")
    faults = []

    def check(what, got, want):
        print("%s: %s%s" % (what, got, "" if got == want else "   WANT %s" % (want,)))
        if got != want:
            faults.append("%s: got %r, want %r" % (what, got, want))

    recs = make_records()
    write_data(os.path.join(work, "d.asc"), recs)
    r = run(build, work, "order", "CSV2(I),\nXTABML,\nC(A)=d.asc,", DEFINE, TABLES)
    paths = [os.path.join(work, "order" + s) for s in (" Tables.txt", " Tables.csv", " Tables.xml")]
    if not all(os.path.exists(p) for p in paths):
        print(r.stdout[-3000:])
        return 1
    print(open(paths[0], encoding="utf-8-sig").read())
    text, records, xml = text_rows(paths[0]), csv_records(paths[1]), xml_tables(paths[2])

    # Every table: the rows of Tables.txt equal the CSV's and the XML's (count rows) in order.
    lint = subprocess.run(["xmllint", "--noout", paths[2]], capture_output=True, text=True)
    check("xmllint", lint.returncode, 0)
    compared = 0
    for name, rows in text.items():
        crows = csv_rows(records.get(name, []))
        # Statistics rows print rounded in Tables.txt: the CSV's full figures rounded as printed.
        decimals = [[len(t.split(".")[1]) if "." in t else 0 for t in line.split()[-len(f):]]
                    for line, f in ((next(l for l in open(paths[0], encoding="utf-8-sig") if l.startswith(lab)), f)
                                    for lab, f in rows)]
        shown = [(lab, [half_up(v, d[k]) if k < len(d) else v for k, v in enumerate(f)])
                 for (lab, f), d in zip(crows, decimals)]
        check("%s: Tables.txt rows = CSV rows" % name, rows, shown)
        # The XML file writes a real value's label with 5 decimals: labels compare as numbers.
        check("%s: CSV rows = XML rows" % name, [(number(lab), f) for lab, f in crows],
              [(number(lab), f) for lab, f in xml.get(name, ([], {}))[0]])
        compared += sum(len(f) for _, f in rows)
    print("%d figures of Tables.txt equal in Tables.csv and Tables.xml" % compared)

    # RNS 1, RNC 2: by the brand's count among women (Q1 = 2); brand C's figures are undefined.
    women = [count(recs, lambda r, k=k: r["b"][k], 2) for k in range(5)]
    values = [None if k == 2 else float(women[k]) for k in range(5)]
    for table, ascending in (("A0", False), ("D0", True)):
        order = ranked(values, ascending)
        want = [BRANDS[i - 1] for i in order]
        got = [label for label, _ in text.get(table, []) if label.startswith("Brand")]
        check("%s (RNS 1, RNC 2%s) brands in Tables.txt, women %r" % (table, ", RNA" if ascending else "",
                                                                      dict(zip(BRANDS, values))), got, want)
        info = [x[1] for x in records.get(table, []) if x[0] == "IN"]
        check("%s IN records name each part" % table, info, [table] + [table[0] + str(i) for i in order])
        figures = {label: f for label, f in text.get(table, [])}
        for k, b in enumerate(BRANDS):
            if k == 2:
                continue
            check("%s %s figures" % (table, b), figures.get(b),
                  [float(count(recs, lambda r, k=k: r["b"][k], c)) for c in (0, 1, 2)])
    # RNS 2, RNC 1: by the mean rating among men (Q1 = 1).
    means = []
    for k in range(4):
        men = [r["r"][k] for r in recs if r["q1"] == 1]
        means.append(sum(men) / len(men))
    order = ranked(means, False)
    got = [label.split()[0] for label, _ in text.get("M0", []) if label.endswith(" one")]
    check("M0 (RNS 2, RNC 1) parts in Tables.txt, means among men %r" % ["%.4f" % m for m in means], got,
          ["R%d" % i for i in order])
    csv_means = [float(x[3]) for x in records.get("M0", []) if x[0] == "RS" and x[1] == "Mean score"]
    check("M0 CSV means of the ranked parts (men)", ["%.6f" % m for m in csv_means],
          ["%.6f" % means[i - 1] for i in order])

    # Tables of values: by value (largest first, RNA smallest first), by the totals (RNK 2), by text.
    def tally(key):
        seen = {}
        for rec in recs:
            seen.setdefault(rec[key], [0, 0, 0])
            seen[rec[key]][0] += 1
            seen[rec[key]][rec["q1"]] += 1
        return seen
    reals, names = tally("v"), tally("name")
    by_value = sorted(reals, key=float, reverse=True)
    first_met = list(reals)
    by_total = sorted(first_met, key=lambda v: -reals[v][0])  # equal totals keep the order met
    by_text = sorted(names, key=lambda n: n.upper().ljust(20), reverse=True)
    wants = {"V1": [("%.2f" % float(v), reals[v]) for v in by_value],
             "V2": [("%.2f" % float(v), reals[v]) for v in reversed(by_value)],
             "V3": [("%.2f" % float(v), reals[v]) for v in by_total],
             "N1": [(n, names[n]) for n in by_text],
             "N2": [(n, names[n]) for n in reversed(by_text)]}
    for table, want in wants.items():
        got = [(label, [int(x) for x in f]) for label, f in text.get(table, []) if label != "Total"]
        got = [(label, f) for label, f in got if label != "Mean score"]
        check("%s rows in Tables.txt" % table, got, want)

    # BTR: the total row takes the base title; without it, "Total". The title records of T1.
    check("T1 (BTR) total row", [x[1] for x in records.get("T1", []) if x[0] == "RT"], ["All asked"])
    check("T2 (NBTR) total row", [x[1] for x in records.get("T2", []) if x[0] == "RT"], ["Total"])
    check("T1 (BTR) total row in Tables.txt", text.get("T1", [("", [])])[0][0], "All asked")
    check("T1 title records", [x for x in records.get("T1", []) if x[0] in ("IT", "VT", "HT", "BT")],
          [["IT", "Gender by gender"], ["VT", "Gender"], ["HT", "Gender asked"], ["BT", "All asked"]])
    check("T1 XML controls", xml.get("T1", ([], {}))[1],
          {"it": "Gender by gender", "vt": "Gender", "ht": "Gender asked", "bt": "All asked"})
    check("T1 XML total summary", xml.get("T1", ([("", [])], {}))[0][0][0], "All asked")

    fail_layout(build, work, faults)
    for f in faults:
        print("FAULT", f)
    if faults:
        print("files kept in", work)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
