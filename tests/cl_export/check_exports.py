#!/usr/bin/env python3
"""Reads the export files of the consumers case with outside readers.

usage: check_exports.py BUILD_DIR

Runs test_cl_export's ExportConsumers case under Wine with ZARPO_EXPORT_OUT naming a scratch folder,
then: python's csv module reads each CSV (UTF-8 with its mark, ',' and ';' separators) and must get
the expected values; xmllint --noout --nonet must accept every Triple-S XML and TSXE file; the XML
structure is checked (one variable per script variable, idents, types, positions inside the record)
and the .asc beside each is read back at those positions; the fixed and 80-column files are read by
their map files.
"""
import csv
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
NAMES = ["IOBS", "Q1", "Q5", "SCORE", "AGE", "BIG", "NAME", "WEIGHT"]
TYPES = ["quantity", "single", "multiple", "quantity", "quantity", "quantity", "character", "quantity"]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def number_or_none(text):
    text = text.strip()
    if text == "":
        return None
    return float(text)


def same_number(got, want):
    if want is None:
        return got is None
    return got is not None and abs(got - float(want)) < 1e-9


def expected_text(name):
    return name.replace('"', " ").rstrip()


def check_value(label, var, got, row, fixed):
    """got: the text of one variable's field (fixed: the columns; CSV: the field)."""
    want = row[var]
    if var == "Q5":
        bits = "".join("1" if c in want else "0" for c in range(1, 13))
        check(got == (bits if want else ("" if not fixed else " " * 12)) or (not want and got.strip() == ""),
              "%s Q5 %r, wanted %r" % (label, got, bits))
    elif var == "NAME":
        wanted = want if fixed else expected_text(want)
        check(got.rstrip() == wanted.rstrip(), "%s NAME %r, wanted %r" % (label, got, wanted))
    else:
        check(same_number(number_or_none(got), want), "%s %s %r, wanted %r" % (label, var, got, want))


def check_csv(path, sep, rows):
    with open(path, encoding="utf-8-sig", newline="") as f:
        lines = list(csv.reader(f, delimiter=sep))
    header = lines[0]
    check(header[:2] == ["IOBS", "Q1"] and header[2:14] == ["Q5_%d" % i for i in range(1, 13)],
          "%s header %r" % (path, header))
    check(len(lines) == 1 + len(rows), "%s has %d rows" % (path, len(lines) - 1))
    for row, fields in zip(rows, lines[1:]):
        check(len(fields) == len(header) + 1 and fields[-1] == "",
              "%s: a trailing separator gives one empty last field: %r" % (path, fields))
        by = dict(zip(header, fields))
        for var in NAMES:
            if var == "Q5":
                got = "".join(by["Q5_%d" % i] for i in range(1, 13))
                check(got == "".join("1" if c in row["Q5"] else "0" for c in range(1, 13)),
                      "%s Q5 %r" % (path, got))
            else:
                check_value(path, var, by[var], row, False)


def xmllint(path):
    r = subprocess.run(["xmllint", "--noout", "--nonet", path], capture_output=True, text=True)
    check(r.returncode == 0, "xmllint rejects %s: %s" % (path, r.stderr.strip()))
    r = subprocess.run(["xmllint", "--nonet", "--xpath", "count(//variable)", path], capture_output=True, text=True)
    check(r.stdout.strip() == str(len(NAMES)), "%s: count(//variable) is %r" % (path, r.stdout.strip()))


