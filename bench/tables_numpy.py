#!/usr/bin/env python3
"""The 20 tables of cl_tables_vs_pspp from its fixed-column file with numpy: the file read, the
columns decoded and each table's crosstabs counted with bincount.

   tables_numpy.py <bench.asc> [counts out]

Each record is 32 bytes: V1 .. V20 one digit each in columns 11-30. Table t is V((t-1)%20+1) by its
banner variables; the counts (row code x column code, codes 1-9) go to the counts file as lines
"t b row column count" for check_bench_cells.py."""
import sys

import numpy as np

VARS = 20


def banner(t):
    return [(t + k - 1) % VARS + 1 for k in range(1, (4 if t % 2 else 3))]


def main():
    data = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(-1, 32)
    codes = data[:, 10:30] - ord("0")
    counts = {}
    for t in range(1, VARS + 1):
        row = codes[:, t - 1].astype(np.intp) * 10
        for b in banner(t):
            counts[(t, b)] = np.bincount(row + codes[:, b - 1], minlength=100)
    if len(sys.argv) > 2:
        with open(sys.argv[2], "w") as f:
            for (t, b), c in sorted(counts.items()):
                for cell in np.nonzero(c)[0]:
                    f.write("%d %d %d %d %d\n" % (t, b, cell // 10, cell % 10, c[cell]))


if __name__ == "__main__":
    main()
