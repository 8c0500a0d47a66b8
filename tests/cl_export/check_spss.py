#!/usr/bin/env python3
"""Runs the exported SPSS syntax in pspp and checks the SAS program.

usage: check_spss.py BUILD_DIR

Runs test_cl_export's ExportSpss cases under Wine with ZARPO_EXPORT_OUT naming a scratch folder.
For each SPSS export the Wine path in FILE= is mapped to its Linux path (nothing else changed) and
pspp runs the syntax (the parts of a split file after it, in order), then a check file of our own
that saves the cases as CSV and shows the dictionary. The cases, variable labels, value labels, the
renamed names and the scores must match the fixture; the only complaint allowed is version 2's
"SET MXMEMORY". The SAS program (no SAS here) is parsed (formats, INFILE, INPUT, FORMAT and LABEL)
and its data read with an emulation of SAS's input rules (sas_input.py).
"""
import csv
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import sas_input  # noqa: E402
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def linux_path(wine):
    return re.sub(r"^[A-Za-z]:", "", wine).replace("\\", "/")


def mapped_syntax(path):
    with open(path, "rb") as f:
        text = f.read().decode("cp1252")

    def repl(m):
        p = linux_path(m.group(1).replace("''", "'"))
        return "FILE='" + p.replace("'", "''") + "'"

    return re.sub(r"FILE='((?:[^']|'')*)'", repl, text)


def run_pspp(folder, work):
    """Runs Job SPSS.sps and its parts; returns (complaints, cases, variables, value labels)."""
    parts = [os.path.join(folder, "Job SPSS.sps")]
    n = 2
    while os.path.exists(os.path.join(folder, "Job SPSS part %d.sps" % n)):
        parts.append(os.path.join(folder, "Job SPSS part %d.sps" % n))
        n += 1
    files = []
    for i, p in enumerate(parts):
        m = os.path.join(work, "part%d.sps" % i)
        with open(m, "wb") as f:
            f.write(mapped_syntax(p).encode("cp1252"))
        files.append(m)
    vals = os.path.join(work, "vals.csv")
    chk = os.path.join(work, "check.sps")
    with open(chk, "w") as f:
        f.write("SAVE TRANSLATE /OUTFILE='%s' /TYPE=CSV /FIELDNAMES /REPLACE.\n" % vals)
        f.write("SET TVARS=NAMES.\nDISPLAY DICTIONARY.\n")
    dict_csv = os.path.join(work, "dict.csv")
    r = subprocess.run(["pspp", "--syntax-encoding=windows-1252", "-O", "format=csv", "-o", dict_csv] + files + [chk],
                       capture_output=True, text=True, timeout=120)
    complaints = [l for l in (r.stdout + r.stderr).splitlines() if "error:" in l or "warning:" in l]
    if not os.path.exists(vals):
        print(r.stdout[-2000:], r.stderr[-2000:])
    with open(vals, newline="", encoding="utf-8") as f:
        cases = list(csv.DictReader(f))
    variables, values, table, current = {}, {}, None, None
    with open(dict_csv, newline="", encoding="utf-8") as f:
        for row in csv.reader(f):
            if row and row[0].startswith("Table: "):
                table = row[0][7:]
                continue
            if table == "Variables" and len(row) > 2 and row[0] != "Name":
                variables[row[0]] = row[2]
            elif table == "Value Labels" and len(row) == 3 and row[0] != "Variable Value":
                current = row[0] or current
                values.setdefault(current, {})[row[1]] = row[2]
    return complaints, cases, variables, values


def number(text):
    text = text.strip()
    return None if text in ("", ".") else float(text)


