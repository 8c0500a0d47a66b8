#!/usr/bin/env python3
"""The list output file of LIST CSV(H,Q), written by clrun.exe, read back by python's csv module field
for field: the header of texts, the header of names, then one record per data record.

   check_list_csv.py <build folder>"""
import csv
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

SCRIPT = ("START CONTROL,\r\n*CSV lists,\r\nC(A)=data.asc,\r\nFINISH CONTROL,\r\nSTART DATA,\r\n"
          "RECORD LENGTH 80,\r\nSERIAL NUMBER IN COLUMNS 1-5,\r\nDEFINE S $Q = $6/1-3,\r\n"
          "V $Q='Yes;No, \"maybe\";',\r\nDEFINE I $N = $7-9,\r\nDEFINE C $T = $10-19,\r\n"
          "LIST CSV(H,Q) $Q.&$Q.$N.$T.$6-7,\r\nFINISH DATA,\r\n")
DATA = "000011012a,\"b\"\r\n000022   \r\n00003 007x\r\n"

EXPECTED = [
    ["$Q", "Yes", 'No, "maybe"', "", "$N", "$T", "6-7"],
    ["$Q", "$Q", "$N", "$T", "6-7"],
    ["1", "Yes", "12", 'a,"b"', "10"],
    ["2", 'No, "maybe"', "0", "", "2 "],
    ["", "", "7", "x", " 0"],
]


def main():
    build = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "s.stp"), "w", newline="") as f:
            f.write(SCRIPT)
        with open(os.path.join(work, "data.asc"), "w", newline="") as f:
            f.write(DATA)
        done = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"), "s.stp"],
                       cwd=work, capture_output=True, timeout=120)
        name = os.path.join(work, "s Report.csv")
        if not os.path.exists(name):
            print("no list output file; files:", os.listdir(work))
            print(done.stdout.decode("utf-8", "replace"))
            return 1
        with open(name, encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(f))
    if rows != EXPECTED:
        print("read back:", rows)
        print("expected: ", EXPECTED)
        return 1
    print("LIST CSV(H,Q): %d records read back field for field" % len(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
