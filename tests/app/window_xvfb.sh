#!/usr/bin/env bash
# The windowed mode runs 300 frames in a real window under Xvfb and exits 0.
set -euo pipefail
bin=$1
if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run is not installed"; exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
env -u WAYLAND_DISPLAY xvfb-run -a -s "-screen 0 1280x800x24" \
  "$bin" --frames 300 --screenshot-dir "$out" --screenshot-frames 300
[ -f "$out/frame_00300.png" ] || { echo "no frame 300 screenshot"; exit 1; }
# A blank or one-colour frame compresses to a few kB; the logo screen's card does not.
size=$(stat -c %s "$out/frame_00300.png")
[ "$size" -gt 10000 ] || { echo "frame 300 looks blank ($size bytes)"; exit 1; }
echo "ok: 300 frames in a window"
