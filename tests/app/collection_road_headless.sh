#!/usr/bin/env bash
# A scripted headless session from the logo: the title's START, then the first
# stage's collection bar on the stage select, which opens the collection room
# on the first stage's page.
set -euo pipefail
bin=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export XDG_DATA_HOME="$out/data"  # a fresh save
cat > "$out/touches" <<'TOUCHES'
# frame phase x y (points from the top left)
240 began 407 157
242 ended 407 157
330 began 245 289
332 ended 245 289
TOUCHES
"$bin" --headless --seed 5 --frames 480 --touches "$out/touches" --screenshot-dir "$out/shots" \
  --screenshot-frames 380 > "$out/log" 2>&1
grep -q "CollectionRoomET: stage 1 on page 0, 10 items" "$out/log" || { echo "the room did not open"; tail -20 "$out/log"; exit 1; }
[ -f "$out/shots/frame_00380.png" ] || { echo "no screenshot of frame 380"; exit 1; }
echo "ok: logo, title, stage select, collection room"
