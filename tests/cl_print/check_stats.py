#!/usr/bin/env python3
"""Distribution tails and column statistics of printed tables (stats_child.exe) against scipy."""
import math
import os
import random
import subprocess
import sys
import tempfile

try:
    import numpy as np
    from scipy import special, stats
except ImportError:
    # Debian's scipy belongs to the system python; another python3 first on the PATH lacks it.
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FAULTS = []


def check(what, got, want, tol):
    if want is None:
        ok = got is None
    else:
        ok = got is not None and abs(got - want) <= tol
    if not ok:
        FAULTS.append("%s: got %r, want %r (tolerance %g)" % (what, got, want, tol))


def run(lines, build):
    with tempfile.TemporaryDirectory() as tmp:
        case = os.path.join(tmp, "case.txt")
        result = os.path.join(tmp, "result.txt")
        with open(case, "w") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "stats_child.exe"), case,
                        result], check=True, timeout=240)
        with open(result) as f:
            out = []
            for line in f:
                parts = line.split()
                out.append((parts[0], [None if p == "M" else float(p) for p in parts[1:]]))
            return out


def distributions(build):
    cases = []  # (line, expected, tolerance, label)
    for nu in [1, 2, 3, 5, 10, 20, 25, 30, 50, 66]:
        for x in [0, 0.5, 1, 2.5, 3.841, 7, 15, 30, 60, 150, 199]:
            # The series stop once a term falls below a millionth of the sum: a few 1e-6 at most.
            cases.append(("d chi %r %r" % (x, nu), stats.chi2.sf(x, nu), 5e-6))
    for nu in [80, 150, 1000, 20000]:
        for x in [0, 1, nu * 0.8, nu, nu * 1.2, nu * 1.5]:
            # The cube-root normal approximation: its own accuracy.
            cases.append(("d chi %r %r" % (x, nu), stats.chi2.sf(x, nu), 2e-3))
    cases += [("d chi 250 10", 0.0, 0), ("d chi 10 0.4", None, 0), ("d chi 0 5", 1.0, 0)]
    for nu in [1, 2, 3, 4, 5, 10, 15, 19, 20, 25, 30, 50, 100, 199, 250]:
        for t in [0, 0.3, 1, 1.9, 2.228, 3, 5, 10, 40]:
            cases.append(("d t %r %r" % (t, nu), 2 * stats.t.sf(t, nu), 1e-6))
    for nu in [1.5, 2.5, 7.5]:
        for t in [0.5, 1, 2]:
            # Fractional degrees of freedom take the normal approximation.
            cases.append(("d t %r %r" % (t, nu), 2 * stats.t.sf(t, nu), 1e-2))
    cases += [("d t 1 0.5", None, 0), ("d t 0 5", 1.0, 1e-12)]
    for z in [-3, -1, 0, 0.5, 1.645, 1.96, 2.5758, 4, 8]:
        cases.append(("d normal %r" % z, stats.norm.sf(z), 1e-12))
    for x in [-7, -6.375, -3, -0.4, -1e-12, 0, 1e-11, 0.2, 0.476, 0.477, 1, 3.9, 4, 4.1, 6, 10, 13.2, 14]:
        cases.append(("d erfc %r" % x, special.erfc(x) if abs(x) < 6.375 or x > 0 else 2.0, 1e-13))
    for x in [0.001, 0.3, 0.5, 1, 1.5, 2, 2.5, 3.7, 5, 9.9, 12, 12.5, 20, 34]:
        want = special.gamma(x)
        cases.append(("d gamma %r" % x, want, 1e-12 * max(1.0, abs(want))))
    for x in [-0.5, -1.5, -2.5, -3.2]:
        cases.append(("d gamma %r" % x, special.gamma(x), 1e-10))
    cases += [("d gamma -2", None, 0), ("d gamma 40", None, 0), ("d gamma 0", None, 0)]
    for x in [1e-20, 0.01, 0.5, 1, 1.5, 2, 3.3, 4, 7, 12, 12.01, 50, 1e5, 1e30, -0.5, -2.5]:
        cases.append(("d lgamma %r" % x, float(special.gammaln(x)), 1e-10 * max(1.0, abs(special.gammaln(x)))))
    cases += [("d lgamma 0", None, 0), ("d lgamma -3", None, 0), ("d lgamma 3e36", None, 0)]
    for a, b in [(0.5, 0.5), (2, 3), (3, 2), (1, 1), (5, 0.5), (10, 20), (0.5, 15), (50, 50)]:
        for x in [0, 0.01, 0.2, 0.3, 0.5, 0.7, 0.95, 1]:
            cases.append(("d beta %r %r %r" % (x, a, b), special.betainc(a, b, x), 1e-10))
    cases += [("d beta 1.2 2 3", None, 0), ("d beta 0.5 0 3", None, 0)]
    for n1, n2 in [(1, 1), (2, 10), (5, 5), (3, 30), (10, 100)]:
        for f in [0, 0.5, 1, 2, 4.1, 10]:
            cases.append(("d f %r %r %r" % (f, n1, n2), stats.f.sf(f, n1, n2), 1e-9))
    out = run([c[0] for c in cases], build)
    assert len(out) == len(cases), (len(out), len(cases))
    worst = {}
    for (line, want, tol), (_, got) in zip(cases, out):
        check(line, got[0], want, tol)
        if want is not None and got[0] is not None:
            fam = line.split()[1]
            worst[fam] = max(worst.get(fam, 0.0), abs(got[0] - want))
    print("largest difference from scipy: " + ", ".join("%s %.2g" % kv for kv in sorted(worst.items())))
    shown = {c[0]: o[1][0] for c, o in zip(cases, out)}
    for key in ["d chi 3.841 1", "d chi 0 5", "d chi 250 10", "d chi 10 0.4", "d t 2.228 10", "d t 1 0.5",
                "d normal 1.96", "d erfc 14", "d erfc -7", "d gamma 5", "d gamma -2", "d gamma 40",
                "d lgamma 0.5", "d f 1 5 5"]:
        print("%-16s -> %s" % (key[2:], "missing" if shown[key] is None else repr(shown[key])))
    print("ln sqrt(pi) = %r" % math.log(math.sqrt(math.pi)))
    print("%d distribution values checked" % len(cases))


