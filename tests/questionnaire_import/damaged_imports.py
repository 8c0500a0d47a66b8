#!/usr/bin/env python3
"""Damaged copies of the import tests' own sources (Triple-S XML and plain, a Quantum spec, a Ci3 set),
made from a fixed seed: cut at a random byte, a line doubled, removed or swapped, an attribute or item
removed, control bytes put in, the encoding changed. Each copy goes through the imports the project window
calls (test_questionnaire_import.exe, ImportDamaged.ListedCopies), and is judged here:

- a refused copy names its reason (the source line, or a message that says what is wrong) and keeps the
  old master file;
- an accepted copy loads without a question, and reads its data as the readers below (written apart from
  the imports, after the formats) read the copy, or names in its closing box each variable it left out.

   damaged_imports.py BUILD [COUNT] [SEED] [PART/PARTS]   (COUNT 60 and SEED 9600 unless given)

With PART/PARTS only the copies whose number leaves PART over when divided by PARTS are run (the same
copies as in the whole run), so that a long run can be shared among several processes.

Findings on copies listed in KNOWN_OPEN are reported, not failed: faults of the Triple-S reader that are
being mended elsewhere. Empty the list once they are."""
import os
import random
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
FIX = os.path.join(HERE, "fixtures")
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import sss_answers  # noqa: E402

# Copy number (seed 9600): a fault the run shows that is being mended elsewhere (reported, not failed).
KNOWN_OPEN = {}

BASES = [
    ("sss", "v30.xml", "v30.asc", "cp1252"),
    ("sss", "v20.xml", "v20.asc", "ascii"),
    ("sss", "v11.sss", "v11.asc", "cp1252"),
    ("quantum", "spec.q", None, "ascii"),
    ("ci3", "set.tab", "set.alp", "ascii"),
]
REASONS = ("Line ", "No variables found", "End of variable list", "Too much data", "Begin data not found",
           "Reference check:", "No questions or variables", "The above command was not found")


def lines_of(data):
    return data.splitlines(keepends=True)


def damage(rng, data, encoding):
    """The damaged bytes and the recipe that made them."""
    kind = rng.choice(["cut", "double", "remove", "swap", "attribute", "control", "encoding"])
    lines = lines_of(data)
    if kind == "cut":
        at = rng.randrange(len(data))
        return data[:at], "cut at byte %d" % at
    if kind in ("double", "remove", "swap") and len(lines) > 1:
        i = rng.randrange(len(lines) - 1)
        if kind == "double":
            lines.insert(i, lines[i])
        elif kind == "remove":
            del lines[i]
        else:
            lines[i], lines[i + 1] = lines[i + 1], lines[i]
        return b"".join(lines), "line %d %s" % (i + 1, {"double": "doubled", "remove": "removed",
                                                       "swap": "swapped with the next"}[kind])
    if kind == "attribute":
        found = list(re.finditer(rb'\s[\w:]+="[^"]*"', data)) or list(re.finditer(rb"[ ;][^ ;\r\n]+", data))
        if found:
            m = rng.choice(found)
            return data[:m.start()] + data[m.end():], "removed %r at byte %d" % (m.group(0), m.start())
    if kind == "control":
        out = bytearray(data)
        done = []
        for _ in range(rng.randint(1, 3)):
            at, byte = rng.randrange(len(out)), rng.choice([1, 2, 8, 11, 12, 14, 26, 27, 31, 127])
            out.insert(at, byte)
            done.append("%d@%d" % (byte, at))
        return bytes(out), "control bytes " + ",".join(done)
    target = rng.choice(["utf-8", "utf-8-sig", "utf-16", "cp1252", "latin-1"])
    text = data.decode(encoding, "replace")
    return text.encode(target, "replace"), "encoded as " + target


# ---- readers of the formats, apart from the imports ----

def unique_names(variables):
    seen = set()
    for v in variables:
        name, n = v["name"], 2
        while name.upper() in seen:
            suffix = "_%d" % n
            name = v["name"][:30 - len(suffix)] + suffix
            n += 1
        seen.add(name.upper())
        v["name"] = name


