#!/usr/bin/env bash
# The executable opens a stage headless, plays a stored touch script and writes
# screenshots at the frames given; each must be there, the run must log no
# error, and its report must show what the stage's mode does (check_run.sh).
# Usage: stage_headless.sh BIN STAGE SEED SCRIPT FRAMES CHECKS SHOT_FRAME...
#   CHECKS: comma-separated checks of check_run.sh, such as "score,hearts"
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 stage=$2 seed=$3 script=$4 frames=$5 checks=$6
shift 6
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
shots=$(IFS=,; echo "$*")
XDG_DATA_HOME="$out/data" "$bin" --headless --stage "$stage" --seed "$seed" --touches "$script" --frames "$frames" \
  --screenshot-dir "$out/shots" --screenshot-frames "$shots" >"$out/log" 2>&1
if grep -q '^ERROR' "$out/log"; then
  grep '^ERROR' "$out/log"
  exit 1
fi
for f in "$@"; do
  png=$(printf '%s/shots/frame_%05d.png' "$out" "$f")
  [ -s "$png" ] || { echo "no screenshot at $png"; exit 1; }
done
"$here/check_run.sh" "$out/log" ${checks//,/ }
echo "ok: stage $stage played $frames frames"
