#!/usr/bin/env bash
# The executable plays a stored touch script headless and writes screenshots of
# the run; its report must show what the stage's mode does (check_run.sh).
# Usage: scripted_headless.sh BIN SCRIPT [STAGE [FRAMES [SHOT,SHOT... [CHECK,CHECK...]]]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1
script=$2
stage=${3:-1}
frames=${4:-600}
shots=${5:-300,590}
checks=${6:-score}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
XDG_DATA_HOME="$out/data" "$bin" --headless --stage "$stage" --seed 11 --touches "$script" --frames "$frames" \
  --screenshot-dir "$out/shots" --screenshot-frames "$shots" >"$out/log" 2>&1
for f in ${shots//,/ }; do
  png=$(printf '%s/shots/frame_%05d.png' "$out" "$f")
  [ -s "$png" ] || { echo "no screenshot at $png"; exit 1; }
done
"$here/check_run.sh" "$out/log" ${checks//,/ }
echo "ok: the scripted run of stage $stage played $frames frames"
