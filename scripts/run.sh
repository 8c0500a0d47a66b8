#!/usr/bin/env bash
# Builds the program and opens the demo project in the data window.
set -euo pipefail
. "$(dirname "$0")/env.sh"
bash "$ROOT/scripts/setup.sh"
zarpo_build_all vovev
# The splash and start pictures live in the program folder.
python3 "$ROOT/src/resources/images/make_images.py" --pictures "$RUNBUILD"
zarpo_prefix
XVFB_PID=""
if [ -z "${DISPLAY:-}" ]; then
  zarpo_xvfb
  echo "No display: running on the virtual display $DISPLAY"
fi
cd "$ROOT/examples/demo"
wine "$RUNBUILD/vovev.exe" "Demo.zif" "$@" || true
[ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
