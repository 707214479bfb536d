#!/usr/bin/env bash
# A scripted headless session from the logo: the title's START, then the first
# stage's banner on the stage select, which starts a run of stage 1.
set -euo pipefail
bin=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export XDG_DATA_HOME="$out/data"  # a fresh save
cat > "$out/touches" <<'TOUCHES'
# frame phase x y (points from the top left)
240 began 407 157
242 ended 407 157
330 began 249 158
332 ended 249 158
TOUCHES
"$bin" --headless --seed 5 --frames 420 --touches "$out/touches" --screenshot-dir "$out/shots" \
  --screenshot-frames 200,300 > "$out/log" 2>&1
grep -q "MenuET_New: stage 1" "$out/log" || { echo "stage 1 was not started"; tail -20 "$out/log"; exit 1; }
for f in 200 300; do [ -f "$out/shots/frame_00$f.png" ] || { echo "no screenshot of frame $f"; exit 1; }; done
echo "ok: logo, title, stage select, stage 1"
