#!/usr/bin/env python3
"""Every export type made the way a user makes it, read back by its consumer.

usage: check_user_exports.py BUILD_DIR

A job of 200 records (texts with &, ", ', <, a separator, accented letters; an empty code) and labels
with a heading item (<A>), print codes, apostrophes, a 5,000-character title (the longest the
compiler takes), a control character and a title that tries to close the syntax's quoted string.
clrun.exe makes SPSS 4, SAS 2, CSV 2, Triple-S 4 (XML), TSXE and Quantum through EXPORT=; the
ExportForeground case of test_cl_export makes the other types through clrun -f and EXPDATABOX.
Then: pspp runs every SPSS syntax (versions 1-4) and its values, frequencies, variable and value
labels must equal the source; python's csv reads both CSV files; the SAS programs are read with an
emulation of SAS's input rules (sas_input.py), value by value, and the program as the Part printed
it must be seen to misread; xmllint accepts the Triple-S XML and TSXE files, whose data are read at
the XML's positions; the Triple-S text files are read at their POSITIONs; fixed and card files are
read at the map file's columns.
"""
import csv
import io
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
sys.path.insert(0, HERE)
import sas_input  # noqa: E402

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)
    return ok


LONG = ("Long label " * 600)[:5000]
BREAKOUT_SCRIPT = "Age\" /X. ''`; run`; data _null_`; x=\""  # as written in the script
BREAKOUT = "Age\" /X. '; run; data null; x=\""  # the label ('' is one quote, ` escapes, _ is dropped)
Q1_LABELS = {1: "Red", 2: 'Blue & "green"', 3: "Gr\xe9en"}
Q2_LABELS = {1: "Yes", 2: "No"}
TITLES = {"Q1": "Colour 'n' size", "Q2": LONG, "AGE": BREAKOUT, "NAME": "Na\x01me"}
NAMES = ["IOBS", "Q1", "Q2", "AGE", "NAME"]
TEXTS = ["Ann & Co <Ltd>", 'Bob "B", Jr.', "O'Neil \xe9l\xe8ve", "Caf\xe9; cr\xe8me", "<b>x</b> & y", "",
         "Zo\xeb, \"Z\"", "plain"]


