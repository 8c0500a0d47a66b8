#!/usr/bin/env python3
"""Generated export jobs: random RCPs, names and records from a fixed seed, read back by consumers.

usage: check_generated_exports.py BUILD_DIR [JOBS [SEED]]

Each job is a card script, UNITEXT (script and data in UTF-8) or in the locale's code page, whose
control section names its data file and, in some jobs, its output with names drawn from plain,
accented and (UTF-8 scripts only) CJK names; it asks for a random set of the CSV, SPSS and Triple-S
exports and a few RCPs that leave the exported values alone (MAXREC= keeps the first records). The
exports are looked for under the names the script gave: python's csv reads the CSV, pspp runs the SPSS
syntax and saves its cases as CSV, xmllint accepts the Triple-S XML, whose data are read at its
positions; every record and value must equal the source. JOBS (default 8, ZARPO_EXPORT_JOBS) and SEED
(default 9501, ZARPO_EXPORT_SEED) make longer runs.
"""
import csv
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
failures = []

NAMES = ["IOBS", "Q1", "AGE", "NAME"]
PLAIN = ["data", "wave 2"]
ACCENTED = ["\xc5ngstr\xf6m", "Caf\xe9 cr\xe8me", "Sortie \xe9t\xe9"]
CJK = ["\u6771\u4eac", "\u51fa\u529b \u30c7\u30fc\u30bf"]
TEXTS_ASCII = ["plain", "a,b;c", "", "Bob Jr"]
TEXTS_LATIN = ["Zo\xeb", "caf\xe9", "\xe0 l'est"]
TEXTS_CJK = ["\u6771\u4eac\u30bf", "\u4e00\u4e8c\u4e09"]
RCPS = ["NOLSUM", "TIDY", "NOTAB", "NORPT", "UNDEFINED", "XREF", "TERSE"]


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)
    return ok


def linux_path(wine):
    return re.sub(r"^[A-Za-z]:", "", wine).replace("\\", "/")


def read_text(path, unitext=True):
    """A file's text: UTF-8 after or without its mark; a locale job's data files in Windows-1252."""
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xef\xbb\xbf") or unitext:
        return data.decode("utf-8-sig")
    return data.decode("cp1252")


def make_job(rnd, folder, n):
    unitext = rnd.random() < 0.6
    names = PLAIN + ACCENTED + (CJK if unitext else [])
    data = rnd.choice(names)
    output = rnd.choice([None] + [x for x in names if x != data])
    exports = [e for e in ("CSV", "SPSS", "SSS") if rnd.random() < 0.6] or ["CSV"]
    rcps = rnd.sample(RCPS, rnd.randint(0, 3))
    count = rnd.randint(3, 25)
    maxrec = rnd.choice([None, None, rnd.randint(1, count)])
    texts = TEXTS_ASCII + TEXTS_LATIN + (TEXTS_CJK if unitext else [])
    rows = [{"IOBS": i, "Q1": rnd.choice([1, 2, 3, None]), "AGE": rnd.randint(0, 99), "NAME": rnd.choice(texts)}
            for i in range(1, count + 1)]
    control = ["START CONTROL,"] + (["UNITEXT,"] if unitext else []) + ["C(A)='%s.asc'," % data]
    if output:
        control.append("OUTPUT='%s'," % output)
    control += ["%s," % r for r in rcps] + (["MAXREC=%d," % maxrec] if maxrec else [])
    control += ["CEX,", "EXPORT=%s," % ";".join(exports), "FINISH CONTROL,"]
    script = control + ["START DATA,", "RECORD LENGTH 80,", "SERIAL NUMBER IN COLUMNS 1-5,",
                        "DEFINE S $Q1 = $6/1-3,", "V $Q1='One;Two;Three',", "DEFINE I $AGE = $7-8,",
                        "DEFINE C $NAME = $9-18,", "FINISH DATA,"]
    encoding = "utf-8" if unitext else "cp1252"
    with open(os.path.join(folder, "Job.stp"), "w", encoding=encoding, newline="") as f:
        f.write("\r\n".join(script) + "\r\n")
    with open(os.path.join(folder, data + ".asc"), "wb") as f:
        for r in rows:
            text = r["NAME"].encode(encoding)
            assert len(text) <= 10
            f.write(b"%05d%s%02d%s\r\n" % (r["IOBS"], str(r["Q1"] or " ").encode(), r["AGE"], text.ljust(10)))
    what = "job %d (%s, data %r, output %r, %s, %s)" % (n, "UNITEXT" if unitext else "locale", data, output,
                                                          "+".join(exports), " ".join(rcps) + (" MAXREC=%d" % maxrec if maxrec else ""))
    return {"unitext": unitext, "base": output or "Job", "exports": exports, "what": what,
            "rows": rows[:maxrec] if maxrec else rows}


def same(got, want, var, where):
    got = "" if got is None else got
    if var == "NAME":
        return check(got.strip() == want.replace('"', " ").strip(), "%s %s %r, wanted %r" % (where, var, got, want))
    got = got.strip()
    if want is None:
        return check(got in ("", "."), "%s %s %r, wanted missing" % (where, var, got))
    return check(got not in ("", ".") and float(got) == want, "%s %s %r, wanted %r" % (where, var, got, want))


