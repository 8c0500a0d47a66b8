#!/usr/bin/env python3
"""Runs a command and writes its wall time and the peak resident memory of its largest process.

   peak_run.py <result file> <command> [arguments]

The result file gets "seconds kilobytes exit-code": the time from the start to the end of the
command, and the largest VmHWM of the processes it waited for (getrusage's ru_maxrss of children;
under Wine the program's own process, the server being already up)."""
import resource
import subprocess
import sys
import time


def main():
    start = time.perf_counter()
    code = subprocess.call(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    with open(sys.argv[1] + ".part", "w") as f:
        f.write("%.4f %d %d\n" % (seconds, peak, code))
    import os
    os.replace(sys.argv[1] + ".part", sys.argv[1])


if __name__ == "__main__":
    main()
