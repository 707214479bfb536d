#!/usr/bin/env bash
# The executable replays a stored touch script headless; the run must clear its
# stage with the score the script notes ("# score N"), as the in-process replay
# does, its score rising on the way and the hero reaching the goal (check_run.sh).
# With COLLECTION_FRAME, the result's COLLECTION button is tapped at that frame
# and the collection room must open on the stage's page, as after a run started
# from the stage select.
# Usage: cleared_headless.sh BIN STAGE SCRIPT FRAMES [COLLECTION_FRAME]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 stage=$2 script=$3 frames=$4 collection=${5:-}
score=$(sed -n 's/^# score \([0-9]*\)$/\1/p' "$script")
[ -n "$score" ] || { echo "$script notes no score"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cp "$script" "$out/touches"
if [ -n "$collection" ]; then
  # The COLLECTION button at (404, 265) from the top left.
  printf '%s began 404 265\n%s ended 404 265\n' "$collection" "$((collection + 2))" >>"$out/touches"
fi
XDG_DATA_HOME="$out/data" "$bin" --headless --stage "$stage" --seed 11 --touches "$out/touches" --frames "$frames" \
  >"$out/log" 2>&1
want="globalData: stage $stage cleared with score $score"
if ! grep -qx "$want" "$out/log"; then
  echo "expected \"$want\"; the run logged:"
  grep 'globalData: stage' "$out/log" || echo "(no end of the stage)"
  exit 1
fi
"$here/check_run.sh" "$out/log" score goal
if [ -n "$collection" ]; then
  page=$((stage < 6 ? stage - 1 : stage - 2))
  grep -q "^CollectionRoomET: stage $stage on page $page, " "$out/log" ||
    { echo "the collection room did not open on stage $stage"; grep 'CollectionRoomET\|no sprite frame' "$out/log"; exit 1; }
  ! grep -q "no sprite frame named 'ks_collect" "$out/log" || { echo "the room misses its art"; exit 1; }
fi
echo "ok: $want"
