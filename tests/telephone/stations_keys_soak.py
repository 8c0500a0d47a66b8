#!/usr/bin/env python3
"""Telephone stations (fonra.exe, started one after another on a copy of the telephone demo with a larger
sample) keyed at once with real X key events for a set time, then closed from their start boxes; the files
they wrote are read back apart from the program.

usage: stations_keys_soak.py BUILD_DIR SECONDS [STATIONS]

There is no window manager: the driver offers a station's window the focus as one would (WM_TAKE_FOCUS),
so that the station makes it its foreground window and the X key events that follow reach it.
Each station takes sample records in turn: most calls are interviews (each question answered and Return,
now and then Return pressed twice at once, as a quick operator does), some end as dead numbers. The
cell "Yes" is small, so interviews are turned away as out of quota, at the question or at the save
(message 439, answered No). At the end every station must have ended with exit code 0; every record of the
data file is whole, read by the master file's layout (its serial, each item's columns holding a value of
its type or blank, nothing outside them, its region and end code) and holds more than its serial; no
serial is on it twice; each interview's sample record is marked used; the quota file's counts equal a
count of the records, no cell past its target and no claim left.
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
    # Interviews at their end count in full against the small cell (Finished % 100), so that
    # stations finishing at once do not overfill it.
    quota += 'TARGET,"Q1",1,"Yes",%d,0,0,0,100,0,0\r\n' % yes_wanted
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
        self.idle_since = time.time()
        self.unfocused = 0  # windows that did not take the focus when offered


def station_windows(x, pid):
    return [(w, name) for w, name in x.top_windows() if x.pid(w) == pid]


TRACE = os.environ.get("ZARPO_SOAK_TRACE")


def focus(x, st, window):
    """Gives WINDOW the focus as a window manager would; X key events then go to its program, whose
    foreground window it has become. False (counted) when the program did not take it."""
    x.take_focus(window)
    end = time.time() + 3
    while not x.focus_in([window]):
        if time.time() > end:
            st.unfocused += 1
            if TRACE:
                print("%.1f station %d: %#x did not take the focus" % (time.time(), st.number, window))
            return False
        time.sleep(0.02)
    return True


def press_keys(x, st, window, *keys):
    if TRACE:
        print("%.1f station %d: %#x %s" % (time.time(), st.number, window, " ".join(keys)), flush=True)
    if not focus(x, st, window):
        return
    for k in keys:
        x.key(k)
    run_keying.settle([st.proc.pid], most=3.0)


def start_station(build, work, number, x, log):
    """Starts a station and waits for its start box; a second copy is asked whether it should run, and the
    full-screen start picture (where run.sh put it beside the programs) is pressed past."""
    proc = subprocess.Popen([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "fonra.exe"),
                             "Tel.zif"], cwd=work, stdout=subprocess.DEVNULL, stderr=log)
    st = Station(number, proc)
    end = time.time() + 90
    while time.time() < end and proc.poll() is None:
        for w, name in station_windows(x, proc.pid):
            if name == "ZARPO Fonra already running":
                press_keys(x, st, w, "y")
            elif name == "ZARPO 32 full screen bitmap":
                press_keys(x, st, w, "space")
            elif name.startswith("ZARPO - start of interview"):
                return st
        time.sleep(0.2)
    raise AssertionError("station %d showed no start box" % number)


def act(x, st):
    """One step of the station's operator; False when nothing was there to act on."""
    windows = station_windows(x, st.proc.pid)

    def find(prefix):
        for w, name in windows:
            if name.startswith(prefix):
                return w
        return None

    def press(window, *keys):
        press_keys(x, st, window, *keys)

    # A message box ("M" and its number) first: it is the one the operator sees.
    for w, name in windows:
        if len(name) == 6 and name[0] == "M" and name[1:].isdigit():
            st.boxes[name] = st.boxes.get(name, 0) + 1
            if name == "M00439":
                press(w, "n")  # the interview now out of quota is not completed
            else:
                press(w, "Return")
            return True
    # The failed-contact box opens over the call dialog, which stays shown (and disabled) behind it.
    w = find("ZARPO - failed contact")
    if w:
        # The fifth reason, a wrong number: dead.
        press(w, "Home", "Down", "Down", "Down", "Down")
        press(w, "alt+d")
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
        if not focus(x, st, w):
            return True
        x.type(answer)
        x.key("Return")
        if st.interviews % 3 == 0 and not st.doubled and answer == "2":
            # Pressed twice at once (once an interview: the second may land on the end-of-interview
            # box, whose Return takes the operator back to the questionnaire). Not on a "Yes" interview:
            # there it could land on the out-of-quota question and complete the interview past its target.
            x.key("Return")
            st.doubled = True
        run_keying.settle([st.proc.pid], most=3.0)
        return True
    return False


