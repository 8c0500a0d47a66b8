#!/usr/bin/env bash
# Saves a PNG of the X display ($DISPLAY): scripts/screenshot.sh OUT.png
set -euo pipefail
out="${1:?usage: screenshot.sh OUT.png}"
: "${DISPLAY:?DISPLAY is not set}"
xwd -root -silent -display "$DISPLAY" | convert xwd:- "png:$out"
echo "$out"
