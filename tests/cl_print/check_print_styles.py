#!/usr/bin/env python3
"""The print style of a run (its CC= setting) in the bytes of " Tables.txt", " Contents.txt" and
" Report.txt", and the significance-level legend under the tables, from scripts run by clrun.exe.

Expected bytes are written down from the file formats: STANDARD begins every page with a form feed line
and writes an underline as the text, a carriage return and the underscores on the same line; FORTRAN
begins a page with a line "1", every other line with a blank and an underline line with "+"; NONE writes
the plain lines. The legend is the whole edited text, split to the page width, and a page never holds
more lines than its length."""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Records per (REGION, Q1): region 1 leans to answer 1 and region 2 to answer 2, so markers print.
CELLS = {(1, 1): 40, (1, 2): 10, (2, 1): 20, (2, 2): 30, (3, 1): 25, (3, 2): 25, (4, 1): 25, (4, 2): 25}
LPP, SPL = 14, 40
TITLE, UNDER = "Region by answer", " " * 10 + "_" * 6  # "answer" underlined by UAU

SCRIPT = """START CONTROL,
C(A)=d.asc,
TOC,
{control}
FINISH CONTROL,
START DATA,
RECORD LENGTH 80,
SERIAL NUMBER IN COLUMNS 1-5,
DEFINE S $Q1 = $10/1-2,
DEFINE S $REGION = $40/1-4,
FINISH DATA,
START TABLES,
FORMAT=SIG 1/{levels}/SPL {spl}/LPP {lpp}/UAU,
{legend}
TABULATE #T1 = $REGION * $Q1,
IT #T1='Region by _answer_',
FINISH TABLES,
"""

ALL_LEVELS = "SLA 95/SLB 99/SLC 90/SLD 80"
DEFAULT_LEGEND = ["95% lower case or +, 99% UPPER CASE or ++, 90% add +, 80% add ++"]

# name, CC= line, levels, %FSL statement, page start line, line prefix, underline form, legend lines
CASES = [
    ("no CC (STANDARD)", "", ALL_LEVELS, "", "\f", "", "cr", DEFAULT_LEGEND),
    ("CC=STANDARD", "CC=STANDARD,", ALL_LEVELS, "", "\f", "", "cr", DEFAULT_LEGEND),
    ("CC=FORTRAN", "CC=FORTRAN,", ALL_LEVELS, "", "1", " ", "plus", DEFAULT_LEGEND),
    ("CC=NONE", "CC=NONE,", ALL_LEVELS, "", None, "", None, DEFAULT_LEGEND),
    # A legend of the user's with the line delimiter: both lines, each edited; SLC not set cuts the
    # second line two characters before its name.
    ("user legend of two lines", "CC=FORTRAN,", "SLA 95/SLB 99",
     "%FSL='SLA% one M*SLB% two MM, SLC% three',", "1", " ", "plus", ["95% one +", "99% two ++"]),
]


def write_data(work):
    lines, serial = [], 0
    for (region, q1), n in sorted(CELLS.items()):
        for _ in range(n):
            serial += 1
            lines.append(("%05d    %d    30" % (serial, q1)).ljust(39) + str(region))
    with open(os.path.join(work, "d.asc"), "w", newline="") as f:
        f.write("".join(x + "\r\n" for x in lines))


def pages(text, start):
    """The pages of a file's text: lists of lines after each page start line (CR LF ends a line)."""
    lines = text.split("\r\n")
    assert lines[-1] == "", "the file does not end with CR LF"
    out = []
    for line in lines[:-1]:
        if line == start:
            out.append([])
        elif out:
            out[-1].append(line)
    return out


