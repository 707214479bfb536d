#!/usr/bin/env bash
# An ad's link in a real window under Xvfb, with the desktop's opener a logging
# stand-in first on the PATH: the link names its target in a form readers can
# take in two ways (user information ending in a backslash before the stand-in's
# host). The game fetches the target from the stand-in on 127.0.0.1, and the
# text it hands the desktop must read as that same host: the host is what
# follows the last "@" before the first "/", "\", "?" or "#", as a browser reads it.
set -euo pipefail
bin=$1 standin=$2
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
out=$(mktemp -d)
trap 'kill "$spid" 2>/dev/null || true; rm -rf "$out"' EXIT
mkdir "$out/bin"
cat > "$out/bin/xdg-open" <<OPENER
#!/bin/sh
printf '%s\n' "\$1" >> "$out/opened"
OPENER
chmod +x "$out/bin/xdg-open"

"$standin" --no-https --ad-target 'http://127.0.0.2\@{host}/ads/go/7' >"$out/standin" 2>"$out/requests" &
spid=$!
source "$(dirname "$0")/xvfb_drive.sh"
end=$(deadline 120)
until grep -q '^http ' "$out/standin" || ! before "$end"; do sleep 0.05; done
base=$(awk '/^http /{print $2}' "$out/standin")
[ -n "$base" ] || { echo "the stand-in did not start: $(cat "$out/requests")"; exit 1; }

cat > "$out/drive.sh" <<'DRIVE'
#!/usr/bin/env bash
set -eu
bin=$1 out=$2 base=$3
# A busy machine may take longer than the ad's usual 20 s to load its page.
PATH="$out/bin:$PATH" XDG_DATA_HOME="$out/data" "$bin" --window 480x320 --seed 3 --services "$base" --open-urls \
  --ad-page-seconds 120 > "$out/log" 2>&1 &
pid=$!
source "$4"
findwindow
nocome+=("CrossBannerCtr :: CH No")  # the ad was given up
waitfor "CrossBannerCtr :: CH Display"
clicklog 240 224 "CrossBannerCtr :: CH click"  # the page's download button, once the page takes clicks
waitfor "pf: open URL"
# The opener is started as the link is opened; it writes its line at once.
nocome+=("pf: cannot start xdg-open")
pollfor 60 "the opener's line" test -s "$out/opened" || true
kill -TERM $pid
wait $pid || true
DRIVE
chmod +x "$out/drive.sh"
env -u WAYLAND_DISPLAY xvfb-run -a -s "-screen 0 800x600x24 -noreset" "$out/drive.sh" "$bin" "$out" "$base" "$(dirname "$0")/xvfb_drive.sh"

grep -q "CrossBannerCtr :: CH click" "$out/log" || { echo "the ad's link was never clicked"; tail -20 "$out/log"; exit 1; }
end=$(deadline 120)
until grep -q 'http GET /ads/go/7' "$out/requests" || ! before "$end"; do sleep 0.05; done
grep -q 'http GET /ads/go/7' "$out/requests" || { echo "the game never fetched the target"; exit 1; }
[ -s "$out/opened" ] || { echo "nothing was handed to the desktop"; grep "open URL" "$out/log"; exit 1; }
[ "$(wc -l < "$out/opened")" = 1 ] || { echo "more than one link handed over:"; cat "$out/opened"; exit 1; }
text=$(cat "$out/opened")
case $text in
  *'\'* | *[[:cntrl:]]*) echo "handed over with a backslash or control character: $text"; exit 1 ;;
esac
rest=${text#*://}
authority=${rest%%[/\\?#]*}
host=${authority##*@}
host=${host%:*}
[ "$host" = 127.0.0.1 ] || { echo "handed over $text, which reads as host $host, not 127.0.0.1"; exit 1; }
echo "ok: the desktop was handed $text, read as the host the game fetched"
