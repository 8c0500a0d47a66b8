#!/usr/bin/env python3
"""The exports of a UNITEXT run, read back by their consumers.

usage: check_unitext_exports.py BUILD_DIR

A UNITEXT job (script and data in UTF-8) with accented and CJK texts, titles and value labels;
clrun.exe lists the texts (LIST) and makes SPSS, SAS, CSV, Triple-S XML, TSXE, Quantum and ZARPO
exports through EXPORT=. pspp runs the SPSS syntax and its values, variable labels and value labels
must equal the source; python's csv reads the CSV; the SAS program is read by SAS's input rules
(sas_input.py) on the data's bytes, as a UTF-8 session reads them; xmllint accepts the Triple-S and
TSXE files, whose data are read at the XML's positions (a column a character); the Quantum and
ZARPO specs and data are read at their columns, a byte a column. Every map file starts with the
UTF-8 mark and is UTF-8 throughout; so is the map of the same exports from a run in the locale's code
page with a variable named CAFÉ. A second UTF-8 run has a text followed by a number: in its Quantum
and ZARPO data the number stays at the byte columns the Quantum spec and the map name, and the text holds
the whole characters whose UTF-8 fits its columns.
"""
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import sas_input  # noqa: E402

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)
    return ok


NAMES = ["IOBS", "Q1", "AGE", "NAME"]
Q1_LABELS = {1: "Rouge", 2: "Bl\xe9 vert", 3: "\u6771\u4eac \u3068 \u4eac\u90fd"}
TITLES = {"Q1": "Couleur pr\xe9f\xe9r\xe9e \u8272", "AGE": "\xc2ge \u5e74\u9f62", "NAME": "Nom \u540d\u524d \xd8"}
# Each fills at most the field's ten columns of the data file, a byte a column (UTF-8).
TEXTS = ["plain text", "\xc5ngstr\xf6m", "\u6771\u4eac\u30bf", "Zo\xeb \"Z\"", "a,b;c \xe7a", "",
         "\u4e00\u4e8c\u4e09", "\u0152uvre \xe0"]
ROWS = [{"IOBS": n, "Q1": [1, 2, 3, None][n % 4], "AGE": (n * 7) % 90, "NAME": TEXTS[n % len(TEXTS)]}
        for n in range(1, 25)]


def make_job(folder):
    script = ("START CONTROL,\r\nUNITEXT,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\n"
              "START DATA,\r\nRECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\n"
              "DEFINE S $Q1 = $6/1-3,\r\nV $Q1='%s',\r\nVT $Q1='%s',\r\n"
              "DEFINE I $AGE = $7-8,\r\nVT $AGE='%s',\r\n"
              "DEFINE C $NAME = $9-18,\r\nVT $NAME='%s',\r\n"
              "LIST $NAME,\r\nFINISH DATA,\r\n") % (
        ";".join(Q1_LABELS[c] for c in (1, 2, 3)), TITLES["Q1"], TITLES["AGE"], TITLES["NAME"])
    with open(os.path.join(folder, "Job.stp"), "w", encoding="utf-8", newline="") as f:
        f.write(script)
    with open(os.path.join(folder, "data.asc"), "wb") as f:
        for r in ROWS:
            name = r["NAME"].encode("utf-8")
            assert len(name) <= 10
            f.write(b"%05d%s%02d%s\r\n" % (r["IOBS"], str(r["Q1"] or " ").encode(), r["AGE"], name.ljust(10)))


def delimited(text, sas=False):
    """A text as the delimited types write it: a double quote (for SAS also the separator) blanked."""
    text = text.replace('"', " ")
    return (text.replace(",", " ") if sas else text).strip()


def same(got, want, var, where):
    if var == "NAME":
        return check((got or "").strip() == want, "%s %s %r, wanted %r" % (where, var, got, want))
    got = "" if got is None else str(got).strip()
    if want is None:
        return check(got in ("", "."), "%s %s %r, wanted missing" % (where, var, got))
    return check(got not in ("", ".") and float(got) == want, "%s %s %r, wanted %r" % (where, var, got, want))