def make_job(folder):
    script = ("START CONTROL,\r\n*Drinks & \"more\" <it's>,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\n"
              "START DATA,\r\nRECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\n"
              "DEFINE S $Q1 = $6/1-3,\r\nV $Q1='Choose one<A>;Red;Blue & \"green\";<JC>Gr\xe9en',\r\n"
              "VT $Q1='Colour<JL> ''n'' size',\r\n"
              "DEFINE S $Q2 = $7/1-2,\r\nV $Q2='Yes;No',\r\nVT $Q2='" + LONG + "',\r\n"
              "DEFINE I $AGE = $8-9,\r\nVT $AGE='" + BREAKOUT_SCRIPT + "',\r\n"
              "DEFINE C $NAME = $10-39,\r\nVT $NAME='Na\x01me',\r\nFINISH DATA,\r\n")
    rnd = random.Random(54)
    rows, lines = [], []
    for n in range(1, 201):
        q1 = rnd.choice([0, 1, 2, 3, 3])
        row = {"IOBS": n, "Q1": q1 or None, "Q2": rnd.choice([1, 2]), "AGE": rnd.randint(0, 99),
               "NAME": TEXTS[n % len(TEXTS)]}
        rows.append(row)
        lines.append("%05d%s%d%02d%-30s" % (n, q1 or " ", row["Q2"], row["AGE"], row["NAME"]))
    with open(os.path.join(folder, "Job.stp"), "w", encoding="cp1252", newline="") as f:
        f.write(script)
    with open(os.path.join(folder, "data.asc"), "w", encoding="cp1252", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    return rows


def delimited_text(text, sas=False):
    """A text as the delimited types write it: a double quote (for SAS also the separator) blanked."""
    text = text.replace('"', " ")
    if sas:
        text = text.replace(",", " ")
    return text.strip()


def same(got, want, var, where):
    if var == "NAME":
        return check((got or "").strip() == want.strip(), "%s %s %r, wanted %r" % (where, var, got, want))
    if want is None:
        return check(got is None, "%s %s %r, wanted missing" % (where, var, got))
    return check(got is not None and abs(float(got) - want) < 1e-9, "%s %s %r, wanted %r" % (where, var, got, want))


def number(text):
    text = text.strip()
    return None if text in ("", ".") else float(text)


# ---- CSV ----

def check_csv(path, rows, header):
    with open(path, encoding="utf-8-sig", newline="") as f:
        lines = list(csv.reader(f))
    if header:
        check(lines[0] == NAMES, "%s header %r" % (path, lines[0]))
        lines = lines[1:]
    check(len(lines) == len(rows), "%s has %d records" % (path, len(lines)))
    for row, fields in zip(rows, lines):
        check(len(fields) == len(NAMES) + 1 and fields[-1] == "", "%s fields %r" % (path, fields))
        for var, got in zip(NAMES, fields):
            if var == "NAME":
                same(got, delimited_text(row[var]), var, path)
            else:
                same(number(got), row[var], var, path)


# ---- SPSS through pspp ----

def linux_path(wine):
    return re.sub(r"^[A-Za-z]:", "", wine).replace("\\", "/")


def run_spss(folder, name, rows, version, work):
    with open(os.path.join(folder, name + ".sps"), "rb") as f:
        syntax = f.read().decode("cp1252")
    for line in syntax.split("\r\n"):
        if line.startswith("DATA LIST"):
            break
    m = re.search(r"FILE='((?:[^']|'')*)'", syntax)
    data = linux_path(m.group(1).replace("''", "'"))
    syntax = syntax.replace(m.group(0), "FILE='" + data.replace("'", "''") + "' ENCODING='windows-1252'")
    out_csv = os.path.join(work, name + " values.csv")
    syntax += ("\r\nSAVE TRANSLATE /OUTFILE='%s' /TYPE=CSV /FIELDNAMES /REPLACE.\r\n"
               "FREQUENCIES /VARIABLES=Q1 Q2.\r\nDISPLAY DICTIONARY.\r\n" % out_csv)
    sps = os.path.join(work, name + ".sps")
    with open(sps, "w", encoding="utf-8", newline="") as f:
        f.write(syntax)
    out = os.path.join(work, name + " output.csv")
    r = subprocess.run(["pspp", "-O", "format=csv", "-o", out, sps], capture_output=True, text=True)
    with open(out, encoding="utf-8") as f:
        output = f.read()
    complaints = [l for l in (r.stdout + output).split("\n") if re.search(r"error|warning", l, re.I)]
    if version == 2:
        complaints = [l for l in complaints if "MXMEMORY" not in l]
    check(not complaints, "%s: pspp complains: %s" % (name, complaints[:5]))
    with open(out_csv, encoding="utf-8", newline="") as f:
        got = list(csv.reader(f))
    check(got[0] == NAMES, "%s: pspp's variables %r" % (name, got[0]))
    check(len(got) - 1 == len(rows), "%s: pspp read %d cases" % (name, len(got) - 1))
    for row, fields in zip(rows, got[1:]):
        for var, value in zip(NAMES, fields):
            if var == "NAME":
                same(value, delimited_text(row[var]), var, name)
            else:
                same(number(value), row[var], var, name)
    # Frequencies: each code's label and count as in the source.
    for var, labels in (("Q1", Q1_LABELS), ("Q2", Q2_LABELS)):
        for code, label in labels.items():
            count = sum(1 for row in rows if row[var] == code)
            pattern = r"^(?:%s|),%s,%d," % (re.escape(var) + r"|[^,\n]*", re.escape(csv_quote(label)), count)
            check(re.search(pattern, output, re.M), "%s: frequency of %s %d %r is not %d" % (name, var, code, label, count))
    print("%s: pspp read %d cases; frequencies as in the source: %s" % (
        name, len(got) - 1, ", ".join("%s %d" % (Q1_LABELS[c], sum(1 for r in rows if r["Q1"] == c)) for c in Q1_LABELS)))
    # Variable labels.
    for var, title in TITLES.items():
        want = title.replace("\x01", " ")
        if var == "Q2":
            want = want[:256].rstrip()
        check(csv_quote(want) in output, "%s: the label of %s is not %r" % (name, var, want[:60]))


def csv_quote(text):
    s = io.StringIO()
    csv.writer(s, lineterminator="").writerow([text])
    return s.getvalue()


# ---- SAS through the emulation ----

def check_sas(folder, name, rows):
    with open(os.path.join(folder, name + ".sas"), "rb") as f:
        program = f.read().decode("cp1252").replace("\r\n", "\n")
    prog = sas_input.parse_program(program)
    with open(linux_path(prog["path"]), "rb") as f:
        data = f.read().decode("cp1252")
    obs = sas_input.read(prog, data)
    check(len(obs) == len(rows), "%s: SAS makes %d observations" % (name, len(obs)))
    for row, o in zip(rows, obs):
        for var in NAMES:
            same(o.get(var), delimited_text(row[var], True) if var == "NAME" else row[var], var, name)
    # Labels: in single quotes, a quote inside doubled; a double quote written as an apostrophe.
    for var, title in TITLES.items():
        want = title.replace("\x01", " ").replace('"', "'")
        if var == "Q2":
            want = want[:256].rstrip()
        m = re.search(r"^   %s='((?:[^']|'')*)'$" % var, program, re.M)
        check(m and m.group(1).replace("''", "'") == want, "%s: LABEL of %s %r" % (name, var, m and m.group(1)[:60]))
    for code, label in Q1_LABELS.items():
        q = label.replace('"', "'").replace("'", "''")
        check(("   %d= '%s'\n" % (code, q)) in program, "%s: value %d of Q1 not %r" % (name, code, label))
    # The INPUT the Part printed ($022. formatted input, no DSD) read by the same rules misreads.
    old = re.sub(r":\$(\d+)\.", r"$\1.", program).replace(" dsd;", ";")
    wrong = sum(1 for row, o in zip(rows, sas_input.read(sas_input.parse_program(old), data))
                if any(o.get(v) != (delimited_text(row[v], True) if v == "NAME" else row[v]) for v in NAMES))
    check(wrong > 0, "%s: the emulation should see the formatted-input program misread" % name)
    return wrong


# ---- Triple-S and TSXE ----

def read_asc(path):
    with open(path, "rb") as f:
        return f.read().decode("cp1252").split("\r\n")[:-1]


def check_fixed_value(where, var, text, row):
    if var == "NAME":
        same(text.rstrip(), row[var], var, where)
    else:
        same(number(text), row[var], var, where)


def check_xml(xml_path, asc_path, rows, tsxe):
    r = subprocess.run(["xmllint", "--noout", "--nonet", xml_path], capture_output=True, text=True)
    check(r.returncode == 0, "xmllint rejects %s: %s" % (xml_path, r.stderr.strip()[:300]))
    root = ET.parse(xml_path).getroot()
    variables = root.findall("./survey/record/variable")
    check([v.find("name").text for v in variables] == NAMES, "%s variables" % xml_path)
    records = read_asc(asc_path)
    check(len(records) == len(rows), "%s has %d records" % (asc_path, len(records)))
    for v in variables:
        name = v.find("name").text
        pos = v.find("position")
        start, finish = int(pos.get("start")), int(pos.get("finish"))
        for row, rec in zip(rows, records):
            check_fixed_value(asc_path, name, rec[start - 1:finish], row)
        label = "".join(v.find("label").itertext())
        if name in TITLES:
            want = TITLES[name].replace("\x01", "")
            if name == "Q2":
                # The compiler keeps it in lines, joined by <br/> while the whole stays under 4,991
                # characters: the lines that fit, whole.
                label, want = re.sub(r"\s|{NL}", "", label), re.sub(r"\s", "", want)
                want = want[:len(label)] if len(label) > 3500 else want
            check(label == want, "%s label of %s %r" % (xml_path, name, label[:60]))
        if name == "Q1":
            got = {int(x.get("code")): "".join(x.itertext()) for x in v.findall("./values/value")}
            check(got == Q1_LABELS, "%s values of Q1 %r" % (xml_path, got))
            if tsxe:
                check(v.find("./values/value[@code='3']/centre_line") is not None, "%s: <JC> as centre_line" % xml_path)


def check_sss_text(path, asc_path, rows):
    with open(path, "rb") as f:
        text = f.read().decode("cp1252")
    records = read_asc(asc_path)
    check(len(records) == len(rows), "%s has %d records" % (asc_path, len(records)))
    blocks = re.findall(r"VARIABLE \d+\r\n(.*?)END VARIABLE", text, re.S)
    names = [re.search(r'NAME "([^"]*)"', b).group(1) for b in blocks]
    check(names == NAMES, "%s variables %r" % (path, names))
    for name, b in zip(names, blocks):
        m = re.search(r"POSITION (\d+)(?: TO (\d+))?", b)
        if not check(m is not None, "%s: %s has no POSITION" % (path, name)):
            continue
        start = int(m.group(1))
        finish = int(m.group(2) or start)
        for row, rec in zip(rows, records):
            check_fixed_value(asc_path, name, rec[start - 1:finish], row)
        if name == "Q1":
            got = dict((int(c), l.replace('{"}', '"')) for c, l in re.findall(r'^ +(\d+) "(.*)"\r$', b, re.M))
            check(got == Q1_LABELS, "%s values of Q1 %r" % (path, got))


# ---- fixed columns and cards ----

def read_map(path):
    fields = []
    for line in read_asc(path):
        m = re.match(r"^\s*(\d+) (\S+)\s+(\S)\s+(\d+)\s+(\d+)", line)
        if m:
            fields.append((m.group(2), int(m.group(4)), int(m.group(5))))
    return fields


def check_fixed(path, map_path, rows, cards):
    fields = read_map(map_path)
    check([f[0] for f in fields] == NAMES, "%s fields %r" % (map_path, fields))
    lines = read_asc(path)
    per = max(loc // 100 for _, loc, _ in fields) if cards else 1
    check(len(lines) == per * len(rows), "%s has %d lines" % (path, len(lines)))
    for r, row in enumerate(rows):
        for name, loc, width in fields:
            if cards:
                line, col = lines[r * per + loc // 100 - 1], loc % 100
                check(len(line) == 80 and line[:7] == "%05d%02d" % (r + 1, loc // 100), "%s card %r" % (path, line[:7]))
            else:
                line, col = lines[r], loc
            check_fixed_value(path, name, line[col - 1:col - 1 + width], row)


def main():
    build = os.path.abspath(sys.argv[1])
    wine = os.path.join(ROOT, "scripts", "wine-run")
    out = tempfile.mkdtemp(prefix="user_exports_")
    work = tempfile.mkdtemp(prefix="user_exports_work_")
    rows = make_job(out)
    r = subprocess.run([wine, os.path.join(build, "clrun.exe"), "Job.stp", "CEX",
                        "EXPORT=SPSS;SAS;CSV;SSS;TSXE;QUANTUM"], cwd=out, capture_output=True, timeout=240)
    listing = r.stdout.decode("cp1252", "replace")
    check(r.returncode == 0 and "CL run completed" in listing, "the EXPORT= run: %s" % listing[-2000:])
    env = dict(os.environ, ZARPO_EXPORT_OUT="Z:" + out.replace("/", "\\"))
    r = subprocess.run([wine, os.path.join(build, "test_cl_export.exe"),
                        "--gtest_filter=ExportForeground.EachTypeOfTheExportBoxMadeThroughTheConsoleHost"],
                       env=env, cwd=build, capture_output=True, text=True, timeout=600)
    check(r.returncode == 0, "the foreground exports: %s" % r.stdout[-3000:])

    for name, version in (("Job SPSS", 4), ("FG SPSS1", 1), ("FG SPSS2", 2), ("FG SPSS3", 3)):
        run_spss(out, name, rows, version, work)
    for name in ("Job SAS", "FG SAS1"):
        wrong = check_sas(out, name, rows)
        print("%s: read by SAS's rules value by value; the $022. program misreads %d of %d" % (name, wrong, len(rows)))
    check_csv(os.path.join(out, "Job CSV.csv"), rows, True)
    check_csv(os.path.join(out, "FG CSV1.csv"), rows, False)
    check_xml(os.path.join(out, "Job SSS.xml"), os.path.join(out, "Job SSS.asc"), rows, False)
    check_xml(os.path.join(out, "FG SSS3.xml"), os.path.join(out, "FG SSS3.asc"), rows, False)
    check_xml(os.path.join(out, "FG SSS5.xml"), os.path.join(out, "FG SSS5.asc"), rows, False)
    check_xml(os.path.join(out, "Job TSXE.xml"), os.path.join(out, "Job TSXE.asc"), rows, True)
    for v in (1, 2):
        check_sss_text(os.path.join(out, "FG SSS%d.sss" % v), os.path.join(out, "FG SSS%d.asc" % v), rows)
    check_fixed(os.path.join(out, "FG Fixed.asc"), os.path.join(out, "FG Fixed Map.txt"), rows, False)
    check_fixed(os.path.join(out, "FG Fixed80.asc"), os.path.join(out, "FG Fixed80 Map.txt"), rows, True)
    with open(os.path.join(out, "Job Quantum.run"), "rb") as f:
        quantum = f.read().decode("cp1252")
    for code, label in Q1_LABELS.items():
        check(re.search(r"^N01%s;C=c\d+'%d'" % (re.escape(label), code), quantum, re.M),
              "Quantum element of Q1 code %d %r" % (code, label))
    if failures:
        print("%d failures; files kept in %s and %s" % (len(failures), out, work))
        return 1
    shutil.rmtree(out)
    shutil.rmtree(work)
    print("200 records in 16 exports read back by pspp, csv, xmllint, the SAS rules and the map files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
