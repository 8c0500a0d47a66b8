#!/usr/bin/env python3
"""SPSS and SAS exports of jobs whose names consumers read as their own words, read back by them.

usage: check_export_names.py BUILD_DIR

The variables are named after the words PSPP 1.6.2 takes as the start of a command wherever they
begin a line (COMMENT, DOCUMENT, DEFINE and the short forms COMM ... DOCUMEN), in any case, and after
command words that are safe there (LIST, N, TITLE); the first with a title is COMMENT. The scripts
are named with a quote and a blank, with a digit first and a hyphen, and with 40 characters.
clrun.exe exports each through EXPORT=SPSS;SAS. pspp runs every SPSS syntax: it must read every
variable, every case value by value and every label, without a complaint. Every SAS program must name
its data set as SAS's naming rules allow (letters, digits and '_', not a digit first, at most 32
characters), leave no quoted string open, and give the same values read by SAS's input rules
(sas_input.py).
"""
import csv
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import sas_input  # noqa: E402

# name: (kind, first column, width, codes); S variables read a code 1..codes from one column
VARIABLES = [("COMMENT", "S", 6, 1, 3), ("DOCUMENT", "I", 7, 2, 0), ("doc", "S", 9, 1, 2), ("Comm", "I", 10, 2, 0),
             ("DOCUMEN", "I", 12, 2, 0), ("DEFINE", "S", 14, 1, 4), ("LIST", "I", 15, 2, 0), ("N", "I", 17, 2, 0),
             ("TITLE", "S", 19, 1, 2), ("docu", "I", 20, 2, 0)]
SCRIPTS = ["Bob's survey", "2024 wave-1", "Mary's forty-character survey name wave1"]
SAS_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]{0,31}")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)
    return ok


