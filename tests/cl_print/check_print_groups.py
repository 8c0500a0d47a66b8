#!/usr/bin/env python3
"""Print groups through clrun.exe, the expected records and footnotes written by hand:
- a table with NPTB is passed over without ending the CON group it stands in, and a group led by a
  table with NPTB prints none of its parts;
- under TTB in a CON group the total row held back to the end writes no "IN" record of its own;
- with LBT, a table that does not fit below the one before begins a new page, and the page left ends
  with the footnote of the table printed on it; a table placed below leaves the one above its footnote;
- under FTL a zero printed on an earlier page of the table has its footnote on the table's last page."""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# (A, B) of six records: A Männer 4, Frauen 2; B by A as counted in the cases below.
RECORDS = [(1, 1), (2, 2), (1, 3), (2, 1), (1, 2), (1, 1)]
DEFINE = ["RECORD LENGTH 20,", "SERIAL NUMBER IN COLUMNS 1-5,", "DEFINE S $A = $10/1-2,",
          "V $A = 'Männer;Frauen',", "DEFINE S $B = $11/1-3,", "V $B = 'Nord;Süd;Öst',"]
BA = [["Nord", "3", "2", "1"], ["Süd", "2", "1", "1"], ["Öst", "1", "1", "0"]]
AA = [["Männer", "4", "4", "0"], ["Frauen", "2", "0", "2"]]
TOTAL = ["Total", "6", "4", "2"]


def run(build, work, name, tables, records=RECORDS):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    with open(os.path.join(folder, "d.asc"), "w", newline="") as f:
        f.write("".join(("%05d    %d%d" % (i, a, b)).ljust(19) + "\r\n" for i, (a, b) in enumerate(records, 1)))
    lines = ["START CONTROL,", "CSV2(I),", "C(A)=d.asc,", "FINISH CONTROL,", "START DATA,"] + DEFINE + [
        "FINISH DATA,", "START TABLES,"] + tables + ["FINISH TABLES,"]
    with open(os.path.join(folder, name + ".stp"), "w", newline="", encoding="cp1252") as f:
        f.write("\r\n".join(lines) + "\r\n")
    r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"), name + ".stp"],
                       cwd=folder, capture_output=True, timeout=240)
    return r.returncode, os.path.join(folder, name)


def csv_records(base):
    with open(base + " Tables.csv", encoding="utf-8-sig", newline="") as f:
        return list(csv.reader(f))


def groups(records):
    """[(table, [names of its "IN" records], [its RW and RT records])] in file order."""
    out = []
    for r in records:
        if r[0] == "TB":
            out.append((r[1], [], []))
        elif r[0] == "IN":
            out[-1][1].append(r[1])
        elif r[0] in ("RW", "RT"):
            out[-1][2].append(r[1:])
    return out


# NPTB tables among CON parts: the groups and rows of Tables.csv.
NPTB_CASES = [
    ("plain, NPTB, CON", ["TABULATE #T1 = $B * $A,", "TABULATE #T2 (F=NPTB) = $A * $A,",
                          "TABULATE #T3 (F=CON) = $A * $A,"],
     [("T1", ["T1", "T3"], [TOTAL] + BA + AA)]),
    ("plain, NPTB with CON, CON", ["TABULATE #T1 = $B * $A,", "TABULATE #T2 (F=NPTB/CON) = $A * $A,",
                                   "TABULATE #T3 (F=CON) = $A * $A,"],
     [("T1", ["T1", "T3"], [TOTAL] + BA + AA)]),
    ("NPTB leading CON, plain", ["TABULATE #T1 (F=NPTB) = $B * $A,", "TABULATE #T2 (F=CON) = $A * $A,",
                                 "TABULATE #T3 = $A * $A,"],
     [("T3", ["T3"], [TOTAL] + AA)]),
    ("plain, NPTB, plain", ["TABULATE #T1 = $B * $A,", "TABULATE #T2 (F=NPTB) = $A * $A,",
                            "TABULATE #T3 = $A * $A,"],
     [("T1", ["T1"], [TOTAL] + BA), ("T3", ["T3"], [TOTAL] + AA)]),
]