def read_utf8(path, mark):
    with open(path, "rb") as f:
        data = f.read()
    check(data.startswith(b"\xef\xbb\xbf") == mark, "%s: UTF-8 mark %s" % (path, "missing" if mark else "found"))
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError as e:
        check(False, "%s is not UTF-8: %s" % (path, e))
        return data.decode("utf-8-sig", "replace")


def linux_path(wine):
    return re.sub(r"^[A-Za-z]:", "", wine).replace("\\", "/")


def check_map(path, names):
    text = read_utf8(path, True)
    got = re.findall(r"^\s*\d+ (\S+)\s+\S\s+\d+\s+\d+", text, re.M)
    check(got == names, "%s fields %r" % (path, got))


def check_csv(out):
    text = read_utf8(os.path.join(out, "Job CSV.csv"), True)
    lines = list(csv.reader(text.splitlines()))
    check(lines[0] == NAMES, "CSV header %r" % lines[0])
    check(len(lines) - 1 == len(ROWS), "CSV has %d records" % (len(lines) - 1))
    for row, fields in zip(ROWS, lines[1:]):
        for var, got in zip(NAMES, fields):
            same(got, delimited(row[var]) if var == "NAME" else row[var], var, "CSV")


def check_spss(out, work):
    syntax = read_utf8(os.path.join(out, "Job SPSS.sps"), True)
    m = re.search(r"FILE='((?:[^']|'')*)'", syntax)
    data = linux_path(m.group(1).replace("''", "'"))
    read_utf8(data, False)
    # The data file is UTF-8, as the syntax is; pspp is told so as a user tells SPSS.
    syntax = syntax.replace(m.group(0), "FILE='" + data.replace("'", "''") + "' ENCODING='UTF-8'")
    values = os.path.join(work, "values.csv")
    syntax += ("\r\nSAVE TRANSLATE /OUTFILE='%s' /TYPE=CSV /FIELDNAMES /REPLACE.\r\n"
               "DISPLAY DICTIONARY.\r\n" % values)
    sps = os.path.join(work, "Job.sps")
    with open(sps, "w", encoding="utf-8", newline="") as f:
        f.write(syntax)
    listing = os.path.join(work, "output.csv")
    r = subprocess.run(["pspp", "-O", "format=csv", "-o", listing, sps], capture_output=True, text=True)
    with open(listing, encoding="utf-8") as f:
        output = f.read()
    complaints = [l for l in (r.stdout + output).split("\n") if re.search(r"error|warning", l, re.I)]
    check(not complaints, "pspp complains: %s" % complaints[:5])
    with open(values, encoding="utf-8", newline="") as f:
        got = list(csv.reader(f))
    check(got[0] == NAMES, "pspp's variables %r" % got[0])
    check(len(got) - 1 == len(ROWS), "pspp read %d cases" % (len(got) - 1))
    for row, fields in zip(ROWS, got[1:]):
        for var, value in zip(NAMES, fields):
            same(value, delimited(row[var]) if var == "NAME" else row[var], var, "pspp")
    for var, title in TITLES.items():
        check(re.search(r"^%s,.*%s" % (var, re.escape(title)), output, re.M), "pspp: the label of %s is not %r" % (var, title))
    for code, label in Q1_LABELS.items():
        check(re.search(r"^[^,\n]*,%d,%s$" % (code, re.escape(label)), output, re.M),
              "pspp: value %d of Q1 not %r" % (code, label))
    print("SPSS: pspp read %d cases, %d texts and %d labels as in the source" % (
        len(got) - 1, len(ROWS), len(TITLES) + len(Q1_LABELS)))


