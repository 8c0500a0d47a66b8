#!/usr/bin/env python3
"""Sizes of the C++ functions under src/: lines and parameters of each function body, and the
mutable globals that headers declare.

  function_sizes.py [--root DIR] [--lines N] [--params N] [--globals]
  function_sizes.py --check N [--allow FILE]

Without --check it lists the functions of more than --lines lines (default 150) and of --params or
more parameters (default 7), and with --globals the extern variables of headers that are not const.
With --check it lists the functions of more than N lines that FILE does not name (a line
"path:function" each, # comments) and exits 1 when there are any; a name in FILE that no longer
passes N is noted, for it to be taken out of the file.

A function runs from the line of its name to the line of its closing brace. The parser is a plain
brace and parenthesis walk over the text with comments, strings and preprocessor lines taken out:
namespaces, extern blocks, classes and structs are entered, any other brace at their level that
follows a parameter list is a function body.
"""
import argparse
import os
import re
import sys

SOURCE_ENDINGS = (".cpp", ".h", ".hpp", ".cc")
CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof",
           "__attribute__", "alignas", "noexcept", "static_assert", "throw", "new", "delete"}


def strip(text):
    """The text with comments, string and character literals and preprocessor lines blanked (line
    breaks kept)."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            # a preprocessor line, with its continuations
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append("\n")
                    i += 2
                    continue
                i += 1
            continue
        line_start = False
        if c == "\n":
            out.append(c)
            line_start = True
            i += 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                # a digit separator (1'000)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def match_close(text, i, opening="{", closing="}"):
    """The index of the bracket that closes the one at i (the last index when none does)."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == opening:
            depth += 1
        elif text[j] == closing:
            depth -= 1
            if depth == 0:
                return j
    return len(text) - 1


def split_top(s):
    """s split at its commas outside brackets."""
    parts, depth, cur = [], 0, []
    angle = 0
    for k, c in enumerate(s):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "<" and depth == 0 and k > 0 and (s[k - 1].isalnum() or s[k - 1] in "_ ") and "<<" not in s[k - 1:k + 2]:
            angle += 1
        elif c == ">" and depth == 0 and angle > 0 and s[k - 1] != "-":
            angle -= 1
        if c == "," and depth == 0 and angle == 0:
            parts.append("".join(cur))
            cur = []
        else:
            cur.append(c)
    parts.append("".join(cur))
    return parts


ATTRIBUTE = re.compile(r"__attribute__\s*\(\(.*?\)\)|\[\[.*?\]\]|alignas\s*\([^)]*\)")


def parameter_list(header):
    """The text inside the header's parameter list, or None when the header has none."""
    h = ATTRIBUTE.sub(" ", header)
    depth = 0
    for k, c in enumerate(h):
        if c == "(":
            if depth == 0:
                before = re.search(r"([A-Za-z_~][A-Za-z_0-9]*|operator\s*\S+?|\>)\s*$", h[:k])
                word = before.group(1) if before else ""
                if before and word not in CONTROL:
                    return h[k + 1:match_close(h, k, "(", ")")], word
            depth += 1
        elif c == ")":
            depth -= 1
    return None, ""


def count_params(inside):
    inside = inside.strip()
    if inside in ("", "void"):
        return 0
    return len([p for p in split_top(inside) if p.strip()])


def function_name(header, word):
    h = ATTRIBUTE.sub(" ", header)
    k = h.find("(")
    m = re.search(r"((?:[A-Za-z_][A-Za-z_0-9]*(?:<[^()]*?>)?\s*::\s*)*~?(?:operator\s*[^\s(]+|[A-Za-z_][A-Za-z_0-9]*))\s*$",
                  h[:k])
    return re.sub(r"\s+", "", m.group(1)) if m else word


