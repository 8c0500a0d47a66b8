#!/usr/bin/env python3
"""A survey run from its run control parameters to " Tables.txt", " Tables.csv" and " Tables.xml":
demo.asc, cards.cba, a generated 1,000-record file, its card-image copy and a CSV file with a header.
Every count of the CSV file equals the text tables and PSPP's CROSSTABS; xmllint reads the XML file
and ElementTree finds the same counts in it. Under OLDNAMES a run whose tables CSV would replace its
own data file is refused."""
import csv
import math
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

CONTROL = "CSV2,\nXTABML,\n"


def run(build, work, script, control, define, tables=ct.TABLES):
    text = "\n".join(["START CONTROL,", control, "FINISH CONTROL,", "START DATA,", define, "FINISH DATA,",
                      tables])
    with open(os.path.join(work, script + ".stp"), "w", newline="") as f:
        f.write(text.replace("\n", "\r\n") + "\r\n")
    return subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"),
                           script + ".stp"], cwd=work, capture_output=True, text=True, timeout=240)


def text_lines(path):
    """The lines of a text tables file."""
    with open(path, "rb") as f:
        return f.read().decode("utf-8-sig").splitlines()


def csv_tables(path):
    """{table: {row label: [counts]}} and the column labels, from the records of the CSV file."""
    with open(path, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    tables, name, columns = {}, None, None
    for r in records:
        if r[0] == "TB":
            name = r[1] if len(r) > 1 else None
            tables[name] = {}
        elif r[0] == "CL":
            columns = [c.strip() for c in r[2:]]
        elif r[0] in ("RU", "RT", "RW") and name:
            tables[name][r[1].strip()] = dict(zip(columns, [float(v) if v else 0.0 for v in r[2:]]))
    return records, tables


def xml_tables(path):
    root = ET.parse(path).getroot()
    ns = root.tag[1:].split("}")[0] if root.tag.startswith("{") else ""
    q = (lambda t: "{%s}%s" % (ns, t)) if ns else (lambda t: t)
    out = {}
    for table in root.findall(q("table")):
        name = table.findtext(q("t"))
        rows = [e.findtext(q("t")) for e in table.find(q("edge")).iter() if e.tag in (q("element"), q("summary"))]
        cols = [e.findtext(q("t")).strip() for e in table.findall(q("edge"))[1].iter() if e.tag in (q("element"),
                                                                                                   q("summary"))]
        data = {}
        for label, r in zip(rows, table.find(q("data")).findall(q("r"))):
            first = r.find(q("c"))
            data[label.strip()] = dict(zip(cols, [float(v.text) if v.text else 0.0 for v in first.findall(q("v"))]))
        out[name] = data
    return out


def view_copies(build, work, script):
    faults = []
    csvp = os.path.join(work, script + " Tables.csv")
    sheet, sps = os.path.join(work, "copy.txt"), os.path.join(work, "copy.sps")
    wp = lambda p: "Z:" + os.path.abspath(p).replace("/", "\\")
    subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "view_copy_child.exe"), wp(csvp),
                    wp(sheet), wp(sps)], check=True, timeout=240)
    records, _ = csv_tables(csvp)
    lines = open(sheet, encoding="utf-8", newline="").read().split("\r\n")[:-1]
    if len(lines) != len(records) or not lines[1].startswith("Table\tT1\t"):
        faults.append("spreadsheet copy: %d lines for %d records, %r" % (len(lines), len(records), lines[:2]))
    out = os.path.join(work, "copy.pspp.csv")
    subprocess.run(["pspp", "-O", "format=csv", "-o", out, sps], cwd=work, check=True, capture_output=True,
                   timeout=120)
    # Counts of each crosstab, rows in order, the total column left out.
    got, block = [], None
    for line in open(out, encoding="utf-8").read().splitlines():
        if line.startswith("Table: row × col"):
            block = []
            got.append(block)
        elif block is not None and ",Count," in line and not line.startswith("Total"):
            block.append([float(v) for v in line.split(",")[3:-1]])
        elif not line.strip():
            block = None
    want, table = [], None
    for r in records:
        if r[0] == "TB":
            table = []
            want.append(table)
        elif r[0] == "RW" and table is not None:
            table.append([float(v) for v in r[3:]])
    # PSPP leaves out rows whose weights are all 0.
    want = [[row for row in t if any(row)] for t in want]
    if got != want:
        faults.append("SPSS copy crosstabs differ from the CSV:\n%r\n%r" % (got, want))
    print("%s Tables.csv: spreadsheet copy %d lines; SPSS copy run by PSPP gives %d crosstabs equal to the CSV" % (
        script, len(lines), len(got)))
    return faults


