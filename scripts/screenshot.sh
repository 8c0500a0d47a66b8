#!/usr/bin/env bash
# Saves a PNG of the X display ($DISPLAY): scripts/screenshot.sh OUT.png
set -euo pipefail
out="${1:?usage: screenshot.sh OUT.png}"
: "${DISPLAY:?DISPLAY is not set}"
# A window that changes while it is read fails the read (X_GetImage): read the screen again.
for try in 1 2 3; do
  if xwd -root -silent -display "$DISPLAY" | convert xwd:- "png:$out"; then
    echo "$out"
    exit 0
  fi
  sleep 0.2
done
exit 1