def check_rows(where, rows, records):
    check(len(records) == len(rows), "%s: %d records, wanted %d" % (where, len(records), len(rows)))
    for row, fields in zip(rows, records):
        for var in NAMES:
            same(fields.get(var), row[var], var, where)


def check_csv(job, folder):
    path = os.path.join(folder, job["base"] + " CSV.csv")
    if not check(os.path.exists(path), "%s: no %s" % (job["what"], path)):
        return
    lines = list(csv.reader(read_text(path).splitlines()))
    check(lines[0][:len(NAMES)] == NAMES, "%s CSV header %r" % (job["what"], lines[0]))
    check_rows(job["what"] + " CSV", job["rows"], [dict(zip(NAMES, l)) for l in lines[1:]])


def check_spss(job, folder, work):
    path = os.path.join(folder, job["base"] + " SPSS.sps")
    if not check(os.path.exists(path), "%s: no %s" % (job["what"], path)):
        return
    syntax = read_text(path, job["unitext"])
    m = re.search(r"FILE='((?:[^']|'')*)'", syntax)
    data = linux_path(m.group(1).replace("''", "'"))
    check(os.path.exists(data), "%s: the syntax names %r, not there" % (job["what"], data))
    encoding = "UTF-8" if job["unitext"] else "windows-1252"
    syntax = syntax.replace(m.group(0), "FILE='%s' ENCODING='%s'" % (data.replace("'", "''"), encoding))
    values = os.path.join(work, "values.csv")
    if os.path.exists(values):
        os.remove(values)
    syntax += "\r\nSAVE TRANSLATE /OUTFILE='%s' /TYPE=CSV /FIELDNAMES /REPLACE.\r\n" % values
    sps = os.path.join(work, "job.sps")
    with open(sps, "w", encoding="utf-8", newline="") as f:
        f.write(syntax)
    r = subprocess.run(["pspp", "-O", "format=csv", "-o", os.path.join(work, "out.csv"), sps],
                       capture_output=True, text=True)
    check(not re.search(r"error|warning", r.stdout, re.I), "%s: pspp complains: %s" % (job["what"], r.stdout[:500]))
    if not check(os.path.exists(values), "%s: pspp saved no cases" % job["what"]):
        return
    with open(values, encoding="utf-8", newline="") as f:
        got = list(csv.reader(f))
    check(got[0] == NAMES, "%s pspp variables %r" % (job["what"], got[0]))
    check_rows(job["what"] + " SPSS", job["rows"], [dict(zip(got[0], l)) for l in got[1:]])


def check_sss(job, folder):
    xml = os.path.join(folder, job["base"] + " SSS.xml")
    if not check(os.path.exists(xml), "%s: no %s" % (job["what"], xml)):
        return
    r = subprocess.run(["xmllint", "--noout", "--nonet", xml], capture_output=True, text=True)
    check(r.returncode == 0, "%s: xmllint rejects %s: %s" % (job["what"], xml, r.stderr.strip()[:300]))
    root = ET.parse(xml).getroot()
    positions = {}
    for v in root.findall("./survey/record/variable"):
        pos = v.find("position")
        positions[v.find("name").text] = (int(pos.get("start")), int(pos.get("finish")))
    check(list(positions) == NAMES, "%s Triple-S variables %r" % (job["what"], list(positions)))
    records = read_text(os.path.join(folder, job["base"] + " SSS.asc"), job["unitext"]).split("\r\n")[:-1]
    check_rows(job["what"] + " Triple-S", job["rows"],
               [{var: rec[a - 1:b] for var, (a, b) in positions.items()} for rec in records])


def main():
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2] if len(sys.argv) > 2 else os.environ.get("ZARPO_EXPORT_JOBS", "8"))
    seed = int(sys.argv[3] if len(sys.argv) > 3 else os.environ.get("ZARPO_EXPORT_SEED", "9501"))
    rnd = random.Random(seed)
    work = tempfile.mkdtemp(prefix="generated_exports_work_")
    kept = []
    for n in range(1, jobs + 1):
        folder = tempfile.mkdtemp(prefix="generated_exports_")
        job = make_job(rnd, folder, n)
        before = len(failures)
        r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"), "Job.stp"],
                           cwd=folder, capture_output=True, timeout=300)
        listing = r.stdout.decode("utf-8", "replace")
        if check(r.returncode == 0 and "CL run completed" in listing,
                 "%s: exit %d\n%s" % (job["what"], r.returncode, listing[-1500:])):
            for kind in job["exports"]:
                {"CSV": lambda: check_csv(job, folder), "SPSS": lambda: check_spss(job, folder, work),
                 "SSS": lambda: check_sss(job, folder)}[kind]()
        if len(failures) > before:
            kept.append(folder)
        else:
            shutil.rmtree(folder)
    shutil.rmtree(work)
    if failures:
        print("%d failures in %d of %d jobs (seed %d); folders kept: %s" % (len(failures), len(kept), jobs, seed,
                                                                            " ".join(kept)))
        return 1
    print("%d generated jobs (seed %d): every record and value of their CSV, SPSS and Triple-S exports read "
          "back under the names their scripts gave" % (jobs, seed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
