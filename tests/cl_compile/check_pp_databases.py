#!/usr/bin/env python3
"""The preprocessor's database commands as a user sets them up: the drivers that scripts/setup.sh
registers with the system's ODBC (no set-up of the tests' own), clrun.exe over a script whose
*DBOPEN names an SQLite database (.mdb) and a worksheet-like file (.xls, tables named with '$') by
their Windows paths, PPONLY writing the expanded script.

   check_pp_databases.py <build folder>

Cases: the rows of both files; a cell holding quotes, a NULL and a separator; a missing file (123,
nothing made where it was looked for); a file held by another program (the run says what it waits
for, then reads the rows once the file is free); a cell of 10,000 characters (the run stops naming
table, row and column, before anything of that row is used); accented and CJK texts and a cell of
3,000 accented letters, in a run of the locale's code page and in a UNITEXT run."""
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)
    return ok


def win(path):
    return "Z:" + path.replace("/", "\\")


def run(build, folder, body, extra_env=None, rcps=(), on_line=None):
    """Runs the script body through clrun: exit code, listing and the expanded script's title. ON_LINE,
    when given, is called with each listing line as the run writes it."""
    with open(os.path.join(folder, "Job.stp"), "w", newline="") as f:
        f.write("START CONTROL,\r\n*" + body + ",\r\nFINISH CONTROL,\r\nSTART DATA,\r\nRECORD LENGTH 80,\r\n"
                "FINISH DATA,\r\n")
    out = os.path.join(folder, "Job Output.txt")
    if os.path.exists(out):
        os.remove(out)
    env = {k: v for k, v in os.environ.items() if k != "ODBCSYSINI"}
    env.update(extra_env or {})
    p = subprocess.Popen([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "clrun.exe"), "Job.stp",
                          "PPONLY"] + list(rcps), cwd=folder, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    # Wine's own messages, kept apart from the listing and read alongside it.
    errors = []
    drain = threading.Thread(target=lambda: errors.append(p.stderr.read()))
    drain.start()
    # Only a run that hangs meets the limit.
    guard = threading.Timer(300, p.kill)
    guard.start()
    lines = []
    for raw in p.stdout:
        lines.append(raw)
        if on_line:
            on_line(raw.decode("cp1252", "replace"))
    p.wait()
    guard.cancel()
    drain.join()
    listing = b"".join(lines).decode("cp1252", "replace")
    if p.returncode != 0 and not listing:
        listing = "(no listing; the run's standard error:)\n" + b"".join(errors).decode("latin-1", "replace")
    title = None
    if os.path.exists(out):
        with open(out, encoding="utf-8-sig") as f:
            title = f.read().split("\n")[1].rstrip("\r,")[1:]
    return p.returncode, listing, title


