#!/usr/bin/env python3
"""Keys questionnaires into the running program with real X key events and checks the files it wrote.

usage: run_keying.py [--openbox] BUILD_DIR SCENARIO.keys...

With --openbox a window manager (openbox) runs on the scenario's display, as on a desktop.

A scenario is a list of steps, one per line ('#' starts a comment):
  project DIR FILE.zif      copy DIR (relative to the scenario) to a scratch folder and start the program on FILE.zif
  clrun DIR SCRIPT [RCP...] the same with the console CL host running SCRIPT (its listing goes to NAME.stdout)
  program EXE DIR [ARG...]  copy DIR to a scratch folder and start the family member EXE (zarcati.exe ...)
                            there with the arguments, as a user starts it in the project's folder
  window TITLE-PART         wait until a window whose title holds TITLE-PART is shown (LIMIT s)
  gone TITLE-PART           wait until no such window is shown (LIMIT s)
  ahead KEY...              press keys without waiting for the program to handle them (typing ahead)
  appears TITLE-PART KEY... wait until such a window is listed and press the keys at once, before it has
                            taken the focus or the program has settled (an operator typing ahead of a box)
  type TEXT                 type TEXT (rest of the line), one key at a time
  key KEY...                press keys by X names (Return, F12, Tab, alt+x ...)
  click X Y TITLE-PART      left click at X,Y inside the window whose title holds TITLE-PART
  pause SECONDS             wait
  shot NAME                 save a screenshot as NAME.png beside the build's keying output
  station FILE.zif          start another copy of the program (a second station) on the same scratch folder;
                            the keys go to whichever window holds the focus, and `exit` waits for the copy
                            started last
  login NAME                the programs started after this step run under the login name NAME
  focus TITLE-PART          raise the window whose title holds TITLE-PART and give it the focus
  exit                      wait until one of the programs ends (LIMIT s)
  expect FILE EXPECTED      FILE in the scratch folder must equal EXPECTED (relative to the scenario);
                            "<scratch>" in EXPECTED stands for the scratch folder's Windows path
  contains FILE | TEXT      FILE in the scratch folder must hold TEXT
  absent FILE               FILE must not be in the scratch folder
  alone TITLE-PART          no window whose title holds TITLE-PART is shown now (after the program settles)
  beeps N                   the bell (a beep) rang N times since the scenario began or the last `beeps` step
  above UPPER | LOWER       the window whose title holds UPPER stands in front of the one whose title holds LOWER
  print FILE                print FILE of the scratch folder to the test's output
  said TEXT                 a message box shown since the one the last `said` step matched held TEXT ("\n"
                            for its line breaks, "<scratch>" as in expect), as Wine's message-box trace
                            (turned on for every scenario) gives its text

The program's Wine messages go to NAME.stderr beside the screenshots. When WINEDEBUG turns on the
heap channel, every heap message in them fails the scenario; the count is printed.

Keys and clicks are real X events. After each one the runner waits until the program has handled it:
until the program's threads have been idle for a while (observed through /proc; the Wine server is left
out, as it keeps serving the prefix's other processes),
instead of a fixed pause. A window step waits until the window is shown and holds the focus.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import xinput

# How long a step waits for the program at most: on a machine loaded eight times over, a start-up
# took 25 to 39 s.
LIMIT = 120
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def activity(pids):
    """Time run so far by every thread of the processes (ns), and whether one of them is running."""
    total, running = 0, False
    for pid in pids:
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in tasks:
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                    total += int(f.read().split()[0])
                with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
                running = running or state in "RD"
            except (OSError, IndexError, ValueError):
                pass
    return total, running


def settle(pids, quiet=0.08, least=0.03, most=5.0):
    """Waits until the processes have run nothing for `quiet` seconds (at least `least`, at most `most`)."""
    start = time.time()
    time.sleep(least)
    last, _ = activity(pids)
    still_since = time.time()
    while time.time() - start < most:
        time.sleep(0.01)
        now, running = activity(pids)
        if running or now != last:
            last, still_since = now, time.time()
        elif time.time() - still_since >= quiet:
            return


def wait_for(pred, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        if pred():
            return
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def shown_messages(stderr_path):
    """The texts of the message boxes shown so far, as Wine's msgbox trace gives them (escapes undone)."""
    texts = []
    if not os.path.exists(stderr_path):
        return texts
    for line in open(stderr_path, encoding="latin-1"):
        at = line.find(':trace:msgbox:MSGBOX_OnInit L"')
        if at < 0:
            continue
        body = line[line.index('L"', at) + 2:].rstrip("\r\n")
        if body.endswith('"'):
            body = body[:-1]
        out, i = [], 0
        while i < len(body):
            c = body[i]
            if c == "\\" and i + 1 < len(body):
                e = body[i + 1]
                if e in "xu":
                    size = 2 if e == "x" else 4
                    out.append(chr(int(body[i + 2:i + 2 + size], 16)))
                    i += 2 + size
                    continue
                out.append({"n": "\n", "r": "\r", "t": "\t"}.get(e, e))
                i += 2
                continue
            out.append(c)
            i += 1
        texts.append("".join(out))
    return texts


