#!/usr/bin/env python3
"""Pages that keep every line, through clrun.exe; expected texts written by hand, counts made here:
- a footnote wider than the page is split to the width and printed whole, and the page's room counts
  its lines;
- no page is longer than its LPP: the notes on zeros, nearly zeros and undefined values as they split,
  the significance legend and a job footer of two lines are reserved;
- a row label with wide (CJK) characters keeps its row's figures under their headings, and so do column
  labels, figure labels and statistic labels with them;
- a table placed below another (LBT) leaves the footnote of the table above printed under it;
- a group of CON parts ends its pages with each part's own footnote, in part order;
- a table whose rows cannot be printed ends the run with the print phase's result (4), its files whole;
- a table's first message follows its "Table ... output as" line."""
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# (A, B) of six records: A Männer 4, Frauen 2; B by A as counted below.
RECORDS = [(1, 1), (2, 2), (1, 3), (2, 1), (1, 2), (1, 1)]
B_ROWS = [("3", "2", "1"), ("2", "1", "1"), ("1", "1", "-")]  # B 1 to 3: total, A 1, A 2 (a zero "-")
# Skewed records (A, B) for significance markers: A 1 mostly B 1, A 2 mostly B 3.
SKEWED = [(1, 1)] * 30 + [(1, 3)] * 5 + [(2, 1)] * 5 + [(2, 3)] * 30 + [(1, 2)] * 10 + [(2, 2)] * 10
FAULTS = []


def check(what, got, want):
    print("%s: %r" % (what, got))
    if got != want:
        FAULTS.append("%s: %r, expected %r" % (what, got, want))


