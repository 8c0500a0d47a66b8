#!/usr/bin/env python3
"""Telephone stations (vovev.exe on a copy of the telephone demo with a larger sample) keyed at once with
real X key events for a set time, then closed from their start boxes; the files they wrote are read back
apart from the program.

usage: stations_keys_soak.py BUILD_DIR SECONDS [STATIONS]

Each station takes sample records in turn: most calls are interviews (each question answered and Return,
now and then Return pressed twice at once, as a quick operator does), some end as dead numbers. The
cell "Yes" is small, so interviews are turned away as out of quota, at the question or at the save
(message 439, answered No). At the end every station must have ended with exit code 0; every record of the
data file is whole (its serial, region and end code) and holds more than its serial; no serial is on it
twice; each interview's sample record is marked used; the quota file's counts equal a count of the
records and no claim is left.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "keying"))
import run_keying  # noqa: E402
import xinput  # noqa: E402

MAIN_TITLE = "ZARPO Data - telephone demonstration survey"
LINE = 102  # sample records: 100 columns and CR LF
QUOTA_HEAD = ("Quota V2,Entry,Response,Description,Wanted,Saved,Rejected,Finished,Finished %,Progress,"
              "Progress %\r\n")


def make_project(work, records, yes_wanted):
    demo = os.path.join(ROOT, "examples", "telephone")
    for name in ("Tel.zdf", "Tel.zif", "Tel.zsn", "Tel.asc"):
        shutil.copy(os.path.join(demo, name), work)
    lines, index, status, fixed = [], [], [], []
    for i in range(records):
        serial, region, phone = 1001 + i, 1 + i % 3, "0207%07d" % i
        line = "%05d    %d%-16s" % (serial, region, phone)
        lines.append(line.ljust(100) + "\r\n")
        index.append(struct.pack("<ii", i * LINE, i * LINE + LINE - 1))
        status.append(b"\0\0\0\0")
        fixed.append(struct.pack("<q4h3q", serial, region, 0, 0, 0, int("1" + phone), 0, 0))
    with open(os.path.join(work, "Sample.asc"), "wb") as f:
        f.write("".join(lines).encode("ascii"))
    # The demo's index header (version 3, one sample point REGION, one number) with the count set.
    head = bytearray(open(os.path.join(demo, "Sample.zsp"), "rb").read()[:160])
    struct.pack_into("<i", head, 8, records)
    with open(os.path.join(work, "Sample.zsp"), "wb") as f:
        f.write(bytes(head) + b"".join(index) + b"".join(status) + b"".join(fixed))
    quota = QUOTA_HEAD
    for code, name in ((1, "North"), (2, "South"), (3, "East")):
        quota += 'TARGET,"REGION",%d,"%s",100000,0,0,0,0,0,0\r\n' % (code, name)
    quota += 'TARGET,"Q1",1,"Yes",%d,0,0,0,0,0,0\r\n' % yes_wanted
    quota += 'TARGET,"Q1",2,"No",100000,0,0,0,0,0,0\r\n'
    with open(os.path.join(work, "Tel Quota.csv"), "wb") as f:
        f.write(quota.encode("ascii"))


class Station:
    def __init__(self, number, proc):
        self.number = number
        self.proc = proc
        self.calls = 0
        self.interviews = 0
        self.doubled = False
        self.closing = False
        self.boxes = {}  # title: times seen
        self.answered = set()  # message boxes already given their first answer
        self.idle_since = time.time()


def station_windows(x, pid):
    return [(w, name) for w, name in x.top_windows() if x.pid(w) == pid]


def act(x, st):
    """One step of the station's operator; False when nothing was there to act on."""
    windows = station_windows(x, st.proc.pid)

    def find(prefix):
        for w, name in windows:
            if name.startswith(prefix):
                return w
        return None

    def press(window, *keys):
        x.focus(window)
        time.sleep(0.02)
        for k in keys:
            x.key(k)
        run_keying.settle([st.proc.pid], most=3.0)

    # A message box ("M" and its number) first: it is the one the operator sees.
    for w, name in windows:
        if len(name) == 6 and name[0] == "M" and name[1:].isdigit():
            st.boxes[name] = st.boxes.get(name, 0) + 1
            if name == "M00439" and w not in st.answered:
                st.answered.add(w)
                press(w, "n")  # the interview now out of quota is not completed
            else:
                press(w, "Return")
            return True
    w = find("ZARPO - end of interview")
    if w:
        press(w, "alt+s")
        return True
    w = find("ZARPO - retrieved serial information")
    if w:
        st.calls += 1
        if st.calls % 5 == 0:
            press(w, "alt+f")
        else:
            st.interviews += 1
            st.doubled = False
            press(w, "alt+i")
        return True
    w = find("ZARPO - failed contact")
    if w:
        # The fifth reason, a wrong number: dead.
        press(w, "Home", "Down", "Down", "Down", "Down")
        press(w, "alt+d")
        return True
    w = find("ZARPO - start of interview")
    if w:
        press(w, "alt+c" if st.closing else "alt+s")
        return True
    w = find("ZARPO 32 full screen bitmap")
    if w:
        press(w, "space")
        return True
    # The start-up's progress box and picture go by themselves; a box not named above is only counted.
    for w, name in windows:
        if name.startswith("ZARPO - ") and name != "ZARPO - please wait":
            st.boxes[name] = st.boxes.get(name, 0) + 1
            return False
    w = find(MAIN_TITLE)
    if w and not find("ZARPO - please wait"):
        # Yes on odd serials' calls, No on even: the small Yes cell fills.
        answer = "1" if (st.interviews + st.number) % 2 else "2"
        x.focus(w)
        time.sleep(0.02)
        x.type(answer)
        x.key("Return")
        if st.interviews % 3 == 0 and not st.doubled:
            # Pressed twice at once (once an interview: the second may land on the end-of-interview
            # box, whose Return takes the operator back to the questionnaire).
            x.key("Return")
            st.doubled = True
        run_keying.settle([st.proc.pid], most=3.0)
        return True
    return False