def check_case(build, work, case, faults):
    name, cc, levels, legend, start, prefix, under, want_legend = case
    for f in os.listdir(work):
        if f != "d.asc":
            p = os.path.join(work, f)
            shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)
    text = SCRIPT.format(control=cc, levels=levels, spl=SPL, lpp=LPP, legend=legend)
    with open(os.path.join(work, "s.stp"), "w", newline="") as f:
        f.write(text.replace("\n", "\r\n"))
    r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"), "s.stp"],
                       cwd=work, capture_output=True, text=True, timeout=240)
    files = {}
    for kind in ("Tables", "Contents", "Report"):
        path = os.path.join(work, "s %s.txt" % kind)
        if not os.path.exists(path):
            faults.append("%s: no %s file\n%s" % (name, kind, r.stdout))
            return
        raw = open(path, "rb").read()
        if raw.startswith(b"\xef\xbb\xbf"):
            raw = raw[3:]
        files[kind] = raw.decode("utf-8")

    def fault(text):
        faults.append("%s: %s" % (name, text))

    tables = files["Tables"]
    if start is None:
        # NONE: plain lines only, no page start of either style.
        lines = tables.split("\r\n")
        if "\f" in tables or "\r" in tables.replace("\r\n", "") or any(l == "1" for l in lines):
            fault("plain tables file holds page starts or overprints")
        if lines[0].strip() != "Page 1":
            fault("plain tables file begins %r" % lines[0])
        if TITLE not in lines or any(l.strip().startswith("_") for l in lines):
            fault("plain tables file: title line %r missing or an underline written" % TITLE)
        for kind in ("Contents", "Report"):
            if "\f" in files[kind] or files[kind].split("\r\n")[0] == "1":
                fault("plain %s file holds a page start" % kind)
        book = []
        for line in lines[:-1]:
            if line.strip().startswith("Page "):
                book.append([])
            book[-1].append(line)
        check_legends(book, "", want_legend, fault)
        print("%-26s plain tables of %d pages" % (name, len(book)))
        return
    # The file begins with the page start line, and every page with it.
    first = tables.split("\r\n")[0]
    if first != start:
        fault("tables file begins with %r, not the page start %r" % (first, start))
    book = pages(tables, start)
    numbers = [p[0].strip() for p in book if p]
    if numbers != ["Page %d" % (k + 1) for k in range(len(book))] or len(book) < 2:
        fault("pages of the tables file begin %r" % numbers)
    for k, page in enumerate(book):
        # An underline line of FORTRAN prints over the line before it.
        printed = [l for l in page if not (under == "plus" and l.startswith("+"))]
        if len(printed) > LPP:
            fault("page %d holds %d lines, more than LPP %d" % (k + 1, len(printed), LPP))
        for line in page:
            if prefix and not (line.startswith(prefix) or (under == "plus" and line.startswith("+"))):
                fault("page %d line %r lacks the carriage control %r" % (k + 1, line, prefix))
                break
    flat = [l for p in book for l in p]
    # The underlined title.
    if under == "cr":
        want = TITLE + "\r" + UNDER
        titles = [l for l in flat if l.startswith(TITLE)]
        if titles != [want] * len(book):
            fault("underlined title written as %r, want %r on every page" % (titles, want))
    else:
        at = [i for i, l in enumerate(flat) if l == prefix + TITLE]
        if len(at) != len(book) or any(flat[i + 1] != "+" + UNDER for i in at):
            fault("title lines %r, want %r then %r" % ([flat[i:i + 2] for i in at], prefix + TITLE, "+" + UNDER))
        # Empty lines of the tables file carry the blank too.
        if "" in flat:
            fault("an empty line without its carriage control")
    check_legends(book, prefix, want_legend, fault)
    # The contents file and the report begin their pages the same way.
    for kind in ("Contents", "Report"):
        lines = files[kind].split("\r\n")
        if lines[0] != start:
            fault("%s file begins with %r, not %r" % (kind, lines[0], start))
        if start == "1" and kind == "Contents" and " " in lines:
            fault("contents file has empty lines written as ' '")
    title = [l for l in flat if TITLE in l][0]
    print("%-26s %d pages, first %r; title %r%s" % (name, len(book), first, title,
                                                    "" if under == "cr" else " then %r" % ("+" + UNDER)))


def check_legends(book, prefix, want, fault):
    """The legend on the pages where markers were printed (of the first two rows, on both column pages)."""
    noted = []
    for page in book:
        got = legend_of([l[len(prefix):] if l.startswith(prefix) else l for l in page], want)
        if got:
            check_legend(got, want, fault)
            noted.append(got)
    if len(noted) < 2:
        fault("the legend is on %d pages" % len(noted))
    print("    legend %r" % (noted[0] if noted else None))


def legend_of(lines, want):
    """The legend lines from the first line that begins the legend, up to an empty line or the page's end."""
    head = want[0].split()[0]
    for i, l in enumerate(lines):
        if l.startswith(head):
            out = []
            for x in lines[i:]:
                if not x.strip():
                    break
                out.append(x)
            return out
    return []


def check_legend(got, want, fault):
    """Each of the legend's own lines is printed whole, split to the width where it is longer."""
    joined, k = [], 0
    for w in want:
        pieces = []
        while k < len(got) and len(" ".join(pieces)) < len(w):
            pieces.append(got[k])
            k += 1
        joined.append(" ".join(pieces))
    if joined != want or k != len(got):
        fault("legend lines %r, want the text %r" % (got, want))
    if any(len(l) > SPL for l in got):
        fault("legend line longer than the page width %d: %r" % (SPL, got))
    if want == DEFAULT_LEGEND and len(got) < 2:
        fault("the default legend of %d characters is not split to %d: %r" % (len(want[0]), SPL, got))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.getcwd()
    work = tempfile.mkdtemp(prefix="print_styles_")
    faults = []
    try:
        write_data(work)
        for case in CASES:
            check_case(build, work, case, faults)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in faults:
        print("FAULT:", f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