def layout(zdf):
    """The items of a master file with the columns they take: (name, type letter, first column, width,
    responses). "L aLb" places an item at column a; width 0 is one punch-coded column."""
    items, item = [], None
    for line in open(zdf, encoding="latin-1").read().splitlines():
        if line == "Q B":
            item = {"responses": 0}
        elif item is not None and line.startswith("Q ["):
            item["name"] = line[3:line.index("]")]
        elif item is not None and line.startswith("T "):
            item["type"] = line[2:].strip()
        elif item is not None and line.startswith("L "):
            first, width = line[2:].split("L")
            item["first"], item["width"] = int(first), int(width)
        elif item is not None and line.startswith("R "):
            item["responses"] += 1
        elif line == "Q E" and item is not None:
            items.append((item["name"], item["type"], item["first"], max(1, item["width"]), item["responses"]))
            item = None
    return items


def read_record(text, items, length, serial_width):
    """The values of one record line by the layout's rules (blank: no value), or a fault as a string."""
    if len(text) > length:
        return "longer than the record length %d" % length
    text = text.ljust(length)
    if not text[:serial_width].isdigit():
        return "no serial in columns 1-%d" % serial_width
    taken = set(range(serial_width))
    values = {}
    for name, kind, first, width, responses in items:
        field = text[first - 1:first - 1 + width]
        taken.update(range(first - 1, first - 1 + width))
        if not field.strip():
            values[name] = None
            continue
        if kind == "S":
            # A punch-coded single answer: the column holds the row of its response, rows 1 to 9 here.
            if field not in "123456789"[:responses]:
                return "%s holds %r, not one of its %d responses" % (name, field, responses)
            values[name] = int(field)
        elif kind in ("Y", "H", "I"):
            if not field.isdigit():
                return "%s holds %r, not a number padded with zeros" % (name, field)
            if kind == "Y" and not (1 <= int(field[4:6]) <= 12 and 1 <= int(field[6:8]) <= 31):
                return "%s holds %r, not a date yyyymmdd" % (name, field)
            if kind == "H" and not (int(field[0:2]) < 24 and int(field[2:4]) < 60 and int(field[4:6]) < 60):
                return "%s holds %r, not a time hhmmss" % (name, field)
            values[name] = int(field)
        else:
            values[name] = field.rstrip()
    stray = [c + 1 for c in range(length) if c not in taken and text[c] != " "]
    if stray:
        return "columns %s hold what no item stores" % stray[:10]
    return values


def check_files(work, records):
    """The data, sample and quota files read apart from the program: a list of faults, and figures."""
    faults, figures = [], {}
    items = layout(os.path.join(work, "Tel.zdf"))
    data = open(os.path.join(work, "Tel.asc"), "rb").read()
    # Records are lines ended by CR LF: a last line without its end is a record cut short.
    if data and not data.endswith(b"\r\n"):
        faults.append("the data file ends in a torn record: %r" % data[-120:])
    serials, blank = {}, 0
    outcomes = {}
    for number, line in enumerate(data.split(b"\r\n")[:-1], 1):
        if not line.strip():
            blank += 1  # a record wiped out
            continue
        text = line.decode("latin-1")
        values = read_record(text, items, 100, 5)
        if isinstance(values, str):
            faults.append("line %d is not a whole record (%s): %r" % (number, values, text))
            continue
        # Every stored record has its sample point and its outcome, and more than its serial.
        if values["REGION"] is None or values["ZZZEND"] is None:
            faults.append("line %d lacks its region or its outcome: %r" % (number, text))
            continue
        serial = int(text[:5])
        serials[serial] = serials.get(serial, 0) + 1
        outcomes[serial] = (values["REGION"], str(values["Q1"] or " "), values["ZZZEND"])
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
    figures["records"] = sum(serials.values())
    figures["serials"] = len(serials)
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
    try:
        for number in range(1, count + 1):
            stations.append(start_station(build, work, number, x, log))
    finally:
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
    # With WINEDEBUG=warn+heap the stations' heaps are checked: any heap message is a fault.
    if "heap" in os.environ.get("WINEDEBUG", ""):
        heap = [l for l in open(os.path.join(work, "stations.stderr"), encoding="latin-1") if ":heap:" in l]
        figures["heap warnings"] = len(heap)
        if heap:
            file_faults.append("heap warnings, first: %s" % heap[0].strip())
    faults += file_faults
    print("%d stations keyed for %.0f s: calls %d (interviews %d); exit codes %s" % (
        count, elapsed, sum(st.calls for st in stations), sum(st.interviews for st in stations), codes))
    for st in stations:
        print("station %d: calls %d, interviews %d, focus not taken %d, boxes %s" % (
            st.number, st.calls, st.interviews, st.unfocused, st.boxes))
    for k, v in figures.items():
        print("%s: %s" % (k, v))
    return faults


def main():
    build, seconds = os.path.abspath(sys.argv[1]), float(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    work = tempfile.mkdtemp(prefix="stations_keys_soak_")
    faults = run_keying.on_own_display("stations_keys_soak", lambda x: soak(build, seconds, count, x, work))
    return report(faults, work)


def report(faults, work):
    """Prints the faults; the scratch folder goes when there are none, else it is kept. The exit code."""
    for f in faults:
        print("FAILED " + f)
    if not faults:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("files kept in " + work)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