def check_sas(out):
    program = read_utf8(os.path.join(out, "Job SAS.sas"), True).replace("\r\n", "\n")
    prog = sas_input.parse_program(program)
    # A UTF-8 session counts an informat's width in bytes: the data read a byte a character (bytes
    # above 127 as characters that are no blanks), each value decoded.
    with open(linux_path(prog["path"]), "rb") as f:
        data = f.read()
    check(not data.startswith(b"\xef\xbb\xbf"), "SAS data start with a mark")
    obs = sas_input.read(prog, "".join(chr(b) if b < 128 else chr(0xE000 + b) for b in data))
    check(len(obs) == len(ROWS), "SAS makes %d observations" % len(obs))
    for row, o in zip(ROWS, obs):
        for var in NAMES:
            got = o.get(var)
            if var == "NAME":
                got = bytes(ord(c) - 0xE000 if ord(c) >= 0xE000 else ord(c) for c in got or "").decode("utf-8", "replace")
            same(got, delimited(row[var], True) if var == "NAME" else row[var], var, "SAS")
    for var, title in TITLES.items():
        m = re.search(r"^   %s='((?:[^']|'')*)'$" % var, program, re.M)
        check(m and m.group(1).replace("''", "'") == title, "SAS LABEL of %s %r" % (var, m and m.group(1)))
    for code, label in Q1_LABELS.items():
        check(("   %d= '%s'\n" % (code, label)) in program, "SAS value %d of Q1 not %r" % (code, label))


def fixed_records(path):
    return read_utf8(path, False).split("\r\n")[:-1]


def check_fixed(where, records, positions):
    check(len(records) == len(ROWS), "%s has %d records" % (where, len(records)))
    for row, rec in zip(ROWS, records):
        for var, (start, finish) in positions.items():
            text = rec[start - 1:finish]
            same(text.rstrip() if var == "NAME" else text.strip(), row[var], var, where)


def check_xml(out, name):
    xml = os.path.join(out, name + ".xml")
    r = subprocess.run(["xmllint", "--noout", "--nonet", xml], capture_output=True, text=True)
    check(r.returncode == 0, "xmllint rejects %s: %s" % (xml, r.stderr.strip()[:300]))
    root = ET.parse(xml).getroot()
    positions = {}
    for v in root.findall("./survey/record/variable"):
        var = v.find("name").text
        pos = v.find("position")
        positions[var] = (int(pos.get("start")), int(pos.get("finish")))
        if var in TITLES:
            label = "".join(v.find("label").itertext())
            check(label == TITLES[var], "%s label of %s %r" % (name, var, label))
        if var == "Q1":
            got = {int(x.get("code")): "".join(x.itertext()) for x in v.findall("./values/value")}
            check(got == Q1_LABELS, "%s values of Q1 %r" % (name, got))
    check(list(positions) == NAMES, "%s variables %r" % (name, list(positions)))
    check_fixed(name + ".asc", fixed_records(os.path.join(out, name + ".asc")), positions)


def check_quantum(out):
    spec = read_utf8(os.path.join(out, "Job Quantum.run"), False)
    for code, label in Q1_LABELS.items():
        check(re.search(r"^N01%s;C=c\d+'%d'" % (re.escape(label), code), spec, re.M),
              "Quantum element of Q1 code %d %r" % (code, label))
    check(("TTC" + TITLES["Q1"]) in spec.split("\r\n"), "Quantum title of Q1")
    cols = {m.group(1): (int(m.group(2)), int(m.group(3) or m.group(2)))
            for m in re.finditer(r"^(\w+)=cx?\((\d+)(?:,(\d+))?\)", spec, re.M)}
    q1 = re.search(r";C=c(\d+)'1'", spec)
    cols["Q1"] = (int(q1.group(1)), int(q1.group(1)))
    records = fixed_records(os.path.join(out, "Job Quantum.asc"))
    check_fixed("Quantum data", records, {v: cols[v] for v in ("IOBS", "Q1", "AGE")})


def check_zarpo(out):
    text = read_utf8(os.path.join(out, "Job ZARPO.zdf"), True)
    lines = text.split("\r\n")
    check("C N (UNI)" in lines, "ZARPO: no C N (UNI) line")
    positions = {}
    for m in re.finditer(r"^Q \[(\w+)\] (.*)\r\nT \w\r\nL (\d+)L(\d+)", text, re.M):
        var, title, start, width = m.group(1), m.group(2), int(m.group(3)), int(m.group(4))
        positions[var] = (start, start + width - 1)
        if var in TITLES:
            check(title == TITLES[var], "ZARPO title of %s %r" % (var, title))
    s = re.search(r"^C S (\d+)L(\d+)", text, re.M)
    positions["IOBS"] = (int(s.group(1)), int(s.group(1)) + int(s.group(2)) - 1)
    block = text[text.index("Q [Q1]"):]
    got = re.findall(r"^R ([^\r\n]*)", block[:block.index("Q E")], re.M)
    check(got == [Q1_LABELS[c] for c in (1, 2, 3)], "ZARPO responses of Q1 %r" % got)
    check_fixed("ZARPO data", fixed_records(os.path.join(out, "Job ZARPO.asc")), positions)