def show(data):
    return " ".join("%02X" % b for b in data)


def run(build, scenario, x, name):
    """Keys SCENARIO; its screenshots and the program's messages are named after NAME."""
    base = os.path.dirname(os.path.abspath(scenario))
    shots = os.path.join(build, "keying")
    os.makedirs(shots, exist_ok=True)
    work = None
    proc = None
    stations = []  # copies started before `proc` that still run
    watched = []
    failures = []
    said_upto = 0  # message boxes before this one were matched by earlier `said` steps
    bells = xinput.Bells(os.environ["DISPLAY"])
    bells_upto = 0  # bells before this count were matched by earlier `beeps` steps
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
                if word in ("project", "clrun", "program"):
                    if word == "program":
                        member, folder, *args = rest.split()
                    else:
                        folder, *args = rest.split()
                        member = "vovev.exe" if word == "project" else "clrun.exe"
                    if work and not failures:
                        shutil.rmtree(work, ignore_errors=True)
                    work = tempfile.mkdtemp(prefix="keying_" + name + "_")
                    shutil.copytree(os.path.join(base, folder), work, dirs_exist_ok=True)
                    exe = os.path.join(build, member)
                    log = open(os.path.join(shots, name + ".stderr"), "ab")
                    out = open(os.path.join(shots, name + ".stdout"), "wb") if word == "clrun" else None
                    proc = subprocess.Popen([os.path.join(ROOT, "scripts", "wine-run"), exe] + args, cwd=work,
                                            stdout=out or subprocess.DEVNULL, stderr=log)
                    log.close()
                    if out:
                        out.close()
                    watched = [proc.pid]
                elif word == "station":
                    log = open(os.path.join(shots, name + ".stderr"), "ab")
                    stations.append(proc)
                    proc = subprocess.Popen([os.path.join(ROOT, "scripts", "wine-run"),
                                             os.path.join(build, "vovev.exe")] + rest.split(), cwd=work,
                                            stdout=subprocess.DEVNULL, stderr=log)
                    log.close()
                    watched.append(proc.pid)
                elif word == "login":
                    # Wine takes the login name from USER when a program starts.
                    os.environ["USER"] = os.environ["LOGNAME"] = rest.strip()
                elif word == "window":
                    wait_for(lambda: x.windows(rest), LIMIT, "window " + rest)
                    # The shown window takes the focus (given a moment: not every window manager says so).
                    end = time.time() + 3
                    while time.time() < end and not x.focus_in(x.windows(rest)):
                        time.sleep(0.05)
                    settle(watched)
                elif word == "ahead":
                    for k in rest.split():
                        x.key(k)
                elif word == "appears":
                    part, keys = rest.split(" ", 1)
                    wait_for(lambda: x.windows(part), LIMIT, "window " + part)
                    for k in keys.split():
                        x.key(k)
                    settle(watched)
                elif word == "gone":
                    wait_for(lambda: not x.windows(rest), LIMIT, "no window " + rest)
                    settle(watched)
                elif word == "type":
                    # An operator's pace: each key is handled before the next arrives.
                    for c in rest:
                        x.type(c)
                        settle(watched)
                elif word == "key":
                    for k in rest.split():
                        x.key(k)
                        settle(watched)
                elif word == "click":
                    left, top, part = rest.split(" ", 2)
                    windows = x.windows(part)
                    if not windows:
                        raise AssertionError("no window " + part)
                    x.click(windows[0], int(left), int(top))
                    settle(watched)
                elif word == "pause":
                    time.sleep(float(rest))
                elif word == "shot":
                    x.screenshot(os.path.join(shots, rest + ".png"))
                elif word == "exit":
                    running = [p for p in stations + [proc] if p is not None]
                    end = time.time() + LIMIT
                    while all(p.poll() is None for p in running):
                        if time.time() > end:
                            raise AssertionError("no program ended")
                        time.sleep(0.1)
                    left = [p for p in running if p.poll() is None]
                    proc = left.pop() if left else None
                    stations = left
                elif word == "focus":
                    windows = x.windows(rest)
                    if not windows:
                        raise AssertionError("no window " + rest)
                    x.focus(windows[0])
                    wait_for(lambda: x.focus_in(x.windows(rest)), 10, "the focus on " + rest)
                    settle(watched)
                elif word == "expect":
                    got_name, want_name = rest.split()
                    got = open(os.path.join(work, got_name), "rb").read()
                    want = open(os.path.join(base, want_name), "rb").read()
                    # The scratch folder as the program names it (Wine's drive Z: is the root).
                    want = want.replace(b"<scratch>", ("Z:" + work.replace("/", "\\")).encode("latin-1"))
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
                elif word == "said":
                    told = shown_messages(stderr_path)
                    want = rest.replace("\\n", "\n").replace("<scratch>", "Z:" + work.replace("/", "\\"))
                    found = [i for i in range(said_upto, len(told)) if want in told[i]]
                    if not found:
                        failures.append("%s:%d no message box said %r; the boxes said: %r" %
                                        (scenario, number, rest, told[said_upto:]))
                    else:
                        said_upto = found[0] + 1
                elif word == "absent":
                    if os.path.exists(os.path.join(work, rest)):
                        failures.append("%s:%d %s is still there" % (scenario, number, rest))
                elif word == "above":
                    upper_part, _, lower_part = rest.partition(" | ")
                    settle(watched, quiet=0.3)
                    uppers, lowers = x.windows(upper_part), x.windows(lower_part)
                    if not uppers or not lowers:
                        raise AssertionError("no window " + (lower_part if uppers else upper_part))
                    if not x.stacked_above(uppers[0], lowers[0]):
                        raise AssertionError("window %s stands behind %s" % (upper_part, lower_part))
                elif word == "alone":
                    settle(watched, quiet=0.3)
                    if x.windows(rest):
                        raise AssertionError("a window " + rest + " is shown")
                elif word == "beeps":
                    # The bells awaited first (on a busy machine the program can look still before its
                    # bell), then a still program shows that no more ring.
                    if int(rest) > 0:
                        wait_for(lambda: bells.rung() - bells_upto >= int(rest), LIMIT, "%s bells" % rest)
                    settle(watched, quiet=0.3)
                    rung = bells.rung() - bells_upto
                    bells_upto += rung
                    if rung != int(rest):
                        failures.append("%s:%d the bell rang %d times, not %s" % (scenario, number, rung, rest))
                elif word == "print":
                    text = open(os.path.join(work, rest), "rb").read().decode("latin-1")
                    print("----- %s -----\n%s----- end of %s -----" % (rest, text, rest))
                else:
                    raise AssertionError("unknown step " + word)
            except Exception as e:  # noqa: BLE001 - every failure is reported with its line
                failures.append("%s:%d %s: %s (the keyboard's focus: %s)" % (scenario, number, line, e,
                                                                           x.describe_focus()))
                break
    finally:
        bells.close()
        if proc is not None:
            try:
                x.screenshot(os.path.join(shots, name + "-failed.png"))
            except (AssertionError, OSError):
                pass
        for left in [proc] + stations:
            if left is not None:
                left.kill()
                left.wait()
        if work and not failures:
            shutil.rmtree(work, ignore_errors=True)
    if "heap" in os.environ.get("WINEDEBUG", "") and os.path.exists(stderr_path):
        heap = [l for l in open(stderr_path, encoding="latin-1") if ":heap:" in l]
        print("%s: %d heap warnings" % (name, len(heap)))
        if heap:
            failures.append("%s: heap warnings, first: %s" % (scenario, heap[0].strip()))
    return failures