def check_xml(xml_path, asc_path, rows):
    xmllint(xml_path)
    root = ET.parse(xml_path).getroot()
    variables = root.findall("./survey/record/variable")
    check(len(variables) == len(NAMES), "%s has %d variables" % (xml_path, len(variables)))
    with open(asc_path, "rb") as f:
        records = f.read().decode("cp1252").split("\r\n")[:-1]
    check(len(records) == len(rows), "%s has %d records" % (asc_path, len(records)))
    length = len(records[0]) if records else 0
    check(root.find("./survey/title").text == 'Drinks & "more" <it\'s>', "%s title" % xml_path)
    for n, (v, name, typ) in enumerate(zip(variables, NAMES, TYPES), start=1):
        check(v.get("ident") == str(n), "%s ident %r" % (xml_path, v.get("ident")))
        check(v.find("name").text == name, "%s name %r" % (xml_path, v.find("name").text))
        check(v.get("type") == typ, "%s %s type %r" % (xml_path, name, v.get("type")))
        pos = v.find("position")
        start, finish = int(pos.get("start")), int(pos.get("finish"))
        check(1 <= start <= finish <= length, "%s %s position %d-%d outside 1-%d" % (xml_path, name, start, finish, length))
        for row, rec in zip(rows, records):
            check_value(asc_path, name, rec[start - 1:finish], row, True)
    label = variables[1].find("label")
    check(label is not None and label.text == 'Gender & "sex" <it\'s>', "%s Q1 label %r" % (xml_path, label.text))


def read_map(path):
    fields = []
    with open(path, "rb") as f:
        for line in f.read().decode("cp1252").split("\r\n"):
            m = re.match(r"^\s*(\d+) (\S+)\s+(\S)\s+(\d+)\s+(\d+)", line)
            if m:
                fields.append((m.group(2), int(m.group(4)), int(m.group(5))))
    return fields


def check_fixed(path, map_path, rows, cards):
    fields = read_map(map_path)
    check([f[0] for f in fields] == NAMES, "%s fields %r" % (map_path, fields))
    with open(path, "rb") as f:
        lines = f.read().decode("cp1252").split("\r\n")[:-1]
    if cards:
        per = max(loc // 100 for _, loc, _ in fields)
        check(len(lines) == per * len(rows), "%s has %d lines" % (path, len(lines)))
        for r, row in enumerate(rows):
            for c in range(per):
                line = lines[r * per + c]
                check(len(line) == 80 and line[:7] == "%05d%02d" % (r + 1, c + 1), "%s card %r" % (path, line[:7]))
            for name, loc, width in fields:
                line = lines[r * per + loc // 100 - 1]
                col = loc % 100
                check_value(path, name, line[col - 1:col - 1 + width], row, True)
    else:
        check(len(lines) == len(rows), "%s has %d lines" % (path, len(lines)))
        for row, line in zip(rows, lines):
            for name, loc, width in fields:
                check_value(path, name, line[loc - 1:loc - 1 + width], row, True)


def main():
    build = sys.argv[1]
    exe = os.path.join(build, "test_cl_export.exe")
    out = tempfile.mkdtemp(prefix="export_consumers_")
    env = dict(os.environ, ZARPO_EXPORT_OUT="Z:" + out.replace("/", "\\"))
    r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), exe, "--gtest_filter=ExportConsumers.WritesFilesForOutsideReaders"],
                       env=env, cwd=build, capture_output=True, text=True, timeout=240)
    print(r.stdout[-3000:])
    check(r.returncode == 0, "the consumers case failed")
    with open(os.path.join(out, "expected.json")) as f:
        rows = json.load(f)
    check_csv(os.path.join(out, "Job CSV.csv"), ",", rows)
    check_csv(os.path.join(out, "Semi CSV.csv"), ";", rows)
    for v in (3, 4, 5):
        check_xml(os.path.join(out, "Job SSS%d.xml" % v), os.path.join(out, "Job SSS%d.asc" % v), rows)
    check_xml(os.path.join(out, "Job TSXE.xml"), os.path.join(out, "Job TSXE.asc"), rows)
    check_fixed(os.path.join(out, "Job Fixed.asc"), os.path.join(out, "Job Fixed Map.txt"), rows, False)
    check_fixed(os.path.join(out, "Job Fixed80.asc"), os.path.join(out, "Job Fixed80 Map.txt"), rows, True)
    if failures:
        print("%d failures; files kept in %s" % (len(failures), out))
        return 1
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    os.rmdir(out)
    print("all export files read back")
    return 0


if __name__ == "__main__":
    sys.exit(main())