def run(work, name, tables, b_labels="Nord;Süd;Öst", control=(), records=RECORDS):
    """Runs a script of tables; (result, listing, base path of the outputs). With UNITEXT in control the
    script is UTF-8."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    with open(os.path.join(folder, "d.asc"), "w", newline="") as f:
        f.write("".join(("%05d    %d%d" % (i, a, b)).ljust(19) + "\r\n" for i, (a, b) in enumerate(records, 1)))
    lines = ["START CONTROL,"] + list(control) + ["CSV2(I),", "XTABML,", "C(A)=d.asc,", "FINISH CONTROL,",
                                                  "START DATA,", "RECORD LENGTH 20,", "SERIAL NUMBER IN COLUMNS 1-5,",
                                                  "DEFINE S $A = $10/1-2,", "V $A = 'Männer;Frauen',",
                                                  "DEFINE S $B = $11/1-3,", "V $B = '%s'," % b_labels,
                                                  "FINISH DATA,", "START TABLES,"] + tables + ["FINISH TABLES,"]
    encoding = "utf-8" if "UNITEXT," in control else "cp1252"
    with open(os.path.join(folder, name + ".stp"), "w", newline="", encoding=encoding) as f:
        f.write("\r\n".join(lines) + "\r\n")
    r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(ROOT_BUILD, "clrun.exe"),
                        name + ".stp"], cwd=folder, capture_output=True, timeout=240)
    base = os.path.join(folder, name)
    listing = r.stdout.decode("utf-8", "replace")
    if os.path.exists(base + " Log.txt"):
        listing = open(base + " Log.txt", "rb").read().decode("utf-8-sig", "replace")
    return r.returncode, listing, base


def pages(base):
    """The pages of Tables.txt, each a list of its lines."""
    data = open(base + " Tables.txt", "rb").read().decode("utf-8-sig")
    out = []
    for p in data.split("\f\r\n")[1:]:
        lines = p.split("\r\n")
        if lines and lines[-1] == "":
            lines.pop()
        out.append(lines)
    return out


def width(text):
    """Display columns: wide and full-width characters take two."""
    return sum(2 if unicodedata.east_asian_width(ch) in "WF" else 1 for ch in text)


def rows_of(lines, labels=("Nord", "Süd", "Öst")):
    return [l.split() for l in lines if l.split()[:1] and l.split()[0] in labels]


WORDS = ("Diese Fußnote erklärt ausführlich, woher die Zahlen stammen, wie gewichtet wurde und "
         "warum einige Zellen leer bleiben müssen: sie ist länger als jede Seite breit ist.")


def footnote_cases(work):
    """A footnote of 160 characters on pages of 40 (and centred, and under FTL on the last of two pages):
    its words, in order, on lines no wider than the page; the page as long as LPP allows and no longer."""
    cases = [("plain", "SPL 40/LPP 30", 1), ("centred", "SPL 40/LPP 30/CNF", 1), ("indented", "SPL 50/IBF 6/LPP 30", 1),
             ("FTL, two pages", "SPL 40/LPP 19/FTL", 2)]
    for k, (what, fmt, n_pages) in enumerate(cases):
        # Under FTL two CON parts make T1 two pages long.
        parts = ["TABULATE #T3 (F=CON) = $B * $A,", "TABULATE #T4 (F=CON) = $B * $A,"] if n_pages == 2 else []
        rc, _, base = run(work, "fn%d" % k, ["FORMAT=NRTV/LBR 0/LBF 1/RLW 12/CLW 6/%s," % fmt, "TABULATE #T1 = $B * $A,",
                                             "FT #T1 = '%s'," % WORDS] + parts +
                          ["TABULATE #T2 (F=NCON) = $B * $A,", "FT #T2 = 'Kurz',"])
        if rc != 0:
            FAULTS.append("footnote %s: run result %d" % (what, rc))
            continue
        ps = pages(base)
        spl = int(re.search(r"SPL (\d+)", fmt).group(1))
        lpp = int(re.search(r"LPP (\d+)", fmt).group(1))
        t1 = [p for p in ps if any(l.strip().startswith("Table T1") for l in p)]
        last = t1[-1]
        after = max(i for i, l in enumerate(last) if l.startswith(("Öst", "Nord", "Süd")))
        text = [l for l in last[after + 1:] if l.strip() and "Kurz" not in l and not l.strip().startswith("Table")]
        check("footnote %s: its words" % what, " ".join(" ".join(l.split()) for l in text), WORDS)
        check("footnote %s: lines within SPL" % what, max(len(l) for p in ps for l in p) <= spl, True)
        check("footnote %s: page lengths within LPP" % what, max(len(p) for p in ps) <= lpp, True)
        check("footnote %s: T1's pages" % what, len(t1), n_pages)
        # Under FTL the footnote is on the table's last page only.
        check("footnote %s: on the last page of T1" % what, [any(WORDS[:20] in l for l in p) for p in t1],
              [False] * (n_pages - 1) + [True])


def room_cases(work):
    """Pages of LPP 16 to 24 at SPL 40: a zero note of two lines (a text of the user's), the table's
    footnote, a job footer of two lines, then a table with a footer of one line placed below (LBT 1):
    every page within LPP, every row printed, each page ending with its footer."""
    records = [(1, 1), (1, 1), (1, 2), (1, 3), (2, 3)]  # A 2 has zeros in B 1 and B 2
    for lpp in range(16, 25):
        rc, _, base = run(work, "room%d" % lpp, [
            "FORMAT=NRTV/LBR 0/SPL 40/RLW 8/CLW 6/LPP %d/FAZ/FNZ/FUV/LBF 1," % lpp,
            "%FAZ ='Null, das heißt, in dieser Zelle wurde kein einziger Fall gezählt',",
            "%JF ='Fuß eins*Fuß zwei',",
            "TABULATE #T1 = $B * $A,", "TABULATE #T2 (F=CON) = $B * $A,", "TABULATE #T3 (F=CON) = $B * $A,",
            "FT #T1 = 'Die Fußnote der Tabelle',", "%JF ='Fuß drei',", "TABULATE #T4 (F=LBT 1) = $B * $A,"],
            records=records)
        if rc != 0:
            FAULTS.append("room LPP %d: run result %d" % (lpp, rc))
            continue
        ps = pages(base)
        lengths = [len(p) for p in ps]
        rows = [r[0] for p in ps for r in rows_of(p)]
        ends = [p[-1].strip() if p else "" for p in ps]
        ok = max(lengths) <= lpp and rows == ["Nord", "Süd", "Öst"] * 4 and all(
            e == "Fuß drei" or p[-2:] == ["Fuß eins", "Fuß zwei"] for e, p in zip(ends, ps))
        print("room LPP %d: page lengths %r, rows %r" % (lpp, lengths, rows))
        if not ok:
            FAULTS.append("room LPP %d: page lengths %r, rows %r, ends %r" % (lpp, lengths, rows,
                                                                               [p[-2:] for p in ps]))


def cjk_cases(work):
    """UNITEXT row labels with wide characters: each figure ends at the display column where its heading
    ends (Total, 1, 2); no line wider than SPL."""
    labels = ["北京", "上海市区", "Öst"]
    for k, fmt in enumerate(["SPL 60", "SPL 40/RLW 12", "SPL 60/RBA/LBR 1"]):
        rc, _, base = run(work, "cjk%d" % k, ["FORMAT=NRTV/%s," % fmt, "TABULATE #T1 = $B * $A,"],
                          b_labels=";".join(labels), control=["UNITEXT,"])
        if rc != 0:
            FAULTS.append("CJK %s: run result %d" % (fmt, rc))
            continue
        lines = [l for p in pages(base) for l in p]
        head = next((l for l in lines if l.split() == ["Total", "1", "2"]), "")
        ends = [m.end() for m in re.finditer(r"\S+", head)]
        got = []
        for lab in labels:
            line = next((l for l in lines if l.startswith(lab)), "")
            got.append([width(line[:m.end()]) for m in re.finditer(r"\S+", line)][-3:])
        check("CJK %s: figure ends by display column" % fmt, got, [ends] * 3)
        check("CJK %s: figures" % fmt, [rows_of(lines, labels)], [[[lab] + list(r) for lab, r in zip(labels, B_ROWS)]])
        spl = int(re.search(r"SPL (\d+)", fmt).group(1))
        check("CJK %s: lines within SPL" % fmt, max(width(l) for l in lines) <= spl, True)


def ends(line):
    """The display column where each word of line ends."""
    return [width(line[:m.end()]) for m in re.finditer(r"\S+", line)]


def cjk_heading_cases(work):
    """UNITEXT column labels, figure labels (PTP) and statistic labels with wide characters: each label ends
    at the display column where its figures end, a label split to its column keeps every character, and
    an underline (CTU '_') covers the label's display columns."""
    cases = [("CLW 8", "SPL 60/CLW 8", "'男性;女性'", [["男性", "女性"]]),
             ("CLW 6, split and underlined", "SPL 60/CLW 6/CTU '_'", "'北京上海市区<U>;Öst'",
              [["北京上", "Öst"], ["海市区"]])]
    for k, (what, fmt, h, want) in enumerate(cases):
        rc, _, base = run(work, "cjkh%d" % k, ["FORMAT=NRTV/%s," % fmt, "TABULATE #T1 = $B * $A,", "H #T1 = %s," % h],
                          control=["UNITEXT,"])
        if rc != 0:
            FAULTS.append("CJK heading %s: run result %d" % (what, rc))
            continue
        lines = [l for p in pages(base) for l in p]
        total = next(l for l in lines if l.split() == ["Total", "6", "4", "2"])
        head = lines[lines.index("Table T1") + 1:lines.index(total)]
        text = [l.split("\r")[0] for l in head if l.strip()]
        # The first heading line holds "Total" too; the labels stand over columns 1 and 2.
        check("CJK heading %s: labels" % what, [[w for w in l.split() if w != "Total"] for l in text], want)
        column_ends = ends(total)[2:]  # the figures of columns 1 and 2
        check("CJK heading %s: label ends" % what, [ends(l)[-len(w):] for l, w in zip(text, want)],
              [column_ends[:len(w)] for w in want])
        under = [l.split("\r") for l in head if "\r" in l]
        if "<U>" in h:
            covered = [[c for c, ch in enumerate("".join(ch * width(ch) for ch in t), 1) if ch != " "]
                       for t, _ in under]
            check("CJK heading %s: underline columns" % what, [[c for c, ch in enumerate(u, 1) if ch == "_"]
                                                               for _, u in under], covered)
    # Figure labels under PTP and the mean's label: the figures stay under "Total", "1" and "2".
    rc, _, base = run(work, "cjkl", ["FORMAT=NRTV/PRC/PTP/AVG/SPL 60,", "%PRC='件数',", "%AVG='平均値',",
                                     "TABULATE #T1 = $B * $A,"], b_labels="Nord<V1>;Süd<V2>;Öst<V3>",
                      control=["UNITEXT,"])
    if rc != 0:
        FAULTS.append("CJK figure labels: run result %d" % rc)
        return
    lines = [l for p in pages(base) for l in p]
    head = ends(next(l for l in lines if l.split() == ["Total", "1", "2"]))
    got = [(l.split()[0], ends(l)[1:]) for l in lines if l.split()[:1] in (["件数"], ["平均値"])]
    check("CJK figure labels: figure ends", got, [("件数", head)] * 4 + [("平均値", head)])


def below_cases(work):
    """LBT 2: each table's footnote on the page that shows it, under the table; with SIG the table above
    leaves its legend under it."""
    cases = [
        ("two tables on one page", "LPP 40", ["Table T1", "Fußnote eins", "Table T2", "Fußnote zwei"], 1),
        ("the second on a page of its own", "LPP 14", ["Table T1", "Fußnote eins", "Table T2", "Fußnote zwei"], 2),
        ("legend of the table above", "LPP 40/SIG 1/SLA 90", ["Table T1", "legend", "Fußnote eins", "Table T2",
                                                              "Fußnote zwei"], 1),
    ]
    for k, (what, fmt, want, n_pages) in enumerate(cases):
        # The table below has no markers of its own (NSIG).
        rc, _, base = run(work, "below%d" % k, [
            "FORMAT=NRTV/LBR 0/LBT 2/%s," % fmt, "TABULATE #T1 = $B * $A,", "FT #T1 = 'Fußnote eins',",
            "TABULATE #T2 (F=SIG 0) = $B * $A,", "FT #T2 = 'Fußnote zwei',"],
                          records=SKEWED if "SIG" in fmt else RECORDS)
        if rc != 0:
            FAULTS.append("LBT %s: run result %d" % (what, rc))
            continue
        ps = pages(base)
        seq = []
        for p in ps:
            for l in p:
                s = l.strip()
                if s.startswith("Table T") or s.startswith("Fußnote"):
                    seq.append(s)
                elif "lower case" in s:
                    seq.append("legend")
        check("LBT %s: order" % what, seq, want)
        check("LBT %s: pages" % what, len(ps), n_pages)
        lpp = int(re.search(r"LPP (\d+)", fmt).group(1))
        check("LBT %s: within LPP" % what, max(len(p) for p in ps) <= lpp, True)


def con_cases(work):
    """A group of CON parts: each part's own footnote, in part order, on every page that ends the group
    (under FTL its last), pages within LPP with every part's rows; the next table after the notes."""
    group = ["TABULATE #T1 = $B * $A,", "FT #T1 = 'Note eins',", "TABULATE #T2 (F=CON) = $B * $A,",
             "FT #T2 = 'Note zwei',", "TABULATE #T3 (F=CON) = $B * $A,", "TABULATE #T4 (F=CON) = $B * $A,",
             "FT #T4 = 'Note vier Ende',", "TABULATE #T5 (F=NCON) = $B * $A,", "FT #T5 = 'Note fünf',"]
    notes = ["Note eins", "Note zwei", "Note vier Ende"]
    cases = [
        ("one page each", "LPP 40", [["Table T1"] + notes, ["Table T5", "Note fünf"]]),
        ("the next table below", "LPP 60/LBT 2", [["Table T1"] + notes + ["Table T5", "Note fünf"]]),
        ("over pages", "LPP 16", [["Table T1"] + notes, ["Table T1"] + notes, ["Table T1"] + notes,
                                  ["Table T5", "Note fünf"]]),
        ("over pages, FTL", "LPP 16/FTL", [["Table T1"], ["Table T1"], ["Table T1"] + notes,
                                           ["Table T5", "Note fünf"]]),
    ]
    for k, (what, fmt, want) in enumerate(cases):
        rc, _, base = run(work, "con%d" % k, ["FORMAT=NRTV/LBR 0/%s," % fmt] + group)
        if rc != 0:
            FAULTS.append("CON %s: run result %d" % (what, rc))
            continue
        ps = pages(base)
        seq = [[l.strip() for l in p if l.strip().startswith(("Table T", "Note"))] for p in ps]
        check("CON %s: headings and notes by page" % what, [[s.split(" (")[0] for s in p] for p in seq], want)
        lpp = int(re.search(r"LPP (\d+)", fmt).group(1))
        check("CON %s: within LPP" % what, max(len(p) for p in ps) <= lpp, True)
        # T1 to T4 and T5: five parts of three rows.
        check("CON %s: rows" % what, len(rows_of([l for p in ps for l in p])), 15)


def failed_cases(work):
    """Rows that cannot be printed: a heading block taller than the page (a title of many lines), and
    on the continuation page a heading with the total rows repeated that leaves no room for a row. The
    run lists 422 "overflow" and "Errors", ends 4, and Tables.csv and Tables.xml are whole. A table that
    fits ends 0."""
    title = "'%s'" % "*".join("Zeile %d" % i for i in range(1, 13))
    cases = [
        ("heading taller than the page", ["FORMAT=NRTV/LPP 12,", "TABULATE #T1 = $B * $A,", "IT #T1 = %s," % title,
                                          "TABULATE #T2 = $B * $A,"], 4),
        # Page 1 holds the total and Nord (two lines each under PTP); Süd's three label lines do not fit
        # beside the heading and the total repeated on page 2.
        ("no room beside the repeated totals", ["FORMAT=NRTV/LPP 12/LBR 0/LBB 0/PTP,", "TABULATE #T1 = $B * $A,",
                                                "IT #T1 = 'Eins*Zwei*Drei',", "V #T1 = 'Nord;Süd*Mitte*Ost;Öst',",
                                                "TABULATE #T2 = $B * $A,"], 4),
        ("a table that fits", ["FORMAT=NRTV/LPP 30,", "TABULATE #T1 = $B * $A,", "TABULATE #T2 = $B * $A,"], 0),
    ]
    for k, (what, tables, want) in enumerate(cases):
        rc, listing, base = run(work, "fail%d" % k, tables)
        overflow = bool(re.search(r">>overflow\s*>>F 422 ", listing))
        check("%s: result, 422 overflow listed" % what, (rc, overflow), (want, want != 0))
        with open(base + " Tables.csv", encoding="utf-8-sig", newline="") as f:
            records = list(csv.reader(f))
        check("%s: Tables.csv whole, both tables" % what, ([r[1] for r in records if r[0] == "TB"], records[-1]),
              (["T1", "T2"], ["EN"]))
        root = ET.parse(base + " Tables.xml").getroot()
        check("%s: Tables.xml tables" % what, len(root.findall("{http://www.xtabml.org/2004/xtab}table")), 2)
        text = open(base + " Tables.txt", "rb").read().decode("utf-8-sig")
        check("%s: T2's rows printed" % what, [r[0] for r in rows_of(text.split("Table T2", 1)[-1].splitlines())],
              ["Nord", "Süd", "Öst"])


def listed_cases(work):
    """A column label of 17 lines gives 422 "H=" at the first table's headings; the listing names the
    table ("Table #T1 output as T1") before the message, and once."""
    label = "'%s;Frauen'" % "*".join("z%d" % i for i in range(1, 18))
    for first in (True, False):
        tables = ([] if first else ["TABULATE #T0 = $B * $A,"]) + ["TABULATE #T1 = $B * $A,", "H #T1 = %s," % label]
        rc, listing, _ = run(work, "listed%d" % first, ["FORMAT=NRTV,"] + tables)
        lines = [l.strip() for l in listing.splitlines()]
        at = [i for i, l in enumerate(lines) if "Table #T1 output as T1" in l]
        msg = [i for i, l in enumerate(lines) if re.search(r"\b422\b", l)]
        check("first table %r: output-as line listed once before 422" % first,
              (len(at), bool(at and msg and at[0] < msg[0])), (1, True))


def main():
    global ROOT_BUILD
    ROOT_BUILD = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="cl_print_pages_")
    footnote_cases(work)
    room_cases(work)
    cjk_cases(work)
    cjk_heading_cases(work)
    below_cases(work)
    con_cases(work)
    failed_cases(work)
    listed_cases(work)
    for f in FAULTS:
        print("FAULT: " + f)
    if not FAULTS:
        shutil.rmtree(work)
    print("print pages: %d faults" % len(FAULTS))
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(main())
