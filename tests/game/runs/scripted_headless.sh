#!/usr/bin/env bash
# The executable plays a stored touch script headless and writes screenshots of the run.
set -euo pipefail
bin=$1
script=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
XDG_DATA_HOME="$out/data" "$bin" --headless --stage 1 --seed 11 --touches "$script" --frames 600 \
  --screenshot-dir "$out/shots" --screenshot-frames 300,590
for f in 300 590; do
  png="$out/shots/frame_00$f.png"
  [ -s "$png" ] || { echo "no screenshot at $png"; exit 1; }
done
echo "ok: the scripted run played 600 frames"
