#!/usr/bin/env bash
# The executable plays a stored touch script headless and writes screenshots of the run.
# Usage: scripted_headless.sh BIN SCRIPT [STAGE [FRAMES [SHOT,SHOT...]]]
set -euo pipefail
bin=$1
script=$2
stage=${3:-1}
frames=${4:-600}
shots=${5:-300,590}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
XDG_DATA_HOME="$out/data" "$bin" --headless --stage "$stage" --seed 11 --touches "$script" --frames "$frames" \
  --screenshot-dir "$out/shots" --screenshot-frames "$shots"
for f in ${shots//,/ }; do
  png=$(printf '%s/shots/frame_%05d.png' "$out" "$f")
  [ -s "$png" ] || { echo "no screenshot at $png"; exit 1; }
done
echo "ok: the scripted run of stage $stage played $frames frames"
