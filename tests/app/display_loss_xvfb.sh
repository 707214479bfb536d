#!/usr/bin/env bash
# The game's display going away while it runs ends the game as a closed window
# does: the terminate path runs once, the progress is saved, the exit status is
# 0, and the game ends on its own. Three ways, each on an X server of its own:
# the game's client killed (as xkill does), the server ended by SIGTERM, and by
# SIGKILL. Before each, a click switches the music off on the settings screen,
# which is saved only when the game ends: the saved progress then shows the
# exit's save, not the start's. Each step waits for what it needs (the log, a
# pixel of the window, the game's end), never for a guessed time.
set -euo pipefail
bin=$1 probe=$2
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
out=$(mktemp -d)
servers=()
cleanup() {
  for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; done
  wait
  rm -rf "$out"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$out}  # where none is set, the sound client keeps its files here, not in TMPDIR
unset WAYLAND_DISPLAY
source "$(dirname "$0")/xvfb_drive.sh"

# Starts an X server for the run in $out as `xpid`, and points DISPLAY at it.
# (-noreset: see xvfb_drive.sh.)
startserver() {
  Xvfb -displayfd 5 -screen 0 800x600x24 -nolisten tcp -noreset 5>"$out/display" >"$out/xvfb.log" 2>&1 &
  xpid=$!
  servers+=("$xpid")
  until [ -s "$out/display" ]; do
    kill -0 "$xpid" 2>/dev/null || { echo "Xvfb did not start:"; cat "$out/xvfb.log"; exit 1; }
    sleep 0.1
  done
  export DISPLAY=:$(cat "$out/display")
}

# The settings screen's music switch, in window pixels: green while on, grey while off.
switch=(290 89)
musicis() {
  local r g b
  read -r r g b < <("$probe" pixel "$win" "${switch[@]}") || return 1
  case $1 in
    on) [ "$g" -gt $((r + 60)) ] && [ "$g" -gt $((b + 30)) ] ;;
    off) [ $((r - g)) -lt 20 ] && [ $((g - r)) -lt 20 ] && [ $((g - b)) -lt 20 ] && [ $((b - g)) -lt 20 ] && [ "$r" -gt 150 ] ;;
  esac
}
# Clicks at X Y until the music switch shows STATE, each click waiting up to 5 s for its effect.
clickuntilmusic() { clickuntil "$1" "$2" 5 "the music $3" musicis "$3"; }

# One run, lost in the way WAY (kill, TERM or KILL), in $out/WAY.
run() {
  local way=$1 status saved
  out=$out/$way
  mkdir "$out"
  startserver
  XDG_DATA_HOME="$out/data" "$bin" --window 480x320 --seed 3 > "$out/log" 2>&1 &
  pid=$!
  findwindow
  waitfor "CrossBannerCtr :: Show"   # the title has started
  clickuntilmusic 416 281 on        # the gear opens the settings
  clickuntilmusic 285 97 off        # the music switch
  saved=$("$probe" saved "$out/data/kesklunge/preferences.plist" SaveDataBGM)
  [ "$saved" = 1 ] || { echo "$way: the music was saved as $saved before the display went away"; exit 1; }
  case $way in
    kill) "$probe" kill "$win" ;;
    *) kill -"$way" "$xpid" ;;
  esac
  status=0
  { wait "$pid" || status=$?; } 2>/dev/null  # not the shell's word on the killed server
  [ "$status" = 0 ] || { echo "$way: exit status $status after the display went away, not 0"; tail -20 "$out/log"; exit 1; }
  grep -q "connection to the X display is lost" "$out/log" ||
    { echo "$way: the game did not say its display went away"; tail -20 "$out/log"; exit 1; }
  n=$(grep -c "game log basic record 4" "$out/log" || true)
  [ "$n" = 1 ] || { echo "$way: the terminate path ran $n times"; tail -20 "$out/log"; exit 1; }
  saved=$("$probe" saved "$out/data/kesklunge/preferences.plist" SaveDataBGM)
  [ "$saved" = 0 ] || { echo "$way: the music switched off was not saved (it reads $saved)"; tail -20 "$out/log"; exit 1; }
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
  out=${out%/*}
  echo "ok: $way: exit status 0, the progress saved"
}

run kill
run TERM
run KILL
echo "ok: a display that goes away ends the game with its progress saved"
