#!/usr/bin/env python3
"""Reads Triple-S definitions and their data as the standard describes them, apart from the import:
each record's answers at the positions and codes the definition declares, one line per record
("NAME=answer | ..."), in windows-1252 as the project holds its texts. Variables a project cannot
hold as the source codes them (date, time, letter codes, codes below 1) are not listed.

   sss_answers.py write   writes fixtures/<name>.answers
   sss_answers.py check   compares them with what it reads now"""
import os
import re
import sys
import xml.etree.ElementTree as ET

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
CASES = [("v11.sss", "v11.asc", "cp1252"), ("v12.xml", "v12.asc", "latin-1"),
         ("v20.xml", "v20.asc", "ascii"), ("v30.xml", "v30.asc", "cp1252"),
         ("kept.xml", "kept.asc", "utf-8"), ("keptp.sss", "keptp.asc", "cp1252")]


def norm(s):
    s = re.sub(r"[ \t\r\n]*[\r\n][ \t\r\n]*", " ", s or "")
    return s.strip(" \t\r\n")


def text_of(el):
    if el is None:
        return ""
    own = norm((el.text or "") + "".join(c.tail or "" for c in el))
    if own:
        return own
    for c in el:
        if c.tag == "text":
            return norm("".join(c.itertext()))
    return ""


def name_of(n):
    n = n.upper()
    return "Y" + n[1:] if n.startswith("X") else n


def xml_variables(path):
    root = ET.parse(path).getroot()
    out = []
    for v in root.iter("variable"):
        name = v.find("name")
        var = {"name": name_of(name.text.strip()) if name is not None else None, "type": v.get("type"),
               "label": text_of(v.find("label")), "values": {}, "codes": [], "size": v.find("size") is not None}
        pos = v.find("position")
        var["start"] = int(pos.get("start"))
        var["finish"] = int(pos.get("finish", pos.get("start")))
        spread = v.find("spread")
        var["spread"] = (int(spread.get("subfields")), int(spread.get("width"))) if spread is not None else None
        values = v.find("values")
        if values is not None:
            for r in values.findall("range"):
                var["codes"].append(r.get("from"))
                var["codes"].append(r.get("to"))
            for val in values.findall("value"):
                var["codes"].append(val.get("code"))
                var["values"][val.get("code")] = text_of(val)
        out.append(var)
    return out


RANGE = re.compile(r"(-?\d+) +TO +(-?\d+)( +WITH)?$", re.I)


def plain_variables(path, encoding):
    lines = open(path, "rb").read().rstrip(b"\x1a").decode(encoding).replace("\f", "").splitlines()
    out, var, in_values = [], None, False
    for raw in lines:
        line = raw.strip()
        word = line.split(" ")[0].upper() if line else ""
        if word == "VARIABLE":
            var = {"values": {}, "codes": [], "spread": None, "label": "", "size": False}
            out.append(var)
        elif var is None:
            continue
        elif word == "END":
            in_values = False
        elif in_values and RANGE.match(line):
            var["codes"] += list(RANGE.match(line).group(1, 2))
        elif in_values:
            code, label = line.split(" ", 1)
            var["codes"].append(code)
            var["values"][code] = label.strip().strip('"')
        elif word == "SPREAD":
            parts = line.split()
            var["spread"] = (int(parts[1]), int(parts[3]))
        elif word == "SIZE":
            var["size"] = True
        elif word == "NAME":
            var["name"] = name_of(line.split('"')[1])
        elif word == "LABEL":
            var["label"] = line.split('"')[1]
        elif word == "TYPE":
            var["type"] = line.split()[1].lower()
        elif word == "POSITION":
            parts = line.split()
            var["start"] = int(parts[1])
            var["finish"] = int(parts[3]) if len(parts) > 3 else var["start"]
        elif word == "VALUES":
            # A list follows the word alone, or a range that ends in WITH.
            in_values = line == "VALUES" or line.upper().endswith(" WITH")
            if in_values and var["type"] in ("single", "multiple") and RANGE.match(line[7:]):
                var["codes"] += list(RANGE.match(line[7:]).group(1, 2))
            var["size"] = True
    return out


def held(var):
    """Whether a project holds the variable as the source codes it: response n is code n, so codes
    below 1, letters and a logical's false (0) cannot be held; a multiple's codes or subfields must lie
    inside its position."""
    if var["type"] in ("single", "multiple"):
        if not var["codes"] and not var["size"]:
            return False
        if not all(re.fullmatch(r"\d+", c) and int(c) >= 1 for c in var["codes"]):
            return False
        columns = var["finish"] - var["start"] + 1
        if var["type"] == "multiple" and var["spread"]:
            return var["spread"][0] * var["spread"][1] <= columns
        if var["type"] == "multiple" and var["codes"]:
            return max(int(c) for c in var["codes"]) <= columns
        return True
    return var["type"] in ("quantity", "character")


def answer(var, record):
    field = record[var["start"] - 1:var["finish"]]
    t = var["type"]

    def code(c):
        return "%d %s" % (c, var["values"].get(str(c), "<?> %d" % c))

    if t == "single":
        return code(int(field)) if field.strip() else ""
    if t == "multiple":
        if var["spread"]:
            n, w = var["spread"]
            subs = [field[i * w:(i + 1) * w].strip() for i in range(n)]
            return ", ".join(code(int(s)) for s in subs if s and int(s) != 0)
        return ", ".join(code(k + 1) for k, ch in enumerate(field) if ch == "1")
    if t == "quantity":
        return "%g" % float(field) if field.strip() else ""
    return field.strip(" ")


def answers(definition, data, encoding):
    path = os.path.join(HERE, definition)
    variables = xml_variables(path) if definition.endswith(".xml") else plain_variables(path, encoding)
    variables = [v for v in variables if held(v)]
    lines = []
    for record in open(os.path.join(HERE, data), "rb").read().decode(encoding).splitlines():
        if record:
            lines.append(" | ".join("%s=%s" % (v["name"], answer(v, record)) for v in variables))
    return ("\n".join(lines) + "\n").encode("cp1252", "replace")


def main():
    failed = 0
    for definition, data, encoding in CASES:
        got = answers(definition, data, encoding)
        target = os.path.join(HERE, definition.split(".")[0] + ".answers")
        if sys.argv[1:] == ["write"]:
            open(target, "wb").write(got)
        elif open(target, "rb").read() != got:
            print("%s: the answers read now differ from %s" % (definition, target))
            failed = 1
        print(got.decode("cp1252"))
    return failed


if __name__ == "__main__":
    sys.exit(main())