def check_nptb(build, work, faults):
    for k, (what, tables, want) in enumerate(NPTB_CASES):
        rc, base = run(build, work, "nptb%d" % k, ["FORMAT=NRTV,"] + tables)
        got = groups(csv_records(base)) if rc == 0 else "run result %d" % rc
        print("%s: %r" % (what, got))
        if got != want:
            faults.append("%s: %r, expected %r" % (what, got, want))
            continue
        # The text tables hold the CON part's rows under the group's one heading.
        text = open(base + " Tables.txt", encoding="utf-8-sig").read()
        heads = [l for l in text.splitlines() if l.startswith("Table T")]
        rows = [l.split()[0] for l in text.splitlines() if l and not l[0].isspace() and not l.startswith("Table")]
        want_rows = [r[0] for _, _, rs in want for r in rs]
        if heads != ["Table %s" % t for t, _, _ in want] or rows != want_rows:
            faults.append("%s: Tables.txt %r %r, expected rows %r" % (what, heads, rows, want_rows))


def check_ttb(build, work, faults):
    rc, base = run(build, work, "ttb", ["FORMAT=NRTV/LBR 0,", "TABULATE #T1 (F=TTB) = $B * $A,",
                                         "TABULATE #T2 (F=CON/TTB) = $A * $A,"])
    records = csv_records(base) if rc == 0 else []
    got = [r[:2] if r[0] in ("IN", "TB") else r for r in records if r[0] not in ("BE", "CL", "EN")]
    want = [["TB", "T1"], ["IN", "T1"]] + [["RW"] + r for r in BA] + [["IN", "T2"]] + [["RW"] + r for r in AA] + [
        ["RT"] + TOTAL, ["TE"]]
    print("TTB in a CON group: %r" % got)
    if got != want:
        faults.append("TTB in a CON group: %r, expected %r" % (got, want))


# LBT 2 between two tables of 3 rows, each with a footnote: (LPP, the footnotes of each page).
LBT_CASES = [(14, [["Fußnote eins"], ["Fußnote zwei"]]), (40, [["Fußnote eins", "Fußnote zwei"]])]


def check_lbt(build, work, faults):
    for lpp, want in LBT_CASES:
        rc, base = run(build, work, "lbt%d" % lpp, [
            "FORMAT=NRTV/LBR 0/LBT 2/LPP %d," % lpp, "TABULATE #T1 = $B * $A,", "FT #T1 = 'Fußnote eins',",
            "TABULATE #T2 = $B * $A,", "FT #T2 = 'Fußnote zwei',"])
        pages = open(base + " Tables.txt", "rb").read().decode("utf-8-sig").split("\f\r\n")[1:] if rc == 0 else []
        got = [[l for l in p.split("\r\n") if l.startswith("Fußnote")] for p in pages]
        lengths = [len(p.split("\r\n")) - 1 for p in pages]
        print("LBT 2, LPP %d: footnotes by page %r, page lengths %r" % (lpp, got, lengths))
        if got != want or any(n > lpp for n in lengths):
            faults.append("LBT 2, LPP %d: footnotes by page %r, lengths %r, expected %r" % (lpp, got, lengths, want))


# FTL: a zero printed on the first of two pages only; its footnote is on the table's last page, with the
# table's footnote.
FTL_RECORDS = [(1, 1), (1, 1), (1, 2), (2, 2), (1, 3), (2, 3)]


def check_ftl(build, work, faults):
    rc, base = run(build, work, "ftl", ["FORMAT=NRTV/LBR 0/FTL/FAZ/LPP 12,", "TABULATE #T1 = $B * $A,",
                                         "FT #T1 = 'Fußnote',"], FTL_RECORDS)
    pages = open(base + " Tables.txt", "rb").read().decode("utf-8-sig").split("\f\r\n")[1:] if rc == 0 else []
    # Nord: Männer 2, Frauen 0 (printed "-") on page 1; Süd and Öst have no zero.
    got = [([l.split() for l in p.split("\r\n") if l.startswith("Nord")],
            [l for l in p.split("\r\n") if l in ("- = Zero", "Fußnote")]) for p in pages]
    want = [([["Nord", "2", "2", "-"]], []), ([], ["- = Zero", "Fußnote"])]
    print("FTL, a zero on page 1 of 2: %r" % got)
    if got != want:
        faults.append("FTL: %r, expected %r" % (got, want))


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="cl_print_groups_")
    faults = []
    check_nptb(build, work, faults)
    check_ttb(build, work, faults)
    check_lbt(build, work, faults)
    check_ftl(build, work, faults)
    for f in faults:
        print("FAULT: " + f)
    if not faults:
        shutil.rmtree(work)
    print("print groups: %d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
