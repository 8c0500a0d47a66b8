#!/usr/bin/env python3
"""Keys questionnaires into the running program with real X key events and checks the files it wrote.

usage: run_keying.py BUILD_DIR SCENARIO.keys...

A scenario is a list of steps, one per line ('#' starts a comment):
  project DIR FILE.zif      copy DIR (relative to the scenario) to a scratch folder and start the program on FILE.zif
  window TITLE-PART         wait until a window whose title holds TITLE-PART is shown (30 s)
  gone TITLE-PART           wait until no such window is shown (30 s)
  type TEXT                 type TEXT (rest of the line)
  key KEY...                press keys by X names (Return, F12, Tab, alt+x ...)
  click X Y TITLE-PART      left click at X,Y inside the window whose title holds TITLE-PART
  pause SECONDS             wait
  shot NAME                 save a screenshot as NAME.png beside the build's keying output
  exit                      wait for the program to end (60 s)
  expect FILE EXPECTED      FILE in the scratch folder must equal EXPECTED (relative to the scenario)
  contains FILE | TEXT      FILE in the scratch folder must hold TEXT

The program's Wine messages go to NAME.stderr beside the screenshots. When WINEDEBUG turns on the
heap channel, every heap message in them fails the scenario; the count is printed.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def visible_windows(part):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", part],
                         capture_output=True, text=True).stdout
    return [w for w in out.split() if w]


def wait_for(pred, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        if pred():
            return
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def show(data):
    return " ".join("%02X" % b for b in data)


def run(build, scenario):
    base = os.path.dirname(os.path.abspath(scenario))
    name = os.path.splitext(os.path.basename(scenario))[0]
    shots = os.path.join(build, "keying")
    os.makedirs(shots, exist_ok=True)
    work = None
    proc = None
    failures = []
    stderr_path = os.path.join(shots, name + ".stderr")
    if os.path.exists(stderr_path):
        os.remove(stderr_path)
    try:
        for number, raw in enumerate(open(scenario, encoding="utf-8"), 1):
            line = raw.rstrip("\r\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            word, _, rest = line.partition(" ")
            try:
                if word == "project":
                    folder, zif = rest.split()
                    if work and not failures:
                        shutil.rmtree(work, ignore_errors=True)
                    work = tempfile.mkdtemp(prefix="keying_" + name + "_")
                    shutil.copytree(os.path.join(base, folder), work, dirs_exist_ok=True)
                    exe = os.path.join(build, "vovev.exe")
                    log = open(os.path.join(shots, name + ".stderr"), "ab")
                    proc = subprocess.Popen([os.path.join(ROOT, "scripts", "wine-run"), exe, zif], cwd=work,
                                            stdout=subprocess.DEVNULL, stderr=log)
                    log.close()
                elif word == "window":
                    wait_for(lambda: visible_windows(rest), 30, "window " + rest)
                    time.sleep(0.5)
                elif word == "gone":
                    wait_for(lambda: not visible_windows(rest), 30, "no window " + rest)
                    time.sleep(0.3)
                elif word == "type":
                    # An operator's pace: each key is handled before the next arrives.
                    subprocess.run(["xdotool", "type", "--delay", "250", rest], check=True)
                    time.sleep(0.5)
                elif word == "key":
                    for k in rest.split():
                        subprocess.run(["xdotool", "key", k], check=True)
                        time.sleep(0.8)
                elif word == "click":
                    x, y, part = rest.split(" ", 2)
                    windows = visible_windows(part)
                    if not windows:
                        raise AssertionError("no window " + part)
                    subprocess.run(["xdotool", "mousemove", "--window", windows[0], x, y, "click", "1"],
                                   check=True)
                    time.sleep(0.8)
                elif word == "pause":
                    time.sleep(float(rest))
                elif word == "shot":
                    out = os.path.join(shots, rest + ".png")
                    subprocess.run(["bash", os.path.join(ROOT, "scripts", "screenshot.sh"), out],
                                   check=True, stdout=subprocess.DEVNULL)
                elif word == "exit":
                    proc.wait(timeout=60)
                    proc = None
                elif word == "expect":
                    got_name, want_name = rest.split()
                    got = open(os.path.join(work, got_name), "rb").read()
                    want = open(os.path.join(base, want_name), "rb").read()
                    if got != want:
                        failures.append("%s:%d %s differs\n  got  [%s]\n  want [%s]" %
                                        (scenario, number, got_name, show(got), show(want)))
                    else:
                        print("%s: %s holds the %d expected bytes" % (name, got_name, len(want)))
                elif word == "contains":
                    file_name, _, text = rest.partition(" | ")
                    got = open(os.path.join(work, file_name), "rb").read()
                    if text.encode("latin-1") not in got:
                        failures.append("%s:%d %s lacks %r" % (scenario, number, file_name, text))
                else:
                    raise AssertionError("unknown step " + word)
            except Exception as e:  # noqa: BLE001 - every failure is reported with its line
                failures.append("%s:%d %s: %s" % (scenario, number, line, e))
                break
    finally:
        if proc is not None:
            subprocess.run(["bash", os.path.join(ROOT, "scripts", "screenshot.sh"),
                            os.path.join(shots, name + "-failed.png")], stdout=subprocess.DEVNULL)
            proc.kill()
            proc.wait()
        if work and not failures:
            shutil.rmtree(work, ignore_errors=True)
    if "heap" in os.environ.get("WINEDEBUG", "") and os.path.exists(stderr_path):
        heap = [l for l in open(stderr_path, encoding="latin-1") if ":heap:" in l]
        print("%s: %d heap warnings" % (name, len(heap)))
        if heap:
            failures.append("%s: heap warnings, first: %s" % (scenario, heap[0].strip()))
    return failures


def main():
    build = sys.argv[1]
    failures = []
    for scenario in sys.argv[2:]:
        failures += run(build, scenario)
    for f in failures:
        print("FAILED " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
