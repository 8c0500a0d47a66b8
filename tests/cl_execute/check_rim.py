#!/usr/bin/env python3
"""Rim weighting by the engine (TXRIM, run by rim_child.exe) against an independent implementation
of the same algorithm written here: all rims move each weight at once by the exponential of the
signed root-mean-square of their log factors, until every factor lies in (0.999999, 1.000001), at
most 250 iterations. Weights must agree to 1e-9 relative, and so must the iterations used and the
effective sample size listed.

   check_rim.py <build folder>            the cross-check (a ctest test)
   check_rim.py --time <cases file>       times this implementation (bench/cl_rim_bench writes the file)"""
import math
import os
import random
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def rim(counts, actual, stated, targets, total):
    """(weights, iterations, ess, errors) of the rims; weights None when they are not computed."""
    R = len(counts)
    N = 1
    for k in counts:
        N *= k
    strides = [1] * R
    for r in range(R - 2, -1, -1):
        strides[r] = strides[r + 1] * counts[r + 1]
    cat = [[(i // strides[r]) % counts[r] for r in range(R)] for i in range(N)]
    a = list(actual)
    errors = 0
    for r in range(R):
        s = sum(targets[r])
        if s <= 0:
            errors += 1
        errors += sum(1 for t in targets[r] if t < 0)
        ratio = stated[r] / s if s else 0
        if not 0.99999 < ratio < 1.000001:
            errors += 1
    for i in range(N):
        if any(targets[r][cat[i][r]] <= 0 for r in range(R)):
            a[i] = 0.0
    A = sum(a)
    if A <= 0:
        errors += 1
    if total <= 0:
        total = A
    if errors:
        return None, 0, 0.0, errors
    if any(x < 0 for x in a):
        return None, 0, 0.0, sum(1 for x in a if x < 0)
    w = [total / A if x > 0 else 0.0 for x in a]
    t = [[v * total / stated[r] for v in targets[r]] for r in range(R)]
    iterations = 0
    for k in range(1, 251):
        iterations = k
        achieved = [[0.0] * counts[r] for r in range(R)]
        for i in range(N):
            if a[i] != 0:
                for r in range(R):
                    achieved[r][cat[i][r]] += a[i] * w[i]
        converged = True
        step = [[0.0] * counts[r] for r in range(R)]
        for r in range(R):
            for c in range(counts[r]):
                if t[r][c] <= 0:
                    continue
                f = t[r][c] / achieved[r][c] if achieved[r][c] != 0 else 1.0
                if not 0.999999 < f < 1.000001:
                    converged = False
                l = math.log(f)
                step[r][c] = l * l if l >= 0 else -(l * l)
        if converged:
            break
        for i in range(N):
            if a[i] == 0:
                continue
            m = sum(step[r][cat[i][r]] for r in range(R)) / R
            w[i] *= math.exp(math.sqrt(m)) if m >= 0 else math.exp(-math.sqrt(-m))
    if iterations >= 250:
        errors = 1
    achieved = [[0.0] * counts[r] for r in range(R)]
    for i in range(N):
        if a[i] != 0:
            for r in range(R):
                achieved[r][cat[i][r]] += a[i] * w[i]
    if any(t[r][c] > 0 and not 0.999999 < achieved[r][c] / t[r][c] < 1.000001
           for r in range(R) for c in range(counts[r])):
        errors += 1
    s1 = sum(x * y for x, y in zip(a, w))
    s2 = sum(x * y * y for x, y in zip(a, w))
    return w, iterations, (s1 * s1 / s2 if s2 > 0 else 0.0), errors


def engine(build, work, name, counts, actual, stated, targets, total):
    case = os.path.join(work, name + ".case")
    with open(case, "w") as f:
        f.write("%d %r\n%s\n%s\n" % (len(counts), total, " ".join(map(str, counts)), " ".join(map(repr, actual))))
        for s, t in zip(stated, targets):
            f.write("%r %s\n" % (s, " ".join(map(repr, t))))
    result = os.path.join(work, name + ".out")
    run = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "rim_child.exe"), case,
                          result], cwd=work, capture_output=True, timeout=120)
    if run.returncode != 0:
        raise AssertionError("rim_child.exe on %s: exit status %d\nstdout: %r\nstderr: %r"
                             % (name, run.returncode, run.stdout[-2000:], run.stderr[-4000:]))
    with open(result) as f:
        lines = f.read().split("\n")
    faults = int(lines[0].split()[1])
    weights = [float(x) for x in lines[1:] if x]
    with open(result + ".log", encoding="utf-8", errors="replace") as f:
        listing = f.read()
    return faults, weights, listing