def expand(scores, counts):
    return np.repeat(np.array(scores, dtype=float), np.array(counts, dtype=int))


def table_case(build, scores, cols, settings, groups=(), limits=None):
    """cols: counts per column (lists over the rows), the total first."""
    rows = len(scores)
    limits = limits or [(s - 0.5, s + 0.5) for s in scores]
    lines = ["s " + " ".join(str(v) for v in settings),
             "t %d %d 0 %d %s" % (rows, len(cols), len(groups), " ".join(str(g) for g in groups))]
    for r in range(rows):
        lines.append("r %r %r %r %s" % (scores[r], limits[r][0], limits[r][1], " ".join(str(c[r]) for c in cols)))
    lines.append("e")
    out = run(lines, build)
    colstats = [o[1] for o in out if o[0] == "c"]
    pairs = [o[1] for o in out if o[0] == "p"]
    return colstats, pairs


def tables(build):
    rnd = random.Random(29)
    scores = [1, 2, 3, 4, 5]
    parts = [[rnd.randint(3, 40) for _ in scores] for _ in range(3)]
    total = [sum(p[r] for p in parts) for r in range(len(scores))]
    # Against the rest: CHI 2, KST, MWW, TTV 1, SHG 0.
    st, pairs = table_case(build, scores, [total] + parts, [2, 1, 1, 1, 0, 0, 1, 0])
    for c in range(1, 4):
        col = expand(scores, parts[c - 1])
        rest = expand(scores, [total[r] - parts[c - 1][r] for r in range(len(scores))])
        chi = stats.chi2_contingency(np.array([parts[c - 1], [total[r] - parts[c - 1][r] for r in range(5)]]),
                                     correction=False)
        check("chi-square column %d" % c, st[c][15], chi[0], 1e-9)
        check("chi-square probability column %d" % c, st[c][17], chi[1], 5e-6)
        tt = stats.ttest_ind(col, rest, equal_var=True)
        check("t against the rest column %d" % c, st[c][13], tt.statistic, 1e-9)
        check("t probability column %d" % c, st[c][14], tt.pvalue, 1e-6)
        mw = stats.mannwhitneyu(col, rest, use_continuity=True, alternative="two-sided", method="asymptotic")
        z = stats.norm.isf(mw.pvalue / 2) * (1 if mw.statistic > len(col) * len(rest) / 2 else -1)
        check("MWW z column %d" % c, st[c][20], z, 1e-6)
        ks = stats.ks_2samp(col, rest)
        check("K-S D column %d" % c, st[c][18], ks.statistic, 1e-12)
        check("mean column %d" % c, st[c][5], col.mean(), 1e-12)
        check("sd column %d" % c, st[c][6], col.std(ddof=1), 1e-9)
        check("median column %d" % c, st[c][22] is not None, True, 0)
        if c == 1:
            print("column 1 against the rest: chi-square %.6f p %.6f (scipy %.6f p %.6f); t %.6f p %.6f (scipy %.6f "
                  "p %.6f); MWW z %.6f (scipy %.6f); K-S D %.6f (scipy %.6f)" %
                  (st[c][15], st[c][17], chi[0], chi[1], st[c][13], st[c][14], tt.statistic, tt.pvalue, st[c][20], z,
                   st[c][18], ks.statistic))
    pspp_check(scores, parts, total, st, table_case(build, scores, [total] + parts, [2, 0, 0, 1, 1, 1, 0, 0],
                                                    groups=[1])[0])
    # Pairs: pooled t (TTV 1) and Welch's t (TTV 5).
    for i in range(1, 4):
        for j in range(1, 4):
            if i == j:
                continue
            a, b = expand(scores, parts[i - 1]), expand(scores, parts[j - 1])
            check("pooled t %d-%d" % (i, j), pairs[i][2 * j], stats.ttest_ind(b, a, equal_var=True).statistic, 1e-9)
            check("pooled p %d-%d" % (i, j), pairs[i][2 * j + 1], stats.ttest_ind(b, a, equal_var=True).pvalue, 1e-6)
    st5, pairs5 = table_case(build, scores, [total] + parts, [0, 0, 0, 5, 0, 0, 0, 0])
    for i in range(1, 4):
        for j in range(1, 4):
            if i != j:
                a, b = expand(scores, parts[i - 1]), expand(scores, parts[j - 1])
                check("Welch t %d-%d" % (i, j), pairs5[i][2 * j], stats.ttest_ind(b, a, equal_var=False).statistic,
                      1e-9)
    # Within one header group (columns 1 to 3): F and the group's chi-square.
    stg, _ = table_case(build, scores, [total] + parts, [2, 0, 0, 1, 1, 1, 0, 0], groups=[1])
    samples = [expand(scores, p) for p in parts]
    fo = stats.f_oneway(*samples)
    check("F of the group", stg[1][13], fo.statistic, 1e-9)
    check("F probability", stg[1][14], fo.pvalue, 1e-6)
    chi = stats.chi2_contingency(np.array(parts).T, correction=False)
    check("group chi-square", stg[1][15], chi[0], 1e-9)
    check("group chi-square df", stg[1][16], chi[2], 0)
    check("group chi-square probability", stg[1][17], chi[1], 5e-6)
    print("group: F %.6f p %.6f (scipy %.6f p %.6f); chi-square %.6f df %d p %.6f (scipy %.6f p %.6f)" %
          (stg[1][13], stg[1][14], fo.statistic, fo.pvalue, stg[1][15], stg[1][16], stg[1][17], chi[0], chi[1]))
    # Two score rows: Yates's correction.
    two = [[30, 20], [12, 18]]
    tot2 = [two[0][r] + two[1][r] for r in range(2)]
    sty, _ = table_case(build, [1, 2], [tot2, two[0], two[1]], [2, 0, 0, 1, 0, 0, 0, 0])
    yates = stats.chi2_contingency(np.array([two[0], two[1]]), correction=True)
    check("Yates chi-square", sty[1][15], yates[0], 1e-9)
    check("Yates probability", sty[1][17], yates[1], 5e-6)
    print("two rows: Yates chi-square %.6f p %.6f (scipy %.6f p %.6f)" % (sty[1][15], sty[1][17], yates[0], yates[1]))
    # Small expected values: CHI 1 drops the statistic, CHI 2 keeps it.
    small = [[1, 2, 30], [3, 2, 30]]
    tots = [small[0][r] + small[1][r] for r in range(3)]
    for chi_setting, want in [(1, None), (2, stats.chi2_contingency(np.array(small), correction=False)[0])]:
        sts, _ = table_case(build, [1, 2, 3], [tots] + small, [chi_setting, 0, 0, 1, 0, 0, 0, 0])
        check("CHI %d small expected" % chi_setting, sts[1][15], want, 1e-9)
        print("CHI %d with small expected values: %s" % (chi_setting, sts[1][15]))
    # Grouped median: rows 0-10 and 10-20, 5 each.
    stm, _ = table_case(build, [5, 15], [[5, 5], [5, 5]], [0, 0, 0, 1, 0, 0, 1, 0], limits=[(0, 10), (10, 20)])
    check("grouped median", stm[1][22], 10.0, 0)
    print("grouped median of 0-10 (5) and 10-20 (5): %r" % stm[1][22])