def check_spss(out, folder, version, rows):
    label = "SPSS %s" % folder
    work = tempfile.mkdtemp(prefix="spss_run_")
    complaints, cases, variables, values = run_pspp(os.path.join(out, folder), work)
    allowed = [c for c in complaints if version == 2 and "MXMEMORY" in c]
    check(complaints == allowed and len(allowed) == (1 if version == 2 else 0),
          "%s: pspp complained: %r" % (label, complaints))
    longname = "@3" if version <= 3 else "LONGNAME1"
    names = {"BY": "@1", "1st": "@2", "Q.": "Q#", "a/b": "a#b", "LONGNAME1": longname}
    check(len(cases) == len(rows), "%s: %d cases" % (label, len(cases)))
    scores1 = {1: 1.5, 2: 2.5}
    scores5 = {1: 3.0, 3: 0.5}
    for case, row in zip(cases, rows):
        for var, want in row.items():
            name = names.get(var, var)
            if var in ("Q5", "LONGNAME1"):
                count = 4 if var == "Q5" else 3
                for c in range(1, count + 1):
                    got = number(case.get("%s_%d" % (name, c), ""))
                    check(got == (1.0 if c in want else 0.0), "%s: %s_%d %r in %r" % (label, name, c, got, row))
            elif var in ("NAME", "NOTE", "NOTE2"):
                got = case.get(name)
                check(got is not None and got.rstrip() == want, "%s: %s %r, wanted %r" % (label, name, got, want))
            else:
                got = number(case.get(name, "x"))
                check(got == want or (got is not None and want is not None and abs(got - want) < 1e-9),
                      "%s: %s %r, wanted %r" % (label, name, got, want))
        want1 = scores1.get(row["Q1"])
        check(number(case["Q1SCORE"]) == want1, "%s: Q1SCORE %r, wanted %r" % (label, case["Q1SCORE"], want1))
        scored = [c for c in sorted(scores5) if c in row["Q5"]]
        want5 = scores5[scored[-1]] if scored else None
        check(number(case["Q5SCORE"]) == want5, "%s: Q5SCORE %r, wanted %r" % (label, case["Q5SCORE"], want5))
    check(variables.get("Q1") == 'Gender "sex" Caf\u00e9', "%s: Q1 label %r" % (label, variables.get("Q1")))
    check(variables.get("Q5_2") == "Drinks - Coffee", "%s: Q5_2 label %r" % (label, variables.get("Q5_2")))
    check(variables.get("NAME") == "Name's" and variables.get("NOTE2") == "", "%s: NAME/NOTE2 labels" % label)
    check(values.get("Q1") == {"1": "Male", "2": "Female", "3": "Other"}, "%s: Q1 values %r" % (label, values.get("Q1")))
    check(values.get("Q5_3") == {"0": "Not Milk", "1": "Milk"}, "%s: Q5_3 values %r" % (label, values.get("Q5_3")))
    check(values.get("Q#") == {"1": "Yes", "2": "No"}, "%s: Q# values %r" % (label, values.get("Q#")))
    check(values.get(longname + "_2") == {"0": "Not L2", "1": "L2"}, "%s: %s_2 values" % (label, longname))
    with open(os.path.join(out, folder, "Job SPSS Map.txt"), encoding="cp1252") as f:
        renamed = [l for l in f.read().splitlines() if " Renamed " in l]
    want_renamed = ["BY Renamed @1", "1st Renamed @2"] + (["LONGNAME1 Renamed @3"] if version <= 3 else [])
    check(renamed == want_renamed, "%s: map lines %r" % (label, renamed))
    if not failures:
        shutil.rmtree(work)
    return cases


def check_split(out):
    work = tempfile.mkdtemp(prefix="spss_split_")
    complaints, cases, variables, values = run_pspp(os.path.join(out, "split"), work)
    check(complaints == [c for c in complaints if "MXMEMORY" in c] and len(complaints) == 1,
          "split: pspp complained: %r" % complaints)
    check(len(cases) == 1 and number(cases[0]["Q3"]) == 150.0, "split: cases %r" % cases)
    for k in range(1, 9):
        v = values.get("Q%d" % k, {})
        check(len(v) == 200 and v.get("200", "").startswith("Answer 200 "), "split: Q%d has %d labels" % (k, len(v)))
        check(variables.get("Q%d" % k) == "Question %d" % k, "split: Q%d label" % k)
    shutil.rmtree(work)


