#!/usr/bin/env bash
# The menus in a real window under Xvfb, driven by the mouse: the logo gives way
# to the title, a click on START opens the stage select, a drag turns its page,
# a click on the back button returns to the title, and the window, destroyed by
# another program with no window manager in between (xdotool windowclose), ends
# the game cleanly: the terminate path runs once, the progress is saved, the exit
# status is 0. Each step waits for the game's log to say the screen is there, not
# for a guessed time: on a busy machine the game's clock runs slower than the wall
# clock. Then the same close on a display whose server tells of the game's own
# DestroyWindow, refused, only with its next reply (LATE, in front of Xvfb), as a
# busy server may: that error must not end the game either.
set -euo pipefail
bin=$1 late=$2
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$out}  # where none is set, the sound client keeps its files here, not in TMPDIR
cat > "$out/drive.sh" <<'DRIVE'
#!/usr/bin/env bash
set -eu
bin=$1 out=$2 late=$4
XDG_DATA_HOME="$out/data" "$bin" --window 480x320 --seed 3 > "$out/log" 2>&1 &
pid=$!
source "$3"
findwindow
waitfor "CrossBannerCtr :: Show"                      # the title has started
clicklog 407 157 "CrossBannerCtr :: Set no display"   # START, once its entrance lets it
waitfor "MenuET_New shown"                            # the stage select takes drags from now
xdotool mousemove --window "$win" 440 160 mousedown 1
for x in 400 350 300 250 200 150 100; do xdotool mousemove --window "$win" $x 160; sleep 0.05; done
xdotool mouseup 1
waitfor "MenuET_New page"
clicklog 40 20 "MenuET_New back to the title"
xdotool windowclose "$win"
status=0
wait $pid || status=$?
echo "$status" > "$out/status"

# Through LATE, which ends when its input closes with this script.
coproc slow { "$late" "/tmp/.X11-unix/X${DISPLAY#:}"; }
read -r display <&"${slow[0]}"
xauth add ":$display" . "$(xauth list "$DISPLAY" | awk '{print $3; exit}')"
out=$out/late
mkdir "$out"
XDG_DATA_HOME="$out/data" DISPLAY="127.0.0.1:$display" "$bin" --window 480x320 --seed 3 > "$out/log" 2>&1 &
pid=$!
findwindow
waitfor "CrossBannerCtr :: Show"
xdotool windowclose "$win"
status=0
wait $pid || status=$?
echo "$status" > "$out/status"
DRIVE
chmod +x "$out/drive.sh"
env -u WAYLAND_DISPLAY xvfb-run -a -s "-screen 0 800x600x24 -noreset" \
  "$out/drive.sh" "$bin" "$out" "$(dirname "$0")/xvfb_drive.sh" "$late"
grep -q "MenuET_New shown" "$out/log" || { echo "START was never pressed"; cat "$out/log" | tail -20; exit 1; }
grep -q "MenuET_New page 2" "$out/log" || { echo "the drag did not turn the page"; tail -20 "$out/log"; exit 1; }
grep -q "MenuET_New back to the title" "$out/log" || { echo "the back button did nothing"; tail -20 "$out/log"; exit 1; }
# The run in DIR ended cleanly once its window was destroyed; WHERE names the display for the messages.
endedcleanly() {
  local dir=$1 where=$2 status n
  status=$(cat "$dir/status" 2>/dev/null || echo none)
  [ "$status" = 0 ] || { echo "exit status $status after the window was destroyed$where, not 0"; tail -20 "$dir/log"; exit 1; }
  if grep -q "X Error" "$dir/log"; then echo "an X error ended the game$where"; tail -20 "$dir/log"; exit 1; fi
  n=$(grep -c "game log basic record 4" "$dir/log" || true)
  [ "$n" = 1 ] || { echo "after the window closed$where the terminate path ran $n times"; tail -20 "$dir/log"; exit 1; }
  [ -s "$dir/data/kesklunge/preferences.plist" ] || { echo "no progress saved$where"; exit 1; }
}
endedcleanly "$out" ""
endedcleanly "$out/late" " (its refused destroy told late)"
echo "ok: the road works with the mouse in a window, and a destroyed window ends the game cleanly"
