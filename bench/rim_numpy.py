#!/usr/bin/env python3
"""The reference of bench/cl_rim_bench: rim weighting of the same cases in python with numpy.

   rim_numpy.py <cases file> <data file> <rounds>

The cases file holds three bytes a case (the categories of rims of 2, 3 and 4 categories); the data
file the same cases as fixed-column records (the categories plus one in columns 10, 11 and 12).
Times, min and median of the rounds:
  - in memory: the 24 actual cells counted from the cases, raked (the rim algorithm of
    tests/cl_execute/check_rim.py) and a weight looked up for every case, and each of the three;
  - whole: the data file read and its columns taken, then the same, and the weighted table of A by B
    and C that the engine's run prints;
  - raking: the part of the whole run that makes the rim weights (the cells counted, raked and a
    weight looked up for every case);
  - python whole: the whole run in plain python, as an analyst's script without numpy does it: the
    file's lines read, the columns taken, the cells counted, raked, every case weighted and the
    weighted table made;
  and timed as the engine's whole run is, from the start of a process to its end:
    - numpy program: python started, numpy imported, the numpy whole run, ended (less the time the
      process took to import the test module that holds the rim algorithm);
    - python started and ended: the host's floor for a python program.

   rim_numpy.py --once <data file>   (the numpy program: one whole run)"""
import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "cl_execute"))
_t = time.perf_counter()
import check_rim  # noqa: E402

# The test module's own imports (tempfile, subprocess, ...) are no part of a raking script.
CHECK_RIM_IMPORT = time.perf_counter() - _t

COUNTS = [2, 3, 4]
SHARES = [[0.45, 0.55], [0.2, 0.3, 0.5], [0.1, 0.2, 0.3, 0.4]]


def rake(cells, n):
    """(weight of every case, iterations, ess, seconds of count, rake, weight a case)"""
    t0 = time.perf_counter()
    actual = np.bincount(cells, minlength=24).astype(float)
    t1 = time.perf_counter()
    targets = [[v * n for v in t] for t in SHARES]
    weights, iterations, ess, errors = check_rim.rim(COUNTS, list(actual), [float(n)] * 3, targets, 0.0)
    t2 = time.perf_counter()
    w = np.asarray(weights)[cells]
    return w, iterations, ess, (t1 - t0, t2 - t1, time.perf_counter() - t2)


def in_memory(path):
    raw = np.fromfile(path, dtype=np.uint8)
    start = time.perf_counter()
    c = raw.reshape(-1, 3).astype(np.int32)
    cells = c[:, 0] * 12 + c[:, 1] * 4 + c[:, 2]
    w, iterations, ess, steps = rake(cells, len(cells))
    return time.perf_counter() - start, steps, w, iterations, ess


def whole(path, width):
    start = time.perf_counter()
    raw = np.fromfile(path, dtype=np.uint8).reshape(-1, width)
    a = raw[:, 9].astype(np.int32) - ord("1")
    b = raw[:, 10].astype(np.int32) - ord("1")
    c = raw[:, 11].astype(np.int32) - ord("1")
    cells = a * 12 + b * 4 + c
    raking = time.perf_counter()
    w, iterations, ess, steps = rake(cells, len(cells))
    raking = time.perf_counter() - raking
    table = np.bincount(cells, weights=w, minlength=24)
    return time.perf_counter() - start, raking, w, table


def python_whole(path):
    start = time.perf_counter()
    with open(path, "rb") as f:
        lines = f.read().splitlines()
    cells = [(line[9] - 49) * 12 + (line[10] - 49) * 4 + (line[11] - 49) for line in lines]
    actual = [0.0] * 24
    for c in cells:
        actual[c] += 1
    n = len(cells)
    targets = [[v * n for v in t] for t in SHARES]
    weights = check_rim.rim(COUNTS, actual, [float(n)] * 3, targets, 0.0)[0]
    w = [weights[c] for c in cells]
    table = [0.0] * 24
    for c, x in zip(cells, w):
        table[c] += x
    return time.perf_counter() - start, sum(w)


def as_program(data, rounds):
    """Seconds of the numpy program and of python started bare, each started, run and ended."""
    program, bare = [], []
    for _ in range(rounds):
        t0 = time.perf_counter()
        out = subprocess.run([sys.executable, os.path.abspath(__file__), "--once", data], check=True,
                             capture_output=True, text=True).stdout
        t1 = time.perf_counter()
        subprocess.run([sys.executable, "-c", "pass"], check=True)
        program.append(t1 - t0 - float(out))
        bare.append(time.perf_counter() - t1)
    return program, bare


def report(what, times, who="numpy"):
    times = sorted(t * 1000 for t in times)
    print("%s %-40s min %9.1f ms  median %9.1f ms" % (who, what, times[0], times[len(times) // 2]))


def width_of(data):
    with open(data, "rb") as f:
        return len(f.readline())


def main():
    if sys.argv[1] == "--once":
        whole(sys.argv[2], width_of(sys.argv[2]))
        print(CHECK_RIM_IMPORT)
        return
    cases, data, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    width = width_of(data)
    mem, full, raking, steps, plain = [], [], [], [], []
    for _ in range(rounds):
        seconds, step, w, iterations, ess = in_memory(cases)
        mem.append(seconds)
        steps.append(step)
        seconds, rake_seconds, w2, table = whole(data, width)
        full.append(seconds)
        raking.append(rake_seconds)
        seconds, plain_sum = python_whole(data)
        plain.append(seconds)
    report("in memory (count, rake, weight a case)", mem)
    report("  count the cells", [s[0] for s in steps])
    report("  rake the counted cells", [s[1] for s in steps])
    report("  weight a case", [s[2] for s in steps])
    report("whole (read the file, rake, table)", full)
    report("raking (count the cells, rake, weight a case)", raking)
    report("whole (read the lines, rake, table)", plain, "python")
    program, bare = as_program(data, rounds)
    report("program (started, numpy imported, whole, ended)", program)
    report("started and ended", bare, "python")
    print("numpy weights sum to %.6f (%d iterations, ESS %.4f); whole run's sum %.6f" %
          (w.sum(), iterations, ess, w2.sum()))
    print("python weights sum to %.6f" % plain_sum)


if __name__ == "__main__":
    main()