def check_files(work, records):
    """The data, sample and quota files read apart from the program: a list of faults, and figures."""
    faults, figures = [], {}
    data = open(os.path.join(work, "Tel.asc"), "rb").read()
    if data and not data.endswith(b"\r\n"):
        faults.append("the data file ends in a torn record: %r" % data[-120:])
    serials, blank = {}, 0
    outcomes = {}
    for number, line in enumerate(data.split(b"\r\n")[:-1], 1):
        if not line.strip():
            blank += 1
            continue
        text = line.decode("latin-1")
        serial, region, end = text[0:5], text[9:10], text[52:53] if len(text) > 52 else ""
        if len(text) > 100 or not serial.isdigit() or region not in "123" or region == "" or end not in "12345" \
                or end == "":
            faults.append("line %d is not a whole record: %r" % (number, text))
            continue
        if not text[5:].strip():
            faults.append("line %d holds only its serial: %r" % (number, text))
        q1 = text[26:27]
        serials[int(serial)] = serials.get(int(serial), 0) + 1
        outcomes[int(serial)] = (int(region), q1, int(end))
    twice = [s for s, n in serials.items() if n > 1]
    if twice:
        faults.append("serials on the data file more than once: %s" % twice[:20])
    # The sample: each interviewed serial marked used (state 1), each dead call dead (2).
    zsp = open(os.path.join(work, "Sample.zsp"), "rb").read()
    head = struct.unpack_from("<i", zsp, 0)[0]
    states = [zsp[head + records * 8 + 4 * n] for n in range(records)]
    used = {1001 + n for n, s in enumerate(states) if s == 1}
    dead = sum(1 for s in states if s == 2)
    if used != set(serials):
        faults.append("sample records used but not on the data file: %s; on the data file but not used: %s" %
                      (sorted(used - set(serials))[:20], sorted(set(serials) - used)[:20]))
    # Quota counts against the records.
    quota = open(os.path.join(work, "Tel Quota.csv"), "rb").read().decode("latin-1").split("\r\n")[1:]
    rejected_sum = 0
    for row in quota:
        if not row:
            continue
        f = row.split(",")
        entry, code = f[1].strip('"'), int(f[2])
        wanted, saved, rejected, finished, progress = int(f[4]), int(f[5]), int(f[6]), int(f[7]), int(f[9])
        rejected_sum += rejected
        complete = sum(1 for region, q1, end in outcomes.values() if end == 1 and
                       (region == code if entry == "REGION" else q1 == str(code)))
        figures["%s/%d" % (entry, code)] = "wanted %d saved %d (complete records %d) rejected %d" % (
            wanted, saved, complete, rejected)
        if saved != complete or finished != 0 or progress != 0 or saved > wanted:
            faults.append("quota %s/%d: saved %d, complete records %d, finished %d, progress %d, wanted %d" %
                          (entry, code, saved, complete, finished, progress, wanted))
    turned_away = sum(1 for region, q1, end in outcomes.values() if end in (2, 3))
    if rejected_sum != turned_away:
        faults.append("quota rejections %d, records out of quota or not eligible %d" % (rejected_sum, turned_away))
    figures["records"] = len(serials)
    figures["complete"] = sum(1 for o in outcomes.values() if o[2] == 1)
    figures["out of quota"] = sum(1 for o in outcomes.values() if o[2] == 2)
    figures["blank lines"] = blank
    figures["dead numbers"] = dead
    return faults, figures