def check_list(out, listing):
    texts = []
    for name in os.listdir(out):
        if name.startswith("Job Report"):
            texts.append(read_utf8(os.path.join(out, name), True))
    whole = "\n".join(texts) + listing
    for t in TEXTS:
        if t:
            check(t in whole, "LIST: %r not listed whole" % t)


def run(build, folder, args):
    r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"), "Job.stp"] + args,
                       cwd=folder, capture_output=True, timeout=300)
    listing = r.stdout.decode("utf-8", "replace")
    check(r.returncode == 0 and "CL run completed" in listing, "run %s: exit %d\n%s" % (args, r.returncode, listing[-2000:]))
    return listing


def check_locale_maps(build, folder):
    """A run in the locale's code page: a variable named CAFÉ in every map, in UTF-8 after its mark."""
    script = ("START CONTROL,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n"
              "SERIAL NUMBER IN COLUMNS 1-5,\r\nDEFINE I $CAF\xc9 = $6-7,\r\nFINISH DATA,\r\n")
    with open(os.path.join(folder, "Job.stp"), "w", encoding="cp1252", newline="") as f:
        f.write(script)
    with open(os.path.join(folder, "data.asc"), "w", encoding="cp1252", newline="") as f:
        f.write("0000112\r\n0000234\r\n")
    run(build, folder, ["CEX", "EXPORT=SSS;TSXE;CSV"])
    for name in ("Job SSS Map.txt", "Job TSXE Map.txt", "Job CSV Map.txt"):
        check_map(os.path.join(folder, name), ["IOBS", "CAF\xc9"])
    print("Locale run: the Triple-S, TSXE and CSV maps hold CAF\xc9 in UTF-8 after their mark")


# A ten-column text, then a two-column number. A line with a stray UTF-8 lead byte is read in the
# locale's code page (Windows-1252 here): its texts are longer in UTF-8 than their columns and the
# export keeps the whole characters that fit.
SHIFT_TEXTS = [b"\xc3\xa9\xc3\xa9", "\u6771\u4eac\u30bf".encode(), "\xc5ngstr\xf6m".encode(), b"abcdefghi\xc3",
               "\u6771\u4eac\u30bf".encode() + b"\xc3", "\xc5ngstr\xf6".encode() + b"\xc3",
               "\u65e5\u672c\u8a9ex".encode(), b""]


def read_line(raw):
    """A field's bytes as the run reads its line: UTF-8, or else Windows-1252 (its unused bytes as
    themselves)."""
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return "".join(bytes([b]).decode("cp1252", "ignore") or chr(b) for b in raw)


def fitting(raw, width):
    """The whole characters of a field's bytes whose UTF-8 fits width bytes, blank-padded."""
    out = b""
    for ch in read_line(raw):
        b = ch.encode("utf-8")
        if len(out) + len(b) > width:
            break
        out += b
    return out.ljust(width)