def listed(listing, label):
    for line in listing.splitlines():
        at = line.find(label)
        if at >= 0:
            return line[at + len(label):].strip()
    return None


def cases():
    rng = random.Random(41)
    counts = [2, 3, 4]
    out = []
    for n in range(4):
        actual = [float(rng.randint(1, 60) * (1 + (i % 5))) for i in range(24)]
        if n == 3:
            actual[5] = 0.0  # an empty cell
        targets = [[rng.uniform(5, 60) for _ in range(k)] for k in counts]
        stated = [sum(t) for t in targets]
        total = [0.0, 1000.0, 0.0, 250.0][n]
        out.append(("uneven%d" % n, counts, actual, stated, targets, total))
    # Two rims over a diagonal: each wants a different split of the same two cells.
    out.append(("diagonal", [2, 2], [10.0, 0.0, 0.0, 10.0], [100.0, 100.0], [[50.0, 50.0], [30.0, 70.0]], 0.0))
    return out


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="cl_rim_")
    failures = 0
    for name, counts, actual, stated, targets, total in cases():
        weights, iterations, ess, errors = rim(counts, actual, stated, targets, total)
        faults, got, listing = engine(build, work, name, counts, actual, stated, targets, total)
        worst = max((abs(g - w) / abs(w) if w else abs(g)) for g, w in zip(got, weights))
        used = listed(listing, "Rim weighting iterations used")
        ess_listed = listed(listing, "Rim weighting total ESS: ")
        problems = []
        if faults != errors:
            problems.append("engine faults %d, here %d" % (faults, errors))
        if errors == 0 and "469" in listing:
            problems.append("469 listed")
        if errors and "469 Failed to achieve weighting targets" not in listing:
            problems.append("no 469 listed")
        if worst > 1e-9:
            problems.append("weights differ by %.3g relative" % worst)
        if used != str(iterations):
            problems.append("iterations %s, here %d" % (used, iterations))
        if ess_listed != "%.4f" % ess:
            problems.append("ESS %s, here %.4f" % (ess_listed, ess))
        if problems:
            failures += 1
            print("%s: %s" % (name, "; ".join(problems)))
        else:
            print("%s: %d weights agree to %.1e relative; iterations used %d; ESS %s; errors %d" %
                  (name, len(got), worst, iterations, ess_listed, errors))
    if failures:
        print("%d failures; files kept in %s" % (failures, work))
        return 1
    return 0


def time_cases(path):
    """Tabulates the cases of the file (three bytes each: the categories of rims of 2, 3 and 4
    categories, as bench/cl_rim_bench writes them) and weights every case."""
    with open(path, "rb") as f:
        data = f.read()
    n = len(data) // 3
    counts = [2, 3, 4]
    start = time.perf_counter()
    actual = [0.0] * 24
    cells = [data[i] * 12 + data[i + 1] * 4 + data[i + 2] for i in range(0, 3 * n, 3)]
    for c in cells:
        actual[c] += 1
    shares = [[0.45, 0.55], [0.2, 0.3, 0.5], [0.1, 0.2, 0.3, 0.4]]
    targets = [[v * n for v in t] for t in shares]
    weights, iterations, ess, errors = rim(counts, actual, [float(n)] * 3, targets, 0.0)
    case_weights = [weights[c] for c in cells]
    seconds = time.perf_counter() - start
    print("python implementation of the test: %d cases in %.1f ms (%d iterations, ESS %.4f, weights sum %.6f)" %
          (len(case_weights), seconds * 1000, iterations, ess, sum(case_weights)))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--time":
        time_cases(sys.argv[2])
        sys.exit(0)
    sys.exit(main())