def own_prefix(base, name):
    """A Wine prefix of the scenario's own beside BASE (made once): a Wine server of its own, so no other
    test's window takes the keys. The system folders are hard links, everything else is copied."""
    prefix = base + "-keying-" + name
    done = os.path.join(prefix, ".zarpo-copy")
    if os.path.exists(done):
        return prefix
    shutil.rmtree(prefix, ignore_errors=True)
    linked = [os.path.join("drive_c", "windows", d) for d in ("system32", "syswow64", "winsxs")]
    for root, dirs, files in os.walk(base):
        rel = os.path.relpath(root, base)
        dest = os.path.join(prefix, rel)
        os.makedirs(dest, exist_ok=True)
        link = any(rel == d or rel.startswith(d + os.sep) for d in linked)
        for entry in dirs + files:
            src = os.path.join(root, entry)
            if os.path.islink(src):
                os.symlink(os.readlink(src), os.path.join(dest, entry))
            elif os.path.isfile(src):
                (os.link if link else shutil.copy2)(src, os.path.join(dest, entry))
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(root, d))]
    open(done, "w").close()
    return prefix


def own_display():
    """Starts an X server of the scenario's own on a display it picks itself; gives (process, display)."""
    read_end, write_end = os.pipe()
    # Without GLX, which the program does not use: the server starts without loading a GL driver.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
                             "tcp", "-extension", "GLX"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        xvfb.kill()
        xvfb.wait()
        raise AssertionError("no X display")
    return xvfb, ":" + number