def scan(text):
    """(name, first line, last line, parameters) of each function body in the stripped text."""
    found = []

    def walk(lo, hi):
        start = lo  # where the current declaration began
        i = lo
        while i < hi:
            c = text[i]
            if c in ";}":
                start = i + 1
                i += 1
                continue
            if c == "(":
                # parentheses may hold braces (lambdas in default arguments): step over them
                d = 0
                while i < hi:
                    if text[i] == "(":
                        d += 1
                    elif text[i] == ")":
                        d -= 1
                        if d == 0:
                            break
                    elif text[i] == "{":
                        i = match_close(text, i)
                    i += 1
                i += 1
                continue
            if c != "{":
                i += 1
                continue
            header = text[start:i]
            flat = " ".join(header.split())
            close = match_close(text, i)
            if re.search(r"\bnamespace\b[^=]*$", flat) or re.fullmatch(r'.*\bextern\s*""\s*', flat):
                walk(i + 1, close)
            elif re.match(r"^(template\s*<.*>\s*)?(typedef\s+)?(class|struct|union)\b[^()=]*$", flat):
                walk(i + 1, close)
            elif re.match(r"^(template\s*<.*>\s*)?(typedef\s+)?enum\b", flat) or "=" in flat.split("(")[0] \
                    or flat.endswith("="):
                pass
            else:
                inside, word = parameter_list(header)
                ctor_init = re.search(r"\)\s*(const\s*)?(noexcept\s*)?:(?!:)", flat)
                if inside is not None and re.search(r"[A-Za-z_0-9>\]]\s*$", flat) and ctor_init and \
                        not re.search(r"\)\s*(const|noexcept|override|final|\s)*$", flat):
                    # a member initialised with braces in a constructor's list: part of the header
                    i = close + 1
                    continue
                if inside is not None and (re.search(r"\)[\s\w&:<>,*\-]*$", flat) or ctor_init):
                    name = function_name(header, word)
                    first = text.count("\n", 0, start + len(header) - len(header.lstrip())) + 1
                    last = text.count("\n", 0, close) + 1
                    found.append((name, first, last, count_params(inside)))
            i = close + 1
            start = i
    walk(0, len(text))
    return found


def sources(root):
    for base, dirs, files in os.walk(os.path.join(root, "src")):
        dirs.sort()
        for f in sorted(files):
            if f.endswith(SOURCE_ENDINGS):
                yield os.path.join(base, f)


def functions(root):
    for path in sources(root):
        with open(path, encoding="utf-8", errors="replace") as fh:
            text = strip(fh.read())
        rel = os.path.relpath(path, root)
        for name, first, last, params in scan(text):
            yield rel, name, last - first + 1, params, first


GLOBAL = re.compile(r"^\s*extern\s+(?!\"C\")(?!const\b)(?!constexpr\b)([^;(]*?)\b([A-Za-z_][A-Za-z_0-9]*)\s*(\[[^\]]*\])?\s*;",
                    re.M)


def header_globals(root):
    for path in sources(root):
        if not path.endswith((".h", ".hpp")):
            continue
        with open(path, encoding="utf-8", errors="replace") as fh:
            text = strip(fh.read())
        for m in GLOBAL.finditer(text):
            if re.search(r"\bconst\b", m.group(1)) and not re.search(r"\*\s*$", m.group(1)):
                continue
            at = m.start() + len(m.group(0)) - len(m.group(0).lstrip())
            yield os.path.relpath(path, root), text.count("\n", 0, at) + 1, " ".join(m.group(0).split())


def read_allowance(path):
    allowed = set()
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as fh:
            for line in fh:
                line = line.split("#", 1)[0].strip()
                if line:
                    allowed.add(line)
    return allowed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ap.add_argument("--lines", type=int, default=150)
    ap.add_argument("--params", type=int, default=7)
    ap.add_argument("--globals", action="store_true")
    ap.add_argument("--check", type=int)
    ap.add_argument("--allow")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    found = list(functions(root))

    if args.check is not None:
        allowed = read_allowance(args.allow)
        long_ones = {"%s:%s" % (f[0], f[1]): f for f in found if f[2] > args.check}
        bad = sorted(k for k in long_ones if k not in allowed)
        for k in bad:
            f = long_ones[k]
            print("%s:%d: %s has %d lines, more than %d" % (f[0], f[4], f[1], f[2], args.check))
        for k in sorted(allowed - set(long_ones)):
            print("note: %s is within %d lines now: take it out of %s" % (k, args.check,
                                                                          os.path.relpath(args.allow, root)))
        return 1 if bad else 0

    long_ones = sorted((f for f in found if f[2] > args.lines), key=lambda f: -f[2])
    print("functions over %d lines: %d" % (args.lines, len(long_ones)))
    for f in long_ones:
        print("  %4d  %s:%d %s" % (f[2], f[0], f[4], f[1]))
    many = sorted((f for f in found if f[3] >= args.params), key=lambda f: (-f[3], f[0], f[4]))
    print("functions with %d or more parameters: %d" % (args.params, len(many)))
    for f in many:
        print("  %4d  %s:%d %s" % (f[3], f[0], f[4], f[1]))
    if args.globals:
        gl = list(header_globals(root))
        print("mutable globals declared in headers: %d" % len(gl))
        for path, line, decl in gl:
            print("  %s:%d %s" % (path, line, decl))
    return 0


if __name__ == "__main__":
    sys.exit(main())