def sss_reading(path, data_path, data_encoding):
    """{record number: {NAME: answer}} as the copy defines its data, or None where it cannot be read."""
    try:
        raw = open(path, "rb").read()
        if path.endswith(".xml"):
            ET.fromstring(raw)
            variables = sss_answers.xml_variables(path)
        else:
            try:
                enc = "utf-8" if re.search(rb"[\x80-\xff]", raw) and raw.decode("utf-8") else "cp1252"
            except UnicodeDecodeError:
                enc = "cp1252"
            variables = sss_answers.plain_variables(path, enc)
        variables = [v for v in variables if sss_answers.held(v)]
        unique_names(variables)
        out = {}
        records = [r for r in open(data_path, "rb").read().decode(data_encoding).splitlines() if r]
        for i, record in enumerate(records):
            out[i] = {v["name"]: sss_answers.answer(v, record).encode("cp1252", "replace").decode("cp1252")
                      for v in variables}
        return out
    except Exception:  # a copy the reader cannot read: judged against the original
        return None


def ci3_reading(folder):
    """{record: {NAME: answer}} of the set's variables that stand alone (no group, no roster)."""
    try:
        tab = open(os.path.join(folder, "set.tab"), "rb").read().decode("latin-1").splitlines()
        alp = open(os.path.join(folder, "set.alp"), "rb").read().decode("latin-1").splitlines()
        start = next(i for i, l in enumerate(tab) if l.upper().startswith("DATA LIST"))
        tokens, i = [], start + 1
        while not tab[i].upper().startswith("BEGIN DATA"):
            tokens += tab[i].split()
            i += 1
        tokens = tokens[:tokens.index(".")]
        variables, record = [], 1
        for t in tokens:
            if t == "/":
                record += 1
            elif t.startswith("("):
                variables[-1]["alpha"] = t[1:2] == "A"
            elif re.fullmatch(r"\d+(-\d+)?", t):
                a, _, b = t.partition("-")
                variables[-1]["first"], variables[-1]["last"] = int(a), int(b or a)
            else:
                variables.append({"name": t, "record": record, "alpha": False})
        data_lines = tab[i + 1:tab.index("END DATA.")]
        cases = [data_lines[k:k + record] for k in range(0, len(data_lines) - record + 1, record)]
        bases = [v["name"].rsplit(".", 1)[0] if "." in v["name"][1:] else v["name"] for v in variables]
        alone = [v for v, b in zip(variables, bases) if bases.count(b) == 1 and "." not in v["name"][1:]]
        labels = {}
        for k, l in enumerate(alp):
            if l.startswith('"'):
                name = l[1:].split(" ")[0].upper()
                n = int(alp[k + 1])
                labels.setdefault(name, [alp[k + 2 + j].split(" ", 1)[1][:-1] for j in range(n)])
        out = {}
        for c, case in enumerate(cases):
            answers = {}
            for v in alone:
                field = case[v["record"] - 1][v["first"] - 1:v["last"]].ljust(v["last"] - v["first"] + 1)
                width = v["last"] - v["first"] + 1
                if v["alpha"] or width > 32:
                    answers[v["name"]] = field.strip(" ")
                elif width > 2:
                    answers[v["name"]] = "%g" % int(field.strip() or "0")
                else:
                    texts = labels.get(v["name"].upper())
                    if texts is None:
                        high = max(int(x[v["record"] - 1][v["first"] - 1:v["last"]] or 0) for x in cases)
                        texts = ["CODE %d" % n for n in range(1, high + 1)]
                    n = int(field) if field.strip() else 0
                    answers[v["name"]] = "%d %s" % (n, texts[n - 1]) if 1 <= n <= len(texts) else ""
            out[c] = answers
        return out
    except Exception:
        return None


