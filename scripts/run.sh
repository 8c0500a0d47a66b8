#!/usr/bin/env bash
# Builds the program and opens a working copy of the demo project in the data window.
set -euo pipefail
. "$(dirname "$0")/env.sh"
bash "$ROOT/scripts/setup.sh"
zarpo_build_all vovev fonra add_file_printer
# The splash and start pictures live in the program folder.
python3 "$ROOT/src/resources/images/make_images.py" --pictures "$RUNBUILD"
zarpo_prefix
XVFB_PID=""
if [ -z "${DISPLAY:-}" ]; then
  zarpo_xvfb
  echo "No display (DISPLAY is not set): the demo runs on the virtual display $DISPLAY, which no screen shows."
  echo "  A picture of it: DISPLAY=$DISPLAY bash $ROOT/scripts/screenshot.sh demo.png"
  echo "  To key it, run this script in a desktop session. Ctrl+C ends it."
fi
# Keying the demo writes its data files: it runs on a working copy, made once from examples/demo,
# so that the tracked files never change.
DEMO="${ZARPO_DEMO_DIR:-$HOME/zarpo-demo}"
if [ ! -f "$DEMO/Demo.zif" ]; then
  mkdir -p "$DEMO"
  cp -R "$ROOT/examples/demo/." "$DEMO/"
  echo "Working copy of the demo project: $DEMO"
fi
cd "$DEMO"
zarpo_display_settings
wine "$RUNBUILD/vovev.exe" "Demo.zif" "$@" || true
[ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