def start_manager(x):
    """Starts openbox on the display and waits until it has taken charge of it (its check window named on
    the root), as a desktop's window manager is there before any program starts."""
    manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: manager.poll() is None and x.manager_running(), 30, "the window manager")
    except AssertionError:
        manager.kill()
        manager.wait()
        raise
    return manager


def on_own_display(name, fn, trace_boxes=False, manager=False):
    """Gives fn(x), x an X display of its own (Xvfb) and, under WINEPREFIX, a Wine prefix and server of
    their own named NAME; with MANAGER a window manager (openbox) runs on the display, as on a desktop.
    The environment as it was afterwards."""
    base = os.environ.get("WINEPREFIX")
    saved = dict(os.environ)
    xvfb = None
    wm = None
    try:
        if base:
            os.environ["WINEPREFIX"] = own_prefix(base.rstrip("/"), name)
        if trace_boxes:
            # Wine's trace of every message box's text, read by the `said` step.
            debug = os.environ.get("WINEDEBUG", "")
            os.environ["WINEDEBUG"] = (debug + "," if debug else "") + "trace+msgbox"
        xvfb, os.environ["DISPLAY"] = own_display()
        x = xinput.Display(os.environ["DISPLAY"])
        try:
            if manager:
                wm = start_manager(x)
            if base:
                # The prefix set for this display as run.sh sets it for the user's.
                subprocess.run(["bash", "-c", '. "%s/scripts/env.sh" && zarpo_display_settings' % ROOT],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
            return fn(x)
        finally:
            x.close()
    finally:
        if base:
            subprocess.run(["wineserver", "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if wm is not None:
            wm.kill()
            wm.wait()
        if xvfb is not None:
            xvfb.kill()
            xvfb.wait()
        os.environ.clear()
        os.environ.update(saved)


def run_alone(build, scenario, manager=False):
    """Runs one scenario on a display and a Wine server of its own, so that it runs beside other tests;
    gives its failures."""
    name = os.path.splitext(os.path.basename(scenario))[0] + ("-openbox" if manager else "")
    return on_own_display(name, lambda x: run(build, scenario, x, name), trace_boxes=True, manager=manager)


def main():
    args = sys.argv[1:]
    manager = "--openbox" in args
    if manager:
        args.remove("--openbox")
    build = args[0]
    failures = []
    for scenario in args[1:]:
        failures += run_alone(build, scenario, manager)
    for f in failures:
        print("FAILED " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
