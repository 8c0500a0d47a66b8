#!/usr/bin/env python3
"""Telephone stations (fonra.exe) killed at their save key, then one station started alone on their files.

usage: stations_killed.py BUILD_DIR [ROUNDS] [STATIONS]

Each round starts STATIONS stations one after another on one copy of the telephone demo (a larger
sample, as stations_keys_soak.py makes it), keys each through an interview to its end-of-interview box,
presses each one's Save and kills its process (SIGKILL) at once, so that each is stopped somewhere in its
save. Then one station is started alone on the same files: the time from its start to its start box is
measured (a box on the way is answered with Return and named), and it is closed from its start box. The
files are then read back apart from the program (stations_keys_soak.check_files). A start that shows no
start box within the limit, or a fault in the files, fails the round; the rounds go on in the same folder,
so that each round's stations meet what the earlier rounds left.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "keying"))
sys.path.insert(0, HERE)
import run_keying  # noqa: E402
import stations_keys_soak as soak  # noqa: E402

LIMIT = 300  # seconds for a lone start to show its start box


def to_end_box(x, st):
    """Keys the station from its start box to its end-of-interview box (Sample, Interview, No and Return):
    the box, or None."""
    end = time.time() + 240
    while time.time() < end and st.proc.poll() is None:
        windows = soak.station_windows(x, st.proc.pid)
        named = dict((name, w) for w, name in windows)
        found = lambda prefix: next((w for name, w in named.items() if name.startswith(prefix)), None)  # noqa
        box = next((w for name, w in named.items() if len(name) == 6 and name[0] == "M" and name[1:].isdigit()),
                   None)
        if box:
            soak.press_keys(x, st, box, "Return")
        elif found("ZARPO - end of interview"):
            return found("ZARPO - end of interview")
        elif found("ZARPO - retrieved serial information"):
            soak.press_keys(x, st, found("ZARPO - retrieved serial information"), "alt+i")
        elif found("ZARPO - start of interview"):
            soak.press_keys(x, st, found("ZARPO - start of interview"), "alt+s")
        elif soak.MAIN_TITLE in named and "ZARPO - please wait" not in named:
            soak.press_keys(x, st, named[soak.MAIN_TITLE], "2", "Return")
        else:
            time.sleep(0.1)
    return None


def lone_start(build, work, x, log):
    """Starts one station and waits for its start box, answering boxes on the way: (seconds, boxes, proc),
    seconds None when no start box came within the limit."""
    started = time.time()
    proc = subprocess.Popen([os.path.join(ROOT, "scripts", "wine-run"), os.path.join(build, "fonra.exe"),
                             "Tel.zif"], cwd=work, stdout=subprocess.DEVNULL, stderr=log)
    st = soak.Station(0, proc)
    boxes = []
    while time.time() - started < LIMIT and proc.poll() is None:
        for w, name in soak.station_windows(x, proc.pid):
            if name.startswith("ZARPO - start of interview"):
                return time.time() - started, boxes, st
            if name == "ZARPO 32 full screen bitmap":
                soak.press_keys(x, st, w, "space")
            elif (len(name) == 6 and name[0] == "M" and name[1:].isdigit()) or name == "Station start":
                # A message box: numbered, or the station start's.
                boxes.append("%s at %.1f s" % (name, time.time() - started))
                soak.press_keys(x, st, w, "Return")
        time.sleep(0.2)
    print("no start box after %.0f s; windows: %s" % (time.time() - started,
                                                     soak.station_windows(x, proc.pid)), flush=True)
    return None, boxes, st


def one_round(build, work, count, x, log, number):
    stations = [soak.start_station(build, work, n, x, log) for n in range(1, count + 1)]
    boxes = []
    for st in stations:
        box = to_end_box(x, st)
        if box is None:
            raise AssertionError("station %d showed no end-of-interview box: %s" %
                                 (st.number, soak.station_windows(x, st.proc.pid)))
        boxes.append(box)
    # Save pressed on each, each killed at once: the saves are cut at different points.
    for st, box in zip(stations, boxes):
        soak.focus(x, st, box)
        x.key("alt+s")
        os.kill(st.proc.pid, signal.SIGKILL)
    for st in stations:
        st.proc.wait()
    seconds, told, lone = lone_start(build, work, x, log)
    faults = []
    if seconds is None:
        faults.append("round %d: the lone station showed no start box in %d s" % (number, LIMIT))
        shot = os.path.join(build, "keying", "stations_killed_round%d.png" % number)
        os.makedirs(os.path.dirname(shot), exist_ok=True)
        x.screenshot(shot)
        lone.proc.kill()
    else:
        w = next(w for w, name in soak.station_windows(x, lone.proc.pid)
                 if name.startswith("ZARPO - start of interview"))
        soak.press_keys(x, lone, w, "alt+c")
        try:
            lone.proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            faults.append("round %d: the lone station did not end after Close" % number)
            lone.proc.kill()
    lone.proc.wait()
    print("round %d: %d stations killed at Save; lone start %s; boxes %s" % (
        number, count, "%.1f s" % seconds if seconds is not None else "HUNG", told), flush=True)
    return faults


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    work = tempfile.mkdtemp(prefix="stations_killed_")
    records = 400

    def all_rounds(x):
        soak.make_project(work, records, 100000)
        faults = []
        log = open(os.path.join(work, "stations.stderr"), "ab")
        try:
            for number in range(1, rounds + 1):
                faults += one_round(build, work, count, x, log, number)
        finally:
            log.close()
        file_faults, figures = soak.check_files(work, records)
        for k, v in figures.items():
            print("%s: %s" % (k, v))
        return faults + file_faults

    faults = run_keying.on_own_display("stations_killed", all_rounds, trace_boxes=True)
    told = run_keying.shown_messages(os.path.join(work, "stations.stderr"))
    print("message boxes shown: %d" % len(told))
    for text in told:
        print("  " + text.replace("\n", " | ")[:300])
    return soak.report(faults, work)


if __name__ == "__main__":
    sys.exit(main())