def check_sas(out, folder, sep, rows):
    label = "SAS %s" % folder
    with open(os.path.join(out, folder, "Job SAS.sas"), encoding="cp1252") as f:
        lines = f.read().split("\r\n")
    text = "\n".join(lines)
    formats = re.findall(r"^  VALUE (ff\d{4}f)$", text, re.M)
    m = re.search(r"^INFILE '((?:[^']|'')*)' lrecl=32767 dlm='(.)' dsd;$", text, re.M)
    check(m is not None, "%s: no INFILE line" % label)
    if m is None:
        return
    data = linux_path(m.group(1).replace("''", "'"))
    check(os.path.exists(data), "%s: INFILE names %s, which is missing" % (label, data))
    check(m.group(2) == sep, "%s: dlm %r" % (label, m.group(2)))
    inputs = re.search(r"^INPUT\n(.*?)\n;$", text, re.M | re.S)
    check(inputs is not None, "%s: no INPUT" % label)
    variables = []
    for line in inputs.group(1).split("\n"):
        mm = re.match(r"^   ([A-Za-z_][A-Za-z0-9_]*) (:\$(\d{3})\.)?$", line)
        check(mm is not None, "%s: INPUT line %r" % (label, line))
        if mm:
            variables.append((mm.group(1), mm.group(3)))
    names = [v for v, _ in variables]
    check("a_b" in names and "Q_" in names, "%s: '/' and '.' not made '_': %r" % (label, names))
    check(dict(variables).get("NAME") == "012" and dict(variables).get("NOTE") == "602",
          "%s: text informats %r" % (label, variables))
    # Formats are named by field number.
    want = ["ff%04df" % (names.index(n) + 1) for n in names if n == "Q1" or n.startswith("Q5_")]
    check(all(w in formats for w in want), "%s: formats %r, wanted %r among them" % (label, formats, want))
    fmt = re.search(r"^  FORMAT\n(.*?)\n  ;$", text, re.M | re.S)
    for line in fmt.group(1).split("\n") if fmt else []:
        mm = re.match(r"^   (\S+) (ff\d{4}f)\.$", line)
        check(mm is not None and mm.group(1) in names and mm.group(2) in formats,
              "%s: FORMAT line %r" % (label, line))
        if mm:
            check(mm.group(2) == "ff%04df" % (names.index(mm.group(1)) + 1), "%s: %r numbered" % (label, line))
    lab = re.search(r"^LABEL\n(.*?)\n;$", text, re.M | re.S)
    check(lab is not None, "%s: no LABEL" % label)
    for line in lab.group(1).split("\n") if lab else []:
        mm = re.match(r"^   (\S+)='((?:[^']|'')*)'$", line)
        check(mm is not None and mm.group(1) in names, "%s: LABEL line %r" % (label, line))
    # The data read by SAS's input rules: one observation per record, each text whole.
    with open(data, "rb") as f:
        obs = sas_input.read(sas_input.parse_program(text), f.read().decode("cp1252"))
    check(len(obs) == len(rows), "%s: SAS makes %d observations of %d records" % (label, len(obs), len(rows)))
    for o, row in zip(obs, rows):
        want = row["NAME"].replace('"', " ").replace(sep, " ").strip()
        check(o.get("NAME") == want[:12], "%s: NAME %r, wanted %r" % (label, o.get("NAME"), want))
        check(o.get("IOBS") == row["IOBS"], "%s: IOBS %r, wanted %r" % (label, o.get("IOBS"), row["IOBS"]))


def main():
    build = sys.argv[1]
    exe = os.path.join(build, "test_cl_export.exe")
    out = tempfile.mkdtemp(prefix="export_spss_")
    env = dict(os.environ, ZARPO_EXPORT_OUT="Z:" + out.replace("/", "\\"))
    r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), exe, "--gtest_filter=ExportSpss.*"],
                       env=env, cwd=build, capture_output=True, text=True, timeout=240)
    print(r.stdout[-3000:])
    check(r.returncode == 0, "the SPSS cases failed")
    with open(os.path.join(out, "expected.json")) as f:
        rows = json.load(f)
    for v in range(1, 5):
        check_spss(out, "v%d O'Brien" % v, v, rows)
    check_spss(out, "semi", 3, rows)
    check_split(out)
    check_sas(out, "sas", ",", rows)
    check_sas(out, "sas semi", ";", rows)
    if failures:
        print("%d failures; files kept in %s" % (len(failures), out))
        return 1
    shutil.rmtree(out)
    print("pspp read every SPSS export; the SAS programs check")
    return 0


if __name__ == "__main__":
    sys.exit(main())
