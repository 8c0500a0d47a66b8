#!/usr/bin/env python3
"""The CL engine over data files as large as it reads (2 GB less 16 bytes): cl_tables_vs_pspp's
fixed-column and CSV files of 1,000,000 records, copied end to end as many times as fit, run by
clrun.exe with the same jobs, their tables of double cells (F=DBL: the default single-precision
cells count exactly only up to 2^24, 16,777,216); time and peak memory of each run, and every count
cell checked.

   largest_files.py <cl_tables_vs_pspp's folder> <new folder> <clrun.exe> [Wine loader]

The expected counts are numpy's counts of the 1,000,000 records (numpy.counts in the first folder),
times the number of copies. The text tables' printed cells are checked against the CSV2 file's.
The loader is the Wine of the program's kind: /usr/lib/wine/wine for the 32-bit product (the
default), /usr/lib/wine/wine64 for the 64-bit build. Peak memory and time as bench/peak_run.py takes
them. Exit code 1 when a cell differs or a run fails."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_bench_cells as cells  # noqa: E402

LIMIT = 2147483632  # the largest data file the engine reads
PEAK_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peak_run.py")


def copy_out(source, target, header_lines):
    """target: source's header lines once, then its other lines as many times as fit: the copies."""
    with open(source, "rb") as f:
        data = f.read()
    at = 0
    for _ in range(header_lines):
        at = data.index(b"\n", at) + 1
    header, body = data[:at], data[at:]
    copies = (LIMIT - len(header)) // len(body)
    with open(target + ".part", "wb") as f:
        f.write(header)
        for _ in range(copies):
            f.write(body)
    os.replace(target + ".part", target)
    return copies, len(header) + copies * len(body)


def scaled(counts, copies):
    return {key: {cell: n * copies for cell, n in table.items()} for key, table in counts.items()}


def main():
    source, folder, clrun = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    loader = sys.argv[4] if len(sys.argv) > 4 else "/usr/lib/wine/wine"
    os.makedirs(folder, exist_ok=True)
    numpy = cells.numpy_tables(os.path.join(source, "numpy.counts"))
    failures = 0
    for job, data, header_lines in (("bench", "bench.asc", 0), ("benchcsv", "benchcsv.csv", 1)):
        with open(os.path.join(source, job + ".stp"), encoding="utf-8", newline="") as f:
            script = re.sub(r"^TABULATE (#T\d+) =", r"TABULATE \1(F=DBL) =", f.read(), flags=re.M)
        with open(os.path.join(folder, job + ".stp"), "w", encoding="utf-8", newline="") as f:
            f.write(script)
        copies, size = copy_out(os.path.join(source, data), os.path.join(folder, data), header_lines)
        tables = os.path.join(folder, job + " Tables.csv")
        if os.path.exists(tables):
            os.remove(tables)
        subprocess.call([sys.executable, PEAK_RUN, "peak.result", loader, clrun, job + ".stp"], cwd=folder)
        with open(os.path.join(folder, "peak.result")) as f:
            seconds, kb, code = f.read().split()
        print("%s: %s of %d bytes (%d records), %.1f s, peak memory %.2f MB, exit code %s" %
              (job, data, size, copies * 1000000, float(seconds), int(kb) / 1024.0, code))
        if code != "0" or not os.path.exists(tables):
            print("%s: the run failed" % job)
            failures += 1
            continue
        failures += cells.report(job, folder, (("numpy's counts x %d" % copies, scaled(numpy, copies)),))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
