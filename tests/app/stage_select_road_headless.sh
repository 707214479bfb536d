#!/usr/bin/env bash
# A scripted headless session from the logo on a fresh save: the title's START,
# then one touch on the stage select.
# Usage: stage_select_road_headless.sh BIN X Y FRAMES SHOT_FRAMES LOG_LINE WHAT
#   X Y          the stage-select touch (points from the top left)
#   FRAMES       how many frames to run
#   SHOT_FRAMES  the frames to screenshot, comma-separated; each must be written
#   LOG_LINE     a line the log must hold once the touch has done its work
#   WHAT         what was reached, for the messages
set -euo pipefail
bin=$1 x=$2 y=$3 frames=$4 shots=$5 expect=$6 what=$7
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export XDG_DATA_HOME="$out/data"  # a fresh save
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$out}  # where none is set, the sound client keeps its files here, not in TMPDIR
cat > "$out/touches" <<TOUCHES
# frame phase x y (points from the top left)
240 began 407 157
242 ended 407 157
330 began $x $y
332 ended $x $y
TOUCHES
"$bin" --headless --seed 5 --frames "$frames" --touches "$out/touches" --screenshot-dir "$out/shots" \
  --screenshot-frames "$shots" > "$out/log" 2>&1
grep -qF "$expect" "$out/log" || { echo "not reached: $what"; tail -20 "$out/log"; exit 1; }
for f in ${shots//,/ }; do
  png=$(printf '%s/shots/frame_%05d.png' "$out" "$f")
  [ -f "$png" ] || { echo "no screenshot of frame $f"; exit 1; }
done
echo "ok: logo, title, stage select, $what"
