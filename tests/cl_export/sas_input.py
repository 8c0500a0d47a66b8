"""A small emulation of how SAS reads an exported data file with the program's INFILE and INPUT.

Rules kept (SAS's list and formatted input, one INPUT statement per observation):
- Each observation starts at a new line; when list input finds the line used up it goes on with the
  next line (FLOWOVER, SAS's default), and an observation that runs out of lines is not made.
- A line longer than LRECL is cut there (the rest is not read).
- List input (a name alone, or with ':' and an informat): without DSD, delimiters before the field
  are skipped and the field runs to the next delimiter; with DSD, two delimiters in a row give an
  empty (missing) field, a field that begins with a double quote runs to its closing quote (a doubled
  quote inside stands for one) and the quotes are taken off; the delimiter after the field is passed.
- Formatted input (an informat without ':', e.g. $022.): exactly that many columns from the pointer,
  whatever they hold; the pointer then stands after them.
- A character value keeps at most the informat's width (8 without one), leading blanks dropped;
  a numeric field that is empty, blank or '.' is missing, one that is not a number is missing too
  (SAS writes "Invalid data").
"""
import re


def parse_program(text):
    """INFILE options and the INPUT list of an exported SAS program."""
    m = re.search(r"^INFILE\s+'((?:[^']|'')*)'((?:[^';\n]|'(?:[^']|'')*')*);", text, re.M)
    if not m:
        raise ValueError("no INFILE statement")
    options = m.group(2)
    dlm = re.search(r"dlm='((?:[^']|'')*)'", options, re.I)
    lrecl = re.search(r"lrecl=(\d+)", options, re.I)
    prog = {
        "path": m.group(1).replace("''", "'"),
        "dlm": dlm.group(1).replace("''", "'") if dlm else " ",
        "dsd": re.search(r"\bdsd\b", options, re.I) is not None,
        "lrecl": int(lrecl.group(1)) if lrecl else 256,
        "vars": [],
    }
    m = re.search(r"^INPUT\s*$(.*?)^;", text, re.M | re.S)
    if not m:
        raise ValueError("no INPUT statement")
    for line in m.group(1).split("\n"):
        line = line.strip()
        if not line:
            continue
        v = re.match(r"^(\S+)(?:\s+(:?)(\$?)(\d*)\.)?$", line)
        if not v:
            raise ValueError("INPUT item not understood: %r" % line)
        name, colon, dollar, width = v.groups()
        informat = width is not None and (dollar != "" or width != "")
        prog["vars"].append({
            "name": name,
            "char": dollar == "$",
            "width": int(width) if width else 8,
            "formatted": informat and colon == "",
        })
    return prog


def _number(field):
    field = field.strip()
    if field in ("", "."):
        return None
    try:
        return float(field)
    except ValueError:
        return None


def read(prog, data):
    """The observations SAS makes of the data (text): a list of dicts name -> str or float/None."""
    lines = data.split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    lines = [l[:prog["lrecl"]] for l in lines]
    dlm, dsd = prog["dlm"], prog["dsd"]
    obs = []
    n = 0
    while n < len(lines):
        line, at = lines[n], 0
        n += 1
        values = {}
        complete = True
        for var in prog["vars"]:
            if var["formatted"]:
                if at >= len(line):
                    if n >= len(lines):
                        complete = False
                        break
                    line, at = lines[n], 0
                    n += 1
                field = line[at:at + var["width"]]
                at += var["width"]
            else:
                if not dsd:
                    while at < len(line) and line[at] in dlm:
                        at += 1
                while at >= len(line):
                    if n >= len(lines):
                        complete = False
                        break
                    line, at = lines[n], 0
                    n += 1
                    if not dsd:
                        while at < len(line) and line[at] in dlm:
                            at += 1
                if not complete:
                    break
                if dsd and line[at] == '"':
                    field, at = "", at + 1
                    while at < len(line):
                        if line[at] == '"':
                            if at + 1 < len(line) and line[at + 1] == '"':
                                field += '"'
                                at += 2
                                continue
                            at += 1
                            break
                        field += line[at]
                        at += 1
                    while at < len(line) and line[at] not in dlm:
                        field += line[at]
                        at += 1
                else:
                    end = at
                    while end < len(line) and line[end] not in dlm:
                        end += 1
                    field, at = line[at:end], end
                if at < len(line) and line[at] in dlm:
                    at += 1
            if var["char"]:
                values[var["name"]] = field.lstrip()[:var["width"]].rstrip()
            else:
                values[var["name"]] = _number(field)
        if not complete:
            break
        obs.append(values)
    return obs