def make_job(folder, base):
    lines = ["START CONTROL,", "C(A)=data.asc,", "FINISH CONTROL,", "START DATA,", "RECORD LENGTH 80,",
             "SERIAL NUMBER IN COLUMNS 1-5,"]
    for name, kind, col, width, codes in VARIABLES:
        if kind == "S":
            lines.append("DEFINE S $%s = $%d/1-%d," % (name, col, codes))
            lines.append("V $%s='%s'," % (name, ";".join("%s %d" % (name, c) for c in range(1, codes + 1))))
        else:
            lines.append("DEFINE I $%s = $%d-%d," % (name, col, col + width - 1))
        lines.append("VT $%s='Title of %s'," % (name, name))
    lines.append("FINISH DATA,")
    with open(os.path.join(folder, base + ".stp"), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def make_data(folder):
    rnd = random.Random(7104)
    rows, lines = [], []
    for n in range(1, 61):
        row, text = {"IOBS": n}, "%05d" % n
        for name, kind, col, width, codes in VARIABLES:
            v = rnd.randint(1, codes) if kind == "S" else rnd.randint(0, 10 ** width - 1)
            row[name] = v
            text = text.ljust(col - 1) + ("%d" % v if kind == "S" else "%0*d" % (width, v))
        rows.append(row)
        lines.append(text)
    with open(os.path.join(folder, "data.asc"), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    return rows


def linux_path(wine):
    return re.sub(r"^[A-Za-z]:", "", wine).replace("\\", "/")


def check_spss(folder, base, rows, work):
    with open(os.path.join(folder, base + " SPSS.sps"), "rb") as f:
        syntax = f.read().decode("cp1252")
    m = re.search(r"FILE='((?:[^']|'')*)'", syntax)
    syntax = syntax.replace(m.group(0), "FILE='" + linux_path(m.group(1).replace("''", "'")).replace("'", "''") + "'")
    out_csv = os.path.join(work, "values.csv")
    syntax += "\r\nSAVE TRANSLATE /OUTFILE='%s' /TYPE=CSV /FIELDNAMES /REPLACE.\r\nDISPLAY LABELS.\r\n" % out_csv
    sps = os.path.join(work, "job.sps")
    with open(sps, "w", encoding="utf-8", newline="") as f:
        f.write(syntax)
    r = subprocess.run(["pspp", "-O", "format=csv", sps], capture_output=True, text=True)
    complaints = [l for l in r.stdout.split("\n") if re.search(r": (error|warning)", l)]
    check(r.returncode == 0 and not complaints, "%s: pspp complains: %s" % (base, complaints[:3]))
    names = ["IOBS"] + [v[0] for v in VARIABLES]
    with open(out_csv, encoding="utf-8", newline="") as f:
        got = list(csv.reader(f))
    check(got[0] == names, "%s: pspp's variables %r" % (base, got[0]))
    check(len(got) - 1 == len(rows), "%s: pspp read %d cases" % (base, len(got) - 1))
    wrong = sum(1 for row, fields in zip(rows, got[1:]) for n, v in zip(names, fields) if float(v) != row[n])
    check(wrong == 0, "%s: pspp read %d values wrong" % (base, wrong))
    labels = dict(re.findall(r"^([^,\n]+),\d+,(Title of [^,\n]+)$", r.stdout, re.M))
    check(labels == {v[0]: "Title of " + v[0] for v in VARIABLES}, "%s: pspp's labels %r" % (base, labels))
    print("%s: pspp read %d variables, %d cases and %d labels" % (base, len(got[0]), len(got) - 1, len(labels)))


def open_quote(program):
    """The quote SAS would still be in at the end of the program (SAS strings: '...' or "...", the
    quote doubled inside), or None."""
    quote = None
    i = 0
    while i < len(program):
        c = program[i]
        if quote is None and c in "'\"":
            quote = c
        elif quote is not None and c == quote:
            if program[i + 1:i + 2] == quote:
                i += 1
            else:
                quote = None
        i += 1
    return quote


def check_sas(folder, base, rows):
    with open(os.path.join(folder, base + " SAS.sas"), "rb") as f:
        program = f.read().decode("cp1252").replace("\r\n", "\n")
    m = re.search(r"^DATA (.*);$", program, re.M)
    name = m.group(1) if m else None
    check(name is not None and SAS_NAME.fullmatch(name), "%s: SAS data set name %r" % (base, name))
    check(open_quote(program) is None, "%s: a quoted string is left open" % base)
    prog = sas_input.parse_program(program)
    with open(linux_path(prog["path"]), "rb") as f:
        obs = sas_input.read(prog, f.read().decode("cp1252"))
    check(len(obs) == len(rows), "%s: SAS makes %d observations" % (base, len(obs)))
    wrong = sum(1 for row, o in zip(rows, obs) for n in row if o.get(n) != row[n])
    check(wrong == 0, "%s: SAS's rules read %d values wrong" % (base, wrong))
    print("%s: DATA %s; %d observations read by SAS's rules" % (base, name, len(obs)))


def main():
    build = os.path.abspath(sys.argv[1])
    wine = os.path.join(ROOT, "scripts", "wine-run")
    out = tempfile.mkdtemp(prefix="export_names_")
    work = tempfile.mkdtemp(prefix="export_names_work_")
    rows = make_data(out)
    for base in SCRIPTS:
        make_job(out, base)
        r = subprocess.run([wine, os.path.join(build, "clrun.exe"), base + ".stp", "CEX", "EXPORT=SPSS;SAS"],
                           cwd=out, capture_output=True, timeout=240)
        listing = r.stdout.decode("cp1252", "replace")
        if not check(r.returncode == 0 and "CL run completed" in listing, "%s: the run: %s" % (base, listing[-1500:])):
            continue
        check_spss(out, base, rows, work)
        check_sas(out, base, rows)
    if failures:
        print("%d failures; files kept in %s and %s" % (len(failures), out, work))
        return 1
    shutil.rmtree(out)
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
