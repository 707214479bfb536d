#!/usr/bin/env bash
# The executable replays a stored touch script headless; the run must clear its
# stage with the score the script notes ("# score N"), as the in-process replay
# does, its score rising on the way and the hero reaching the goal (check_run.sh).
# Usage: cleared_headless.sh BIN STAGE SCRIPT FRAMES
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 stage=$2 script=$3 frames=$4
score=$(sed -n 's/^# score \([0-9]*\)$/\1/p' "$script")
[ -n "$score" ] || { echo "$script notes no score"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
XDG_DATA_HOME="$out/data" "$bin" --headless --stage "$stage" --seed 11 --touches "$script" --frames "$frames" \
  >"$out/log" 2>&1
want="globalData: stage $stage cleared with score $score"
if ! grep -qx "$want" "$out/log"; then
  echo "expected \"$want\"; the run logged:"
  grep 'globalData: stage' "$out/log" || echo "(no end of the stage)"
  exit 1
fi
"$here/check_run.sh" "$out/log" score goal
echo "ok: $want"