SIG_CELLS = {(1, 1): 40, (1, 2): 10, (2, 1): 20, (2, 2): 30, (3, 1): 25, (3, 2): 25, (4, 1): 25, (4, 2): 25}


def sig_markers(build, work):
    """Column-proportion markers (SIG 1, SLA 95, SLB 99) beside the counts of Tables.txt: the same as the
    CSV's "MK" records and as a pooled two-proportion z test of each column against the rest."""
    lines, serial = [], 0
    for (region, q1), n in sorted(SIG_CELLS.items()):
        for _ in range(n):
            serial += 1
            lines.append(("%05d    %d    30" % (serial, q1)).ljust(39) + str(region))
    with open(os.path.join(work, "sig.asc"), "w", newline="") as f:
        f.write("".join(x + "\r\n" for x in lines))
    tables = "START TABLES,\nFORMAT=SIG 1/SLA 95/SLB 99,\nTABULATE #S1 = $REGION * $Q1,\nFINISH TABLES,"
    r = run(build, work, "sig", "CSV2,\nC(A)=sig.asc,", ct.DEFINE_FIXED, tables)
    txt = os.path.join(work, "sig Tables.txt")
    if r.returncode != 0 or not os.path.exists(txt):
        return ["sig: run failed (result %d)\n%s" % (r.returncode, r.stdout[-2000:])]
    text = {}
    for line in open(txt, encoding="utf-8-sig"):
        m = re.match(r"^(\d)\s+(\d+)\s+(\d+)([+-]*)\s+(\d+)([+-]*)\s*$", line)
        if m:
            text[int(m.group(1))] = [m.group(4), m.group(6)]
    csvmk, label = {}, None
    with open(os.path.join(work, "sig Tables.csv"), encoding="utf-8-sig", newline="") as f:
        for rec in csv.reader(f):
            if rec[0] == "RW":
                label = int(rec[1])
                csvmk[label] = ["", ""]
            elif rec[0] == "MK":
                csvmk[label] = [x.strip() for x in rec[3:5]]
    faults = []
    total = [sum(n for (g, q), n in SIG_CELLS.items() if q == c) for c in (1, 2)]
    for region in range(1, 5):
        want = []
        for c in (0, 1):
            x, rest = SIG_CELLS[(region, c + 1)], SIG_CELLS[(region, 2 - c)]
            n1, n2 = total[c], total[1 - c]
            pooled = (x + rest) / (n1 + n2)
            z = (x / n1 - rest / n2) / (pooled * (1 - pooled) * (1 / n1 + 1 / n2)) ** 0.5
            level = 100 - 100 * math.erfc(abs(z) / math.sqrt(2))
            mark = "++" if level >= 99 else "+" if level >= 95 else ""
            want.append(mark.replace("+", "-") if z < 0 else mark)
        print("sig row %d: Tables.txt %r, CSV %r, z test %r" % (region, text.get(region), csvmk.get(region), want))
        if text.get(region) != want or csvmk.get(region) != want:
            faults.append("sig row %d: Tables.txt %r, CSV %r, z test %r" % (
                region, text.get(region), csvmk.get(region), want))
    return faults


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="cl_tables_files_")
    shutil.copy(os.path.join(ROOT, "tests", "keying", "expected", "demo.asc"), os.path.join(work, "demo.asc"))
    shutil.copy(os.path.join(ROOT, "tests", "keying", "expected", "cards.cba"), os.path.join(work, "cards.cba"))
    ct.generate(work)
    runs = [("demo", "C(A)=demo.asc,", ct.DEFINE_FIXED, "fixed", "demo.asc"),
            ("gen", "C(A)=gen.asc,", ct.DEFINE_FIXED, "fixed", "gen.asc"),
            ("gencards", "C(A)=gencards.asc,", ct.DEFINE_CARDS, "cards", "gencards.asc"),
            ("gencsv", "CSVDATA,\nC(A)=gencsv.csv,", ct.DEFINE_CSV, "csv", "gencsv.csv"),
            ("cards", "C(A)=cards.cba,", ct.DEFINE_BINARY, None, None)]
    faults = []
    for script, control, define, kind, data in runs:
        r = run(build, work, script, CONTROL + control, define)
        txt = os.path.join(work, script + " Tables.txt")
        csvp = os.path.join(work, script + " Tables.csv")
        xmlp = os.path.join(work, script + " Tables.xml")
        if not all(os.path.exists(p) for p in (txt, csvp, xmlp)):
            faults.append("%s: outputs missing (result %d)\n%s" % (script, r.returncode, r.stdout[-2000:]))
            continue
        text = ct.parse_tables(txt)
        records, tables = csv_tables(csvp)
        if records[0] != ["BE", "ZARPO Tables 2.2"] or records[-1] != ["EN"]:
            faults.append("%s: first or last record %r %r" % (script, records[0], records[-1]))
        cells = 0
        for name, rows in text.items():
            for label, values in rows.items():
                for col, v in values.items():
                    got = tables.get(name, {}).get(label, {}).get(col)
                    cells += 1
                    if got != v:
                        faults.append("%s %s %s %s: CSV %r, Tables.txt %r" % (script, name, label, col, got, v))
        lint = subprocess.run(["xmllint", "--noout", xmlp], capture_output=True, text=True)
        if lint.returncode != 0:
            faults.append("%s: xmllint %s" % (script, lint.stderr))
        xml = xml_tables(xmlp)
        if xml != {k: v for k, v in tables.items()}:
            faults.append("%s: XML counts differ from the CSV\n%r\n%r" % (script, xml, tables))
        line = "%s: %d cells of Tables.txt equal in Tables.csv and Tables.xml" % (script, cells)
        if kind is not None:
            pspp = ct.run_pspp(work, kind, data)
            n0 = len(faults)
            bad, checked = ct.compare(script, {k: {l: {c: v for c, v in row.items()} for l, row in t.items()}
                                               for k, t in tables.items()}, pspp)
            if bad:
                faults.append("%s: %d CSV counts differ from CROSSTABS" % (script, bad))
            line += "; %d CSV cells equal CROSSTABS" % (checked - bad)
            del n0
        print(line)
    # The view window's copies of a tables CSV: the spreadsheet text has a line per record, and PSPP
    # runs the SPSS syntax into crosstabs holding the counts of the CSV.
    faults += view_copies(build, work, "gen")
    faults += sig_markers(build, work)
    # A tables CSV that cannot be created (a folder holds its name): the text tables and the contents
    # are made and kept as in a whole run, the CSV is named once with the system's reason, the run
    # fails and no temporary file is left.
    kept = ("demo Tables.txt", "demo Contents.txt")
    whole = [text_lines(os.path.join(work, n)) for n in kept]
    os.remove(os.path.join(work, "demo Tables.csv"))
    os.mkdir(os.path.join(work, "demo Tables.csv"))
    for n in kept:
        os.remove(os.path.join(work, n))
    r = run(build, work, "demo", CONTROL + "C(A)=demo.asc,", ct.DEFINE_FIXED)
    lines = r.stdout.splitlines()
    named = [i for i, l in enumerate(lines) if l.strip().endswith("demo Tables.csv")]
    # The message before the name: its number, the system's reason and its text.
    reason = [lines[i + d].strip() for i in named for d in (-3, -2, -1) if 0 <= i + d < len(lines)]
    made = [text_lines(os.path.join(work, n)) if os.path.exists(os.path.join(work, n)) else None for n in kept]
    left = [n for n in os.listdir(work) if n.startswith("~zarpo")]
    print("demo with its Tables.csv not creatable: result %d, named %d times %s, %s, temporaries %d" % (
        r.returncode, len(named), [lines[i].strip() for i in named] + reason,
        ", ".join("%s %s" % (n, "MISSING" if m is None else "as the whole run's" if m == w else "DIFFERENT")
                  for n, m, w in zip(kept, made, whole)), len(left)))
    if r.returncode != 4 or len(named) != 1 or made != whole or left or "completed successfully" in r.stdout \
            or not any("Access denied" in t for t in reason):
        faults.append("unwritable CSV not reported once with the text tables kept:\n" + r.stdout[-2000:])
    # OLDNAMES: the tables CSV of survey.stp would be survey.csv, the run's own data file.
    shutil.copy(os.path.join(work, "gencsv.csv"), os.path.join(work, "survey.csv"))
    before = open(os.path.join(work, "survey.csv"), "rb").read()
    r = run(build, work, "survey", "OLDNAMES,\nCSV2,\nCSVDATA,\nC(A)=survey.csv,", ct.DEFINE_CSV)
    after = open(os.path.join(work, "survey.csv"), "rb").read()
    refused = "duplicate usage" in r.stdout
    print("OLDNAMES run over survey.csv: result %d, data file %s, message: %s" % (
        r.returncode, "unchanged" if before == after else "CHANGED",
        [l for l in r.stdout.splitlines() if "duplicate" in l][:1]))
    if r.returncode == 0 or before != after or not refused:
        faults.append("OLDNAMES run not refused:\n" + r.stdout[-2000:])
    for f in faults:
        print("FAULT", f)
    if faults:
        print("files kept in", work)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
