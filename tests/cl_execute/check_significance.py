#!/usr/bin/env python3
"""SIGE, SIGD and SIGI over a grid of bases and counts, compiled and run by the console host,
against a pooled two-proportion z computed here with scipy's normal quantiles."""
import math
import os
import subprocess
import sys
import tempfile

try:
    from scipy.stats import norm
except ImportError:
    # Debian's scipy belongs to the system python; another python3 first on the PATH lacks it.
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

TABLE = [0.0] + [round(norm.ppf(0.5 + i / 200.0), 4) for i in range(1, 100)] + [3.2905]


def level(a, b, c, d, rest):
    if rest:
        c, d = c - a, d - b
    if a <= 1e-9 or c <= 1e-9 or b > a or d > c or abs(d / c - b / a) <= 1e-9:
        return 0.0
    p = (b + d) / (a + c)
    var = p * (1 - p) * (1 / c + 1 / a)
    if var <= 1e-9:
        return 0.0
    z = abs(d / c - b / a) / math.sqrt(var)
    if z > TABLE[100]:
        return 99.9
    for i in range(99, 0, -1):
        if z > TABLE[i]:
            return float(i)
    return 0.0


def interval(lv, a, b):
    if not (68 <= lv <= 100) or a <= 1e-9 or b > a:
        return 1.0
    q = (b / a) * (1 - b / a) / a
    if q <= 1e-9:
        return 1.0
    k = 100 if lv >= 99.8999 else int(lv)
    return math.sqrt(q) * TABLE[k]


def main():
    build = os.path.abspath(sys.argv[1])
    bases = [1, 10, 57, 100, 250]
    shares = [0, 0.1, 0.37, 0.5, 0.8, 1]
    cases = []  # (statement, expected value scaled)
    for a in bases:
        for b in sorted({round(a * s) for s in shares}):
            for c in bases:
                for d in sorted({round(c * s) for s in shares}):
                    cases.append(("%%SIGE(%d,%d,%d,%d) * 10" % (a, b, c, d), level(a, b, c, d, False) * 10))
                    if c >= a:
                        cases.append(("%%SIGD(%d,%d,%d,%d) * 10" % (a, b, c, d), level(a, b, c, d, True) * 10))
            for lv in (60, 68, 80, 90, 95, 99, 99.9, 100):
                cases.append(("%%SIGI(%s,%d,%d) * 1000000" % (lv, a, b), interval(lv, a, b) * 1e6))
    work = tempfile.mkdtemp(prefix="cl_significance_")
    with open(os.path.join(work, "data.asc"), "w", newline="") as f:
        f.write("00001\r\n")
    lines = ["START CONTROL,", "C(A)=data.asc,", "P(A)=out.txt,", "FINISH CONTROL,", "START DATA,",
             "RECORD LENGTH 80,", "SERIAL NUMBER IN COLUMNS 1-5,"]
    for statement, _ in cases:
        lines += ["DEFINE $11-20 = %s," % statement, "PUNCH $1-20,"]
    lines.append("FINISH DATA,")
    with open(os.path.join(work, "s.stp"), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    r = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"), "s.stp"],
                       cwd=work, capture_output=True, text=True, timeout=240)
    out = os.path.join(work, "OUT.TXT")
    if not os.path.exists(out):
        print(r.stdout[-3000:])
        print("no punched output; files kept in %s" % work)
        return 1
    with open(out, encoding="utf-8-sig") as f:
        got = [l.rstrip("\r\n") for l in f]
    failures = 0
    if len(got) != len(cases):
        print("%d lines punched for %d cases" % (len(got), len(cases)))
        failures += 1
    for (statement, want), line in zip(cases, got):
        value = int(line[10:20])
        expected = math.floor(abs(want) + 0.5)
        if abs(value - expected) > (1 if "SIGI" in statement else 0):
            print("%s: engine %d, computed %d" % (statement, value, expected))
            failures += 1
    if failures:
        print("%d failures; files kept in %s" % (failures, work))
        return 1
    for name in os.listdir(work):
        path = os.path.join(work, name)
        if os.path.isfile(path):
            os.remove(path)
    print("%d significance cases equal the independent computation" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())