def quantum_axes(folder):
    """Names the entries of the Quantum spec's axes take (upper case, X made Y), or None."""
    try:
        names = []
        for line in open(os.path.join(folder, "spec.q"), "rb").read().decode("latin-1").splitlines():
            s = line.strip()
            if s[:2].lower() == "l ":
                name = re.split(r"[;\s]", s[2:].strip())[0][:29].upper()
                if name:
                    names.append("Y" + name[1:] if name[0] == "X" else name)
        return names
    except Exception:
        return None


# ---- judging one copy ----

def parse_result(path):
    text = open(path, "rb").read().decode("cp1252")
    lines = text.split("\n")
    res = {"result": int(lines[0].split()[1]), "boxes": [], "reading": {}, "entries": []}
    i = 1
    while i < len(lines) and lines[i].startswith("box "):
        size = int(lines[i].split()[1])
        rest = "\n".join(lines[i + 1:])
        res["boxes"].append(rest[:size])
        i += 1 + rest[:size].count("\n") + 1
    for k in range(i, len(lines)):
        if lines[k].startswith("master "):
            res["master"] = lines[k].split()[1]
        if lines[k].startswith("load "):
            p = lines[k].split()
            res["load"], res["check"] = int(p[1]), int(p[3])
        if lines[k].startswith("loadboxes "):
            res["loadboxes"] = lines[k][len("loadboxes "):]
        if lines[k].startswith("readbox ") or lines[k].startswith("reading failed"):
            res.setdefault("readboxes", []).append(lines[k])
        if lines[k] == "entries":
            j = k + 1
            while j < len(lines) and lines[j] != "reading":
                res["entries"].append(lines[j].split(" ")[0])
                j += 1
            for n, rec in enumerate(l for l in lines[j + 1:] if l and not l.startswith(("readbox ", "reading "))):
                res["reading"][n] = dict(part.split("=", 1) for part in rec.split(" | ") if "=" in part)
    return res


def left_out_named(res, name):
    return any(("\n" + name + " (") in b or ("\n" + name + ":") in b for b in res["boxes"])


def lost_named(res, name):
    """Whether the closing box names the variable among those whose texts lost characters."""
    for b in res["boxes"]:
        if "cannot hold" in b:
            return name in b.split("cannot hold", 1)[1].split("\n", 1)[-1].split("\n")[0].split(", ")
    return False


def unlisted(reading):
    """A data code that the copy's definition does not list reads as no code of the question: the import
    does not read the data, and such a code stands for no answer the copy defines (the reader above shows
    it as "<?> n")."""
    return reading if reading is None else re.sub(r"(-?\d+) NO SUCH CODE", r"\1 <?> \1", reading)


def judge(kind, res, expected, original):
    """The findings on one copy (empty when the invariant holds)."""
    if res["result"] != 0:
        if not res["boxes"]:
            return ["refused without a word"]
        if not any(r in b for b in res["boxes"] for r in REASONS):
            return ["refused without naming a reason: %r" % res["boxes"][0][:200]]
        if res.get("master") != "kept":
            return ["refused, but the master file changed"]
        return []
    found = []
    if res.get("load") != 0 or res.get("check", 3) > 1:
        found.append("accepted, but the project does not load clean (load %s, check %s)"
                     % (res.get("load"), res.get("check")))
    if not res.get("loadboxes", "").startswith("vIMP") or res["loadboxes"].count("|") != 1:
        found.append("the imported project asks on load: %r" % res.get("loadboxes", "")[:200])
    for b in res.get("readboxes", []):
        found.append("the imported project's entries do not read: %r" % b[:200])
    if kind == "quantum":
        for name in expected or []:
            if not any(e in (name, "_" + name) or e.startswith(name + "_") for e in res["entries"]) and \
                    not left_out_named(res, name):
                found.append("axis %s neither imported nor named" % name)
        return found
    truth, against = (expected, "the copy") if expected is not None else (original, "the original")
    got = res["reading"]
    names = set().union(*[set(r) for r in truth.values()]) if truth else set()
    for name in sorted(names):
        if left_out_named(res, name):
            continue
        if not got or name not in got.get(0, {}):
            if expected is not None:
                found.append("%s left out without a word" % name)
            continue
        for n, rec in truth.items():
            want = rec[name]
            if lost_named(res, name):  # each lost character written as "?"
                want = "".join("?" if ch == "\x1a" else ch for ch in want)
            if unlisted(got.get(n, {}).get(name)) != want:
                found.append("%s reads %r for record %d where %s gives %r"
                             % (name, got.get(n, {}).get(name), n + 1, against, want))
                break
    return found


