#!/usr/bin/env python3
"""Runs a test program under Wine (scripts/wine-run), its output passed through as it comes.

usage: run_test_program.py PROGRAM [ARGS...]

Every test program writes its first line as soon as it starts. One that ends with a failing status
without a byte written never ran: Wine did not start it (seen once in a whole run, status unknown).
That is said, with the status and the time taken, and the program is started once more; any other
ending is the program's own and is passed on as it is.
"""
import os
import subprocess
import sys
import time

WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wine-run")


def run_once(args):
    """Runs the program once; gives (status, whether it wrote anything, seconds taken)."""
    started = time.monotonic()
    proc = subprocess.Popen([WINE_RUN] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    wrote = False
    out = sys.stdout.buffer
    while True:
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        wrote = True
        out.write(chunk)
        out.flush()
    status = proc.wait()
    return status, wrote, time.monotonic() - started


def main():
    args = sys.argv[1:]
    if not args:
        sys.stderr.write(__doc__)
        return 2
    status, wrote, seconds = run_once(args)
    if status != 0 and not wrote:
        print("run_test_program: %s ended with status %d after %.2f s without writing anything: "
              "started again" % (os.path.basename(args[0]), status, seconds), flush=True)
        status, wrote, seconds = run_once(args)
        if status != 0 and not wrote:
            print("run_test_program: again status %d after %.2f s without writing anything"
                  % (status, seconds), flush=True)
    if status < 0:
        # Ended by a signal: end the same way, so that the caller reads it as such.
        os.kill(os.getpid(), -status)
    return status


if __name__ == "__main__":
    sys.exit(main())
