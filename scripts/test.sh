#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests under Wine and Xvfb.
set -euo pipefail
. "$(dirname "$0")/env.sh"
bash "$ROOT/scripts/setup.sh"
zarpo_build_all
[ -z "$ZARPO_BUILT32" ] || zarpo_check_product32
zarpo_prefix
# run.sh puts the splash and start pictures beside the programs; the tests expect none there (a start
# picture waits for a key that no test sends).
for picture in VovevF VovevS ZARCatiF ZARF ZARVaskF CorvaneF FonraF; do
  rm -f "$RUNBUILD/$picture.bmp"
done

XVFB_PID=""
SMALL=""
READONLY=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  for lane in "$WINEPREFIX"-lane*/; do
    [ -f "$lane/.zarpo-copy" ] && WINEPREFIX="$lane" wineserver -k >/dev/null 2>&1 || true
  done
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ -n "$SMALL" ] && { umount "$SMALL" 2>/dev/null; rmdir "$SMALL" 2>/dev/null; } || true
  [ -n "$READONLY" ] && { umount "$READONLY" 2>/dev/null; rmdir "$READONLY" 2>/dev/null; } || true
}
trap cleanup EXIT
# A small volume of its own for the full-disk tests (where this user may mount one).
if mkdir -p "/tmp/zarpo_small_$$" && mount -t tmpfs -o size=160k tmpfs "/tmp/zarpo_small_$$" 2>/dev/null; then
  SMALL="/tmp/zarpo_small_$$"
  export ZARPO_SMALL_VOLUME="Z:${SMALL//\//\\}"
else
  rmdir "/tmp/zarpo_small_$$" 2>/dev/null || true
fi
# A folder that takes no new files, also for root: a volume mounted read-only.
if mkdir -p "/tmp/zarpo_readonly_$$" && mount -t tmpfs -o ro,size=16k tmpfs "/tmp/zarpo_readonly_$$" 2>/dev/null; then
  READONLY="/tmp/zarpo_readonly_$$"
  export ZARPO_READONLY_VOLUME="Z:${READONLY//\//\\}"
else
  rmdir "/tmp/zarpo_readonly_$$" 2>/dev/null || true
fi
zarpo_xvfb
# One persistent wineserver for the whole run; its output must not hold our pipes open.
wineserver -p >/dev/null 2>&1 </dev/null &
sleep 0.5
# Start Wine's own services now, away from ctest's pipes, which they would otherwise hold open.
"$ROOT/scripts/wine-run" wineboot >/dev/null 2>&1 </dev/null || true
# The prefix set for this bare display (run.sh on a desktop sets it for a window manager).
zarpo_display_settings
# The same for the lanes' prefixes (see ZARPO_LANE in CMakeLists.txt), made on first use.
LANES=""
for lane in 1 2 3; do
  ZARPO_LANE=$lane "$ROOT/scripts/wine-run" wineboot >/dev/null 2>&1 </dev/null &
  LANES="$LANES $!"
done
for pid in $LANES; do wait "$pid" || true; done
# Wine starts a prefix's desktop process for the first program that needs it, and that process holds
# the program's output pipes open (ctest then waits on a finished case) for as long as any program uses
# the desktop. A keeper started here, away from ctest's pipes, is that first program in every prefix;
# the servers' ending at exit ends it.
if [ -f "$RUNBUILD/desktop_keeper_child.exe" ]; then
  for lane in 0 1 2 3; do
    ZARPO_LANE=$lane "$ROOT/scripts/wine-run" "$RUNBUILD/desktop_keeper_child.exe" </dev/null >/dev/null 2>&1 &
  done
  # Until each prefix's desktop process runs (at most 20 s).
  for prefix in "$WINEPREFIX" "$WINEPREFIX-lane1" "$WINEPREFIX-lane2" "$WINEPREFIX-lane3"; do
    for _ in $(seq 1 100); do
      for p in $(pgrep -f 'explorer.exe /desktop' || true); do
        tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$prefix" && break 2
      done
      sleep 0.2
    done
  done
fi

cd "$RUNBUILD"
[ "$RUNBUILD" = "$BUILD64" ] && echo "Tests run on the 64-bit build: this kernel runs no 32-bit code."
# The whole run takes each folder's cases in a few runs of its program (the "shard" tests); cases asked
# for by name run one program each (the "case" tests), unless a label is asked for (-L shard).
if [ $# -eq 0 ]; then
  set -- -LE '^case$'
elif ! printf '%s\n' "$@" | grep -qx -e '-L' -e '--label-regex'; then
  set -- -LE '^shard$' "$@"
fi
ctest --output-on-failure -j"${ZARPO_JOBS:-$(nproc)}" "$@"
