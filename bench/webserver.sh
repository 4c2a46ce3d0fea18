#!/usr/bin/env bash
# Web sharing server against nginx, same machine, same files, same run. Prints figures only.
#   bash bench/webserver.sh            (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir  WRK_SECONDS=5  BIG_MIB=256
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TW_BENCH_BUILD:-$repo/build-bench}
seconds=${WRK_SECONDS:-5}
big_mib=${BIG_MIB:-256}
for tool in wrk curl nginx; do command -v $tool >/dev/null || { echo "$tool missing: bash scripts/setup --peers" >&2; exit 1; }; done

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_SANITIZE=OFF >/dev/null
cmake --build "$build" --target protocols_tests >/dev/null

work=$(mktemp -d); chmod 755 "$work"
home=$work/home; files=$home/Documents/Files
mkdir -p "$files/folder500" "$work/peers/env"
head -c 1024 /dev/urandom > "$files/1k.bin"
head -c $((big_mib * 1024 * 1024)) /dev/urandom > "$files/big.bin"
for i in $(seq -w 1 500); do echo "entry $i" > "$files/folder500/file-$i.txt"; done
chmod -R a+rX "$work"

server_pid=""
cleanup() {
  touch "$home/stop"
  [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
  TW_PEERS_DIR=$work/peers bash "$repo/tests/peers/nginx.sh" stop || true
  rm -rf "$work"
}
trap cleanup EXIT

TW_WEBSERVER_BENCH_HOME=$home "$build/tests/protocols_tests" --gtest_filter=WebServerBench.Serve >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 300); do [ -s "$home/port" ] && break; sleep 0.02; done
ours=$(cat "$home/port")
TW_PEERS_DIR=$work/peers NGINX_ROOT=$files bash "$repo/tests/peers/nginx.sh" start
. "$work/peers/env/nginx"

rps() {  # url -> requests per second (HTTP/1.0 style: a new connection per request)
  wrk -t2 -c16 -d"${seconds}s" -H 'Connection: close' "$1" 2>/dev/null | awk '/Requests\/sec/ {print $2}'
}
best_mbps() {  # url -> best MB/s of three downloads
  local best=0 s
  for _ in 1 2 3; do
    s=$(curl -s -o /dev/null -w '%{speed_download}' "$1")
    best=$(awk -v a="$best" -v b="$s" 'BEGIN {print (b > a) ? b : a}')
  done
  awk -v b="$best" 'BEGIN {printf "%.0f", b / 1000000}'
}

ours_url=http://127.0.0.1:$ours
nginx_url=http://127.0.0.1:$NGINX_PORT
cmp <(curl -s "$ours_url/big.bin") "$files/big.bin" || { echo "our download differs" >&2; exit 1; }

printf '%-34s %14s %14s\n' "measure" "Tidewater" "nginx"
printf '%-34s %14s %14s\n' "1 KiB file, requests/s (wrk)" "$(rps "$ours_url/1k.bin")" "$(rps "$nginx_url/1k.bin")"
printf '%-34s %14s %14s\n' "500-entry folder page, requests/s" "$(rps "$ours_url/folder500/")" "$(rps "$nginx_url/folder500/")"
o=$(best_mbps "$ours_url/big.bin"); n=$(best_mbps "$nginx_url/big.bin")
printf '%-34s %14s %14s\n' "${big_mib} MiB download, MB/s (curl)" "$o" "$n"
awk -v o="$o" -v n="$n" 'BEGIN {if (o > 0) printf "download time ratio (ours / nginx): %.2f\n", n / o}'
