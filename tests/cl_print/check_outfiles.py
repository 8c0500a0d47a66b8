#!/usr/bin/env python3
"""The CSV and XtabML tables files read back by python's csv module, xmllint and ElementTree."""
import csv
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    build = os.path.abspath(sys.argv[1])
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        for mode in ["", "R"]:
            args = [os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "outfiles_child.exe"),
                    "Z:" + os.path.abspath(tmp).replace("/", "\\")]
            if mode:
                args.append(mode)
            subprocess.run(args, check=True, timeout=240)
            with open(os.path.join(tmp, "run Tables.csv"), encoding="utf-8-sig", newline="") as f:
                records = list(csv.reader(f))
            if records[0] != ["BE", "ZARPO Tables 2.2"] or records[-1] != ["EN"]:
                faults.append("first or last record: %r %r" % (records[0], records[-1]))
            csv_counts = [[float(v) for v in r[2:]] for r in records if r[0] in ("RT", "RW")]
            lint = subprocess.run(["xmllint", "--noout", os.path.join(tmp, "run Tables.xml")], capture_output=True,
                                  text=True)
            if lint.returncode != 0:
                faults.append("xmllint: " + lint.stderr)
            tree = ET.parse(os.path.join(tmp, "run Tables.xml"))
            ns = {"x": tree.getroot().tag[1:].split("}")[0]} if tree.getroot().tag.startswith("{") else {}
            pre = "x:" if ns else ""
            xml_counts = []
            for table in tree.getroot().findall(pre + "table", ns):
                for row in table.findall(pre + "data/" + pre + "r", ns):
                    cells = row.findall(pre + "c", ns)
                    values = [v.text for v in cells[0].findall(pre + "v", ns)]
                    if table.find(pre + "edge", ns) is not None and values and all(values):
                        xml_counts.append([float(v) for v in values])
            # The statistics row of the last table is in the XML data but not among the count records.
            if xml_counts[:len(csv_counts)] != csv_counts:
                faults.append("counts differ:\n%r\n%r" % (csv_counts, xml_counts))
            labels = [e.findtext(pre + "t", None, ns) for e in tree.getroot().iter("{%s}element" % ns["x"] if ns else
                                                                                    "element")]
            if "Tom & \"Jerry\" <b> 'x'" not in labels:
                faults.append("label did not round-trip: %r" % labels)
            print("mode %r: %d count records, read back equal from the CSV and the XML" % (mode, len(csv_counts)))
    for f in faults:
        print("FAULT", f)
    sys.exit(1 if faults else 0)


main()
