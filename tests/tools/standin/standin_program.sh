#!/usr/bin/env bash
# kl-standin as a program: prints its bases and the authority's file, answers
# on the http port, logs the request and removes its scratch folder when
# stopped; --hostile makes every answer the hostile one named; --reward-pictures
# puts that many megabytes of pictures on the reward's page.
set -euo pipefail
program=$1
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$program" >"$out" 2>"$err" &
pid=$!
# Polls for each line it waits for, up to 2 minutes on a busy machine.
for _ in $(seq 2400); do grep -q '^ca ' "$out" && break; sleep 0.05; done
http=$(awk '/^http /{print $2}' "$out")
ca=$(awk '/^ca /{print $2}' "$out")
[[ $http =~ ^http://127\.0\.0\.1:([0-9]+)/$ ]] || { echo "no http base: $(cat "$out" "$err")"; kill "$pid"; exit 1; }
port=${BASH_REMATCH[1]}
grep -q '^https https://127\.0\.0\.1:[0-9]*/$' "$out" || { echo "no https base"; kill "$pid"; exit 1; }
[ -s "$ca" ] || { echo "no authority file"; kill "$pid"; exit 1; }

exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /kesklunge/kesk/IAP/LifeMax_ShopEvent.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
reply=$(cat <&3)
exec 3>&-
[[ $reply == "HTTP/1.1 200"* && $reply == *LifeMax_ShopEvent* ]] || { echo "bad reply: $reply"; kill "$pid"; exit 1; }

for _ in $(seq 2400); do grep -q 'http GET /kesklunge/kesk/IAP/LifeMax_ShopEvent.txt' "$err" && break; sleep 0.05; done
grep -q 'http GET /kesklunge/kesk/IAP/LifeMax_ShopEvent.txt' "$err" || { echo "request not logged"; kill "$pid"; exit 1; }
kill -TERM "$pid"
wait "$pid"
[ ! -e "$ca" ] || { echo "scratch certificates left behind"; exit 1; }

status=0
"$program" --hostile nonsense >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || { echo "an unknown hostile answer was taken (status $status)"; exit 1; }
"$program" --no-https --hostile redirect-file >"$out" 2>"$err" &
pid=$!
for _ in $(seq 2400); do grep -q '^http ' "$out" && break; sleep 0.05; done
[[ $(awk '/^http /{print $2}' "$out") =~ ^http://127\.0\.0\.1:([0-9]+)/$ ]] || { echo "no http base"; kill "$pid"; exit 1; }
exec 3<>"/dev/tcp/127.0.0.1/${BASH_REMATCH[1]}"
printf 'GET /kesklunge/kesk/IAP/LifeMax_ShopEvent.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
reply=$(cat <&3)
exec 3>&-
kill -TERM "$pid"
wait "$pid"
[[ $reply == "HTTP/1.1 302"* && $reply == *"Location: file:///etc/passwd"* ]] || { echo "not redirected: $reply"; exit 1; }

status=0
"$program" --reward-pictures 0 >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || { echo "pictures of 0 megabytes were taken (status $status)"; exit 1; }
"$program" --no-https --reward-pictures 3 >"$out" 2>"$err" &
pid=$!
for _ in $(seq 2400); do grep -q '^http ' "$out" && break; sleep 0.05; done
[[ $(awk '/^http /{print $2}' "$out") =~ ^http://127\.0\.0\.1:([0-9]+)/$ ]] || { echo "no http base"; kill "$pid"; exit 1; }
port=${BASH_REMATCH[1]}
get() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$1" >&3
  tr -d '\0' <&3 | head -c 2000
  exec 3>&-
}
page=$(get /rewards/pages/perk1.html)
picture=$(get /rewards/static/picture-3.png)
kill -TERM "$pid"
wait "$pid"
[ "$(grep -o 'src="../static/picture-[123].png"' <<<"$page" | sort -u | wc -l)" = 3 ] || { echo "no pictures: $page"; exit 1; }
length=$(grep -ai '^content-length:' <<<"$picture" | tr -dc 0-9)
[[ $picture == *$'\r\n\r\n'$'\x89'PNG* && $length -gt 990000 && $length -le 1000000 ]] ||
  { echo "not a picture of a megabyte: length $length"; exit 1; }
echo ok