def pspp_check(scores, parts, total, st, stg):
    """Column 1 against the rest (chi-square, pooled t) and the F of the three columns, by PSPP."""
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "s.dat"), "w") as f:
            for r, score in enumerate(scores):
                for c, p in enumerate(parts):
                    f.write(("%d %d %d\n" % (1 if c == 0 else 2, score, c + 1)) * p[r])
        with open(os.path.join(tmp, "s.sps"), "w") as f:
            f.write("DATA LIST LIST FILE='s.dat' /g s c.\nCROSSTABS /TABLES=s BY g /STATISTICS=CHISQ.\n"
                    "T-TEST /GROUPS=g(1,2) /VARIABLES=s.\nONEWAY s BY c.\n")
        subprocess.run(["pspp", "-O", "format=csv", "-o", "s.csv", "s.sps"], cwd=tmp, check=True,
                       capture_output=True, timeout=120)
        lines = open(os.path.join(tmp, "s.csv"), encoding="utf-8").read().splitlines()
    row = lambda start: next(l.split(",") for l in lines if l.startswith(start))
    chi = row("Pearson Chi-Square")
    tt = row("s,Equal variances assumed")
    an = row("s,Between Groups")
    got = [("chi-square", st[1][15], float(chi[1]), 0.005), ("chi-square df", st[1][16], float(chi[2]), 0),
           ("chi-square probability", st[1][17], float(chi[3]), 0.0005),
           ("pooled t", st[1][13], float(tt[4]), 0.005), ("pooled t probability", st[1][14], float(tt[6]), 0.0005),
           ("F", stg[1][13], float(an[5]), 0.005), ("F probability", stg[1][14], float(an[6]), 0.0005)]
    for what, mine, theirs, tol in got:
        check("PSPP " + what, mine, theirs, tol)
    print("PSPP: " + ", ".join("%s %.4f (PSPP %s)" % (w, m, t) for w, m, t, _ in got))


def main():
    build = os.path.abspath(sys.argv[1])
    distributions(build)
    tables(build)
    for f in FAULTS:
        print("FAULT", f)
    if FAULTS:
        sys.exit(1)
    print("all match")


main()