def main():
    build = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 9600
    part, parts = map(int, sys.argv[4].split("/")) if len(sys.argv) > 4 else (0, 1)
    work = os.path.join(os.path.abspath(build), "damaged_imports" + ("_%d" % part if parts > 1 else ""))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    rng = random.Random(seed)
    copies, listing = [], []
    for n in range(count):
        kind, source, data, encoding = BASES[n % len(BASES)]
        target = source if kind != "ci3" else rng.choice(["set.tab", "set.tab", "set.alp", "set.asc"])
        original = open(os.path.join(FIX, target), "rb").read()
        damaged, recipe = damage(rng, original, encoding)
        if n % parts != part:
            continue
        folder = os.path.join(work, "%04d" % n)
        os.makedirs(folder)
        names = [source] + ([data] if data else []) + (["set.asc", "set.alp"] if kind == "ci3" else []) + \
            (["sub.q"] if kind == "quantum" else [])
        for name in names:
            shutil.copy(os.path.join(FIX, name), os.path.join(folder, name))
        open(os.path.join(folder, target), "wb").write(damaged)
        copies.append((n, kind, source, data, encoding, folder, "%s: %s" % (target, recipe)))
        wine_dir = "Z:" + folder.replace("/", "\\")
        read = {"sss": data, "ci3": "proj.asc", "quantum": "-"}[kind]
        entry = "set.alp" if kind == "ci3" else source
        listing.append("\t".join([kind, wine_dir, entry, read]))
    list_path = os.path.join(work, "copies.txt")
    open(list_path, "w").write("\r\n".join(listing) + "\r\n")
    # No display: the imports open no window of their own, and the load's progress box costs seconds.
    env = dict(os.environ, ZARPO_DAMAGED_LIST="Z:" + list_path.replace("/", "\\"))
    env.pop("DISPLAY", None)
    run = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"),
                          os.path.join(os.path.abspath(build), "test_questionnaire_import.exe"),
                          "--gtest_filter=ImportDamaged.ListedCopies"], env=env, capture_output=True,
                         timeout=3600)
    failed = reported = accepted = 0
    if run.returncode != 0:
        print(run.stdout.decode("latin-1")[-4000:], run.stderr.decode("latin-1")[-2000:])
        print("the import run failed (exit status %d)" % run.returncode)
        failed += 1
    for n, kind, source, data, encoding, folder, recipe in copies:
        if not os.path.exists(os.path.join(folder, "result.txt")):
            print("FAULT copy %d (%s, %s): no result (the run stopped here)" % (n, source, recipe))
            failed += 1
            continue
        res = parse_result(os.path.join(folder, "result.txt"))
        accepted += res["result"] == 0
        if kind == "sss":
            expected = sss_reading(os.path.join(folder, source), os.path.join(folder, data), encoding)
            original = sss_reading(os.path.join(FIX, source), os.path.join(FIX, data), encoding)
        elif kind == "ci3":
            expected, original = ci3_reading(folder), ci3_reading(FIX)
        else:
            expected, original = quantum_axes(folder), None
        findings = judge(kind, res, expected, original)
        for f in findings:
            known = seed == 9600 and n in KNOWN_OPEN
            print("%s copy %d (%s, %s): %s" % ("OPEN" if known else "FAULT", n, source, recipe, f))
            reported += known
            failed += not known
    print("seed %d, %d copies: %d accepted, %d refused; %d faults, %d known open"
          % (seed, len(copies), accepted, len(copies) - accepted, failed, reported))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