def soak(build, seconds, count, x, work):
    records = max(200, int(seconds * 2.5))
    make_project(work, records, max(5, int(seconds / 20)))
    log = open(os.path.join(work, "stations.stderr"), "ab")
    stations = []
    for number in range(1, count + 1):
        proc = subprocess.Popen([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "vovev.exe"),
                                 "Tel.zif"], cwd=work, stdout=subprocess.DEVNULL, stderr=log)
        stations.append(Station(number, proc))
    log.close()
    start = time.time()
    faults = []
    while True:
        now = time.time()
        if now - start > seconds:
            for st in stations:
                st.closing = True
        running = [st for st in stations if st.proc.poll() is None]
        if not running or now - start > seconds + 120:
            break
        for st in running:
            if act(x, st):
                st.idle_since = time.time()
            elif time.time() - st.idle_since > 60:
                faults.append("station %d showed nothing to act on for 60 s" % st.number)
                st.proc.kill()
        time.sleep(0.01)
    for st in stations:
        try:
            st.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            st.proc.kill()
            st.proc.wait()
            faults.append("station %d did not end after Close" % st.number)
    elapsed = time.time() - start
    codes = [st.proc.returncode for st in stations]
    for st, code in zip(stations, codes):
        if code != 0:
            faults.append("station %d ended with exit code %s" % (st.number, code))
    file_faults, figures = check_files(work, records)
    faults += file_faults
    print("%d stations keyed for %.0f s: calls %d (interviews %d); exit codes %s" % (
        count, elapsed, sum(st.calls for st in stations), sum(st.interviews for st in stations), codes))
    for st in stations:
        print("station %d: calls %d, boxes %s" % (st.number, st.calls, st.boxes))
    for k, v in figures.items():
        print("%s: %s" % (k, v))
    return faults


def main():
    build, seconds = sys.argv[1], float(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    base = os.environ.get("WINEPREFIX")
    saved = dict(os.environ)
    xvfb = None
    work = tempfile.mkdtemp(prefix="stations_keys_soak_")
    faults = []
    try:
        if base:
            os.environ["WINEPREFIX"] = run_keying.own_prefix(base.rstrip("/"), "stations_keys_soak")
        xvfb, os.environ["DISPLAY"] = run_keying.own_display()
        x = xinput.Display(os.environ["DISPLAY"])
        try:
            faults = soak(build, seconds, count, x, work)
        finally:
            x.close()
    finally:
        if base:
            subprocess.run(["wineserver", "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if xvfb is not None:
            xvfb.kill()
            xvfb.wait()
        os.environ.clear()
        os.environ.update(saved)
    for f in faults:
        print("FAILED " + f)
    if not faults:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("files kept in " + work)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
