#!/usr/bin/env python3
"""Imports sources as users keep them through the menus program's import box, in one run of the program.

usage: import_box.py BUILD_DIR   (the ctest test keying.import_box)

Each case is an empty project of its own (caseN/proj.zdf) with its source files beside it. The program
is started on the project (it holds one project a copy), the case's import is chosen from File > Import,
and the source's name is typed into the import box. A source that is read gives the master file (and for Ci3
the data file) of the import tests' fixtures; a source that no import can read is refused with a box
naming the file, the line and the reason, and the empty project stays as it was.
"""
import os
import re
import shutil
import sys
import tempfile

import run_keying

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "questionnaire_import", "fixtures")

EMPTY = b"C Q [proj] Empty project\r\nC L 80\r\nZ\r\n"
ASKED = "\u00bfCu\u00e1ntos a\u00f1os tiene?\n".encode("utf-8")


def fixture(name):
    return open(os.path.join(FIXTURES, name), "rb").read()


def without_last_line_end(data):
    return data.rstrip(b"\r\n")


def line_before(data, n, line):
    """The data with `line` put in before its line n (from 0)."""
    at = 0
    for _ in range(n):
        at = data.index(b"\n", at) + 1
    return data[:at] + line + data[at:]


def indented_labels(alp):
    """Every label line of a Ci3 listing ("1 Male" and so on) indented by two blanks."""
    return re.sub(rb'(?m)^(?="\d)', b"  ", alp)


UNCLOSED = fixture("survey.xml")[:fixture("survey.xml").index(b"</survey>")]

SSS, CI3, QUANTUM = ("alt+f i s", "select SSS file"), ("alt+f i 3", "select Ci3 file"), \
    ("alt+f i a", "select Quantum spec file")

# (case, import, source typed into the box, files of the case, master fixture or the refusal's texts)
CASES = [
    ("Triple-S plain without its last line end", SSS, "survey.sss",
     {"survey.sss": without_last_line_end(fixture("survey.sss"))}, "survey_sss.zdf"),
    ("Triple-S plain with a line of a non-ASCII first letter", SSS, "survey.sss",
     {"survey.sss": line_before(fixture("survey.sss"), 2, ASKED)}, "survey_sss.zdf"),
    ("Triple-S plain with a line of 10,000 characters outside any variable", SSS, "survey.sss",
     {"survey.sss": line_before(fixture("survey.sss"), 2, b"x" * 10000 + b"\r\n")}, "survey_sss.zdf"),
    ("Triple-S XML without its last line end", SSS, "survey.xml",
     {"survey.xml": without_last_line_end(fixture("survey.xml"))}, "survey_xml.zdf"),
    ("Ci3 set without the last line ends", CI3, "set.alp",
     {n: without_last_line_end(fixture(n)) for n in ("set.tab", "set.alp", "set.asc")}, "set_ci3.zdf"),
    ("Ci3 listing with a line that is no question and indented labels", CI3, "set.alp",
     {"set.tab": fixture("set.tab"), "set.alp": indented_labels(ASKED + fixture("set.alp")),
      "set.asc": fixture("set.asc")}, "set_ci3.zdf"),
    ("Quantum spec and include without their last line ends, a non-ASCII first letter first", QUANTUM,
     "spec.q", {"spec.q": ASKED + without_last_line_end(fixture("spec.q")),
                "sub.q": without_last_line_end(fixture("sub.q"))}, "spec_q.zdf"),
    ("Triple-S file of binary bytes", SSS, "s.sss", {"s.sss": b"SSS\r\n\x00\x01\x02\xff\r\n"},
     ("s.sss\\nLine 2: It holds zero bytes",)),
    ("Ci3 listing of binary bytes", CI3, "set.alp",
     {"set.tab": fixture("set.tab"), "set.alp": b"\x1b\x02\x7f\x01\r\n", "set.asc": fixture("set.asc")},
     ("set.alp\\nLine 1: It holds control bytes of binary data: it is not a text file (or it is damaged).",)),
    ("Triple-S XML document never closed", SSS, "s.xml", {"s.xml": UNCLOSED},
     # The last line that holds text, where the document stops, counted from the data.
     ("s.xml\\nLine %d: Its variables are not all closed, or the file ends before its closing </sss> tag: it "
      "has been cut short or damaged." % (UNCLOSED.rstrip().count(b"\n") + 1),)),
]


def main():
    build = os.path.abspath(sys.argv[1])
    top = tempfile.mkdtemp(prefix="import_box_")
    failures = ["not run"]
    try:
        project = os.path.join(top, "project")
        steps = []
        for number, (name, (menu, box), source, files, result) in enumerate(CASES, 1):
            case = "case%d" % number
            os.makedirs(os.path.join(project, case))
            open(os.path.join(project, case, "proj.zdf"), "wb").write(EMPTY)
            for file_name, data in files.items():
                open(os.path.join(project, case, file_name), "wb").write(data)
            steps.append("# %s" % name)
            # The program holds one project a copy (opening another starts a new copy): a copy a case.
            # With no window manager the focus does not come back from the splash: it is given to the window.
            steps += ["program zarcati.exe project %s\\proj.zdf" % case, "window proj.zdf", "gone ZARPO CATI 32",
                      "focus proj.zdf"]
            steps += ["key " + menu, "window " + box, "type " + source, "key Return", "gone " + box]
            if isinstance(result, str):
                master = fixture(result).replace(b"<data>", b"<scratch>\\" + case.encode() + b"\\proj.asc")
                open(os.path.join(top, case + ".zdf"), "wb").write(master)
                if result in ("survey_sss.zdf", "survey_xml.zdf"):
                    # The survey's logical and date variables are left out, and the closing box names them.
                    steps += ["window ^ZARPO$", "said These variables were not imported:\\nCONSENT (logical): false "
                              "(0) cannot be held (response n is code n)\\nVISIT (date): its type is not read",
                              "key Return", "gone ^ZARPO$"]
                # The project is loaded again from the new master file, whose version line is the import's.
                steps += ["window M00153", "said vIMP\\nThis project was created with the above version",
                          "key Return", "gone M00153", "expect %s/proj.zdf %s.zdf" % (case, case)]
                if result == "set_ci3.zdf":
                    steps.append("expect %s/proj.asc set_ci3.asc" % case)
            else:
                steps += ["window M00969"]
                steps += ["said <scratch>\\%s\\%s" % (case, t) if t.startswith(source) else "said " + t
                          for t in result]
                steps += ["key Return", "gone M00969", "expect %s/proj.zdf empty.zdf" % case,
                          "absent %s/proj.zdf.new" % case, "absent %s/proj.asc" % case]
            steps += ["focus proj.zdf", "key alt+f x", "exit"]
        open(os.path.join(top, "empty.zdf"), "wb").write(EMPTY)
        open(os.path.join(top, "set_ci3.asc"), "wb").write(fixture("set_ci3.asc"))
        scenario = os.path.join(top, "import_box.keys")
        open(scenario, "w", encoding="utf-8").write("\n".join(steps) + "\n")
        failures = run_keying.run_alone(build, scenario)
    finally:
        if not failures:
            shutil.rmtree(top, ignore_errors=True)
        else:
            print("scenario and files kept in " + top)
    for f in failures:
        print("FAILED " + f)
    if not failures:
        print("import_box: %d imports through the import box as expected" % len(CASES))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