def check_shift(build, folder):
    script = ("START CONTROL,\r\nUNITEXT,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\n"
              "START DATA,\r\nRECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\n"
              "DEFINE C $T = $6-15,\r\nVT $T='Texte \u6587',\r\nDEFINE I $N = $16-17,\r\nVT $N='Nombre \u6570',\r\n"
              "FINISH DATA,\r\n")
    with open(os.path.join(folder, "Job.stp"), "w", encoding="utf-8", newline="") as f:
        f.write(script)
    rows = [(n, SHIFT_TEXTS[n % len(SHIFT_TEXTS)], (n * 13) % 100) for n in range(1, 17)]
    with open(os.path.join(folder, "data.asc"), "wb") as f:
        for n, t, v in rows:
            assert len(t) <= 10
            f.write(b"%05d%s%02d\r\n" % (n, t.ljust(10), v))
    run(build, folder, ["CEX", "EXPORT=QUANTUM;ZARPO"])
    spec = read_utf8(os.path.join(folder, "Job Quantum.run"), False)
    cols = {m.group(1): (int(m.group(2)), int(m.group(3) or m.group(2)))
            for m in re.finditer(r"^(\w+)=cx?\((\d+)(?:,(\d+))?\)", spec, re.M)}
    zdf = read_utf8(os.path.join(folder, "Job ZARPO.zdf"), True)
    positions = {m.group(1): (int(m.group(2)), int(m.group(2)) + int(m.group(3)) - 1)
                 for m in re.finditer(r"^Q \[(\w+)\] .*\r\nT \w\r\nL (\d+)L(\d+)", zdf, re.M)}
    s = re.search(r"^C S (\d+)L(\d+)", zdf, re.M)
    positions["IOBS"] = (int(s.group(1)), int(s.group(1)) + int(s.group(2)) - 1)
    t_start = cols["IOBS"][1] + 1
    check(cols.get("N") == (t_start + 10, t_start + 11), "Quantum columns %r" % cols)
    check(positions.get("T") == (t_start, t_start + 9) and positions.get("N") == (t_start + 10, t_start + 11),
          "ZARPO positions %r" % positions)
    for where, name, at in (("Quantum", "Job Quantum.asc", cols), ("ZARPO", "Job ZARPO.asc", positions)):
        with open(os.path.join(folder, name), "rb") as f:
            records = f.read().split(b"\r\n")[:-1]
        check(len(records) == len(rows), "%s has %d records" % (where, len(records)))
        for (n, t, v), rec in zip(rows, records):
            try:
                rec.decode("utf-8")
            except UnicodeDecodeError:
                check(False, "%s record %d is not UTF-8: %r" % (where, n, rec))
            iobs, num = at["IOBS"], at["N"]
            check(rec[iobs[0] - 1:iobs[1]].strip() == b"%d" % n and rec[num[0] - 1:num[1]].strip() == b"%d" % v
                  and len(rec) == num[1],
                  "%s record %d: %r" % (where, n, rec))
            check(rec[t_start - 1:t_start + 9] == fitting(t, 10), "%s record %d text %r, wanted %r" % (
                where, n, rec[t_start - 1:t_start + 9], fitting(t, 10)))
    print("Text before a number: the Quantum and ZARPO data hold the number at columns %d-%d and the "
          "text's whole UTF-8 characters in its ten bytes" % (t_start + 10, t_start + 11))


def main():
    build = os.path.abspath(sys.argv[1])
    out = tempfile.mkdtemp(prefix="unitext_exports_")
    work = tempfile.mkdtemp(prefix="unitext_exports_work_")
    make_job(out)
    listing = run(build, out, ["CEX", "EXPORT=SPSS;SAS;CSV;SSS;TSXE;QUANTUM;ZARPO"])
    check_list(out, listing)
    check_csv(out)
    check_spss(out, work)
    check_sas(out)
    check_xml(out, "Job SSS")
    check_xml(out, "Job TSXE")
    check_quantum(out)
    check_zarpo(out)
    for kind in ("SPSS", "SAS", "CSV", "SSS", "TSXE", "Quantum", "ZARPO"):
        check_map(os.path.join(out, "Job %s Map.txt" % kind), NAMES)
    locale = tempfile.mkdtemp(prefix="unitext_exports_locale_")
    check_locale_maps(build, locale)
    shift = tempfile.mkdtemp(prefix="unitext_exports_shift_")
    check_shift(build, shift)
    if failures:
        print("%d failures; files kept in %s, %s, %s and %s" % (len(failures), out, work, locale, shift))
        return 1
    for f in (out, work, locale, shift):
        shutil.rmtree(f)
    print("UNITEXT run: %d records with accented and CJK texts and labels in 7 exports read back by pspp, csv, "
          "xmllint, the SAS rules and the Quantum spec's columns; every map UTF-8 after its mark" % len(ROWS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