def main():
    build = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp(prefix="pp_databases_")
    db = os.path.join(folder, "people.mdb")
    with sqlite3.connect(db) as c:
        c.execute("CREATE TABLE people(Name TEXT, Age INTEGER)")
        c.executemany("INSERT INTO people VALUES(?,?)",
                      [("Ann", 34), ('Bob "B" O\'Neil, Jr.', 56), (None, 7)])
    sheet = os.path.join(folder, "sheet.xls")
    with sqlite3.connect(sheet) as c:
        c.execute('CREATE TABLE "Sheet1$"(City TEXT, N INTEGER)')
        c.executemany('INSERT INTO "Sheet1$" VALUES(?,?)', [("Oslo", 1), ("Rome", 2)])
    before = open(db, "rb").read(), open(sheet, "rb").read()

    rows = ("[*DBOPEN f='%s'][*DBLOOP t=f;people][t.Name]=[t.Age]/[*DBEND t] and "
            "[*DBOPEN g='%s'][*DBLOOP s=g;Sheet1][s.City]=[s.N]/[*DBEND s]" % (win(db), win(sheet)))
    wanted = "Bob \"B\" O'Neil, Jr."
    code, listing, title = run(build, folder, rows)
    check(code == 0 and title == "Ann=34/%s=56/=7/ and Oslo=1/Rome=2/" % wanted,
          "the rows: %r (exit %d)\n%s" % (title, code, listing[-1500:]))
    check((open(db, "rb").read(), open(sheet, "rb").read()) == before, "the files are read only")
    print("rows:", title)

    # A missing file: 123 names it, nothing is made there.
    gone = os.path.join(folder, "gone.mdb")
    code, listing, title = run(build, folder, "[*DBOPEN f='%s'][*DBLOOP t=f;people][t.Name][*DBEND t]" % win(gone))
    check(code != 0 and "Unable to open the following file." in listing and win(gone) in listing,
          "a missing file: exit %d\n%s" % (code, listing[-1500:]))
    check(not os.path.exists(gone), "a missing file is not made")
    print("missing file:", [l for l in listing.splitlines() if "gone.mdb" in l][:1])

    # A file another program holds: the run says what it waits for, and reads the rows once it is free.
    # The file is let go when the run has said so (or has ended), however long the run took to get there.
    held, free = threading.Event(), threading.Event()

    def hold():
        c = sqlite3.connect(db, isolation_level=None)
        c.execute("BEGIN EXCLUSIVE")
        held.set()
        free.wait()
        c.execute("COMMIT")
        c.close()

    def said(line):
        if "Waiting for" in line:
            free.set()

    t = threading.Thread(target=hold)
    t.start()
    held.wait()
    try:
        code, listing, title = run(build, folder, "[*DBOPEN f='%s'][*DBLOOP t=f;people][t.Name]/[*DBEND t]" %
                                   win(db), on_line=said)
    finally:
        free.set()
        t.join()
    waits = [l for l in listing.splitlines() if "Waiting for" in l]
    check(waits and win(db) in waits[0] and "another program holds it" in waits[0],
          "a held file: no line says what the run waits for\n%s" % listing[-1500:])
    check(code == 0 and title == "Ann/%s//" % wanted, "a held file, once free: %r (exit %d)" % (title, code))
    print("held file:", waits[:1])

    # A cell longer than the preprocessor's texts: the run stops naming table, row and column.
    with sqlite3.connect(db) as c:
        c.execute("INSERT INTO people VALUES(?,?)", ("x" * 10000, 9))
    code, listing, title = run(build, folder, "[*DBOPEN f='%s'][*DBLOOP t=f;people][t.Age]/[*DBEND t]" % win(db))
    check(code != 0 and "table people, row 4, column Name" in listing and "9/" not in (title or ""),
          "a 10,000-character cell: exit %d, expanded %r\n%s" % (code, title, listing[-1500:]))
    print("long cell:", [l for l in listing.splitlines() if "row 4" in l][:1])

    # Accented and CJK texts as the driver has them, in a run of the locale's code page (whose texts
    # hold no CJK) and in a UNITEXT run; 3,000 accented letters are 3,000 characters, which a UNITEXT
    # run holds in more bytes than the preprocessor's texts and so refuses, naming the cell.
    words = os.path.join(folder, "words.mdb")
    accented = ["Zo\xeb M\xfcller \xe9", "\xc6r\xf8sk\xf8bing \xc5ngstr\xf6m", "\xe9" * 3000]
    cjk = ["\u6771\u4eac \u5317\u4eac", "\xe9" * 1500]
    with sqlite3.connect(words) as c:
        c.execute("CREATE TABLE words(Word TEXT)")
        c.executemany("INSERT INTO words VALUES(?)", [(w,) for w in accented + cjk])
    loop = "[*DBOPEN f='%s'][*DBLOOP t=(%%d)f;words][t.Word]|[*LAST t][*DBEND t]" % win(words)
    out = os.path.join(folder, "Job Output.txt")
    for rcps, rows in (((), accented), (("UNITEXT",), accented[:2] + cjk)):
        got = []
        for n, want in enumerate(rows):
            row = n + 1 if rcps == () or n < 2 else n + 2
            code, listing, _ = run(build, folder, loop % row, rcps=rcps)
            with open(out, encoding="utf-8-sig") as f:
                lines = f.read().split("\n")
            text = "".join(lines[lines.index("START CONTROL,") + 1:lines.index("FINISH CONTROL,")])[1:-1]
            got.append(text)
            check(code == 0 and text == want + "|", "%s row %d: %r (exit %d)" % (rcps, row, text[:60], code))
        print("%s: %s" % (" ".join(rcps) or "locale", ", ".join("%r" % g[:20] for g in got)))
    code, listing, _ = run(build, folder, loop % 3, rcps=("UNITEXT",))
    check(code != 0 and "table words, row 3, column Word" in listing,
          "3,000 accented letters in a UNITEXT run: exit %d\n%s" % (code, listing[-1500:]))
    print("UNITEXT, 3,000 accented letters:", [l for l in listing.splitlines() if "row 3" in l][:1])

    # Without odbc32 (Wine told not to load it): a run that uses no database runs as before, and one
    # that opens a database fails as when the driver manager refuses its first call.
    gone_dll = {"WINEDLLOVERRIDES": "odbc32=d"}
    code, listing, title = run(build, folder, "[*SET a=2][a]", gone_dll)
    check(code == 0 and title == "2", "no database, no odbc32: %r (exit %d)\n%s" % (title, code, listing[-1500:]))
    code, listing, title = run(build, folder, "[*DBOPEN f='%s'][*DBLOOP t=f;people][t.Age]/[*DBEND t]" % win(db),
                               gone_dll)
    check(code != 0 and "Error number 0111" in listing and "SQLAllocHandle(ENV)" in listing,
          "a database without odbc32: exit %d\n%s" % (code, listing[-1500:]))
    print("without odbc32:", [l for l in listing.splitlines() if "SQLAllocHandle" in l][:1])

    if failures:
        print("%d failures; files kept in %s" % (len(failures), folder))
        return 1
    for name in os.listdir(folder):
        p = os.path.join(folder, name)
        if os.path.isfile(p):
            os.remove(p)
    return 0


if __name__ == "__main__":
    sys.exit(main())
