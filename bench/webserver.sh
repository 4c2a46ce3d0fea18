#!/usr/bin/env bash
# The Wi-Fi HTTP sharing server against nginx (one worker, sendfile, autoindex, no access log),
# same machine, same files, same run. Prints figures only: the median and range (min-max) of RUNS runs per row, both sides' bytes checked. Ours is served by the application as
# the console starts it (tidewater --sharing-ports, WebServer switched on): the application's own
# server and delegate, no test harness.
#   bash bench/webserver.sh            (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir  WRK_SECONDS=5  BIG_MIB=256  RUNS=5
# What is measured, on both servers:
# - requests per second with wrk -t2 -c16, each request on its own connection (Connection: close);
# - the big download's transfer time: curl's total less its pre-transfer time (the connect).
# The folder page's bytes per request are printed beside the row; every run compares the 1 KiB
# file's and the big file's bytes (size and SHA-256) from both servers.
set -euo pipefail
. "$(dirname "$0")/bench-lib.sh"
seconds=${WRK_SECONDS:-5}
big_mib=${BIG_MIB:-256}
for tool in wrk curl nginx; do command -v $tool >/dev/null || { echo "$tool missing: bash scripts/setup --peers" >&2; exit 1; }; done
bench_build tidewater

work=$(mktemp -d); chmod 755 "$work"
export TW_PEERS_DIR=$work/peers
home=$work/home; files=$home/Documents/Files
mkdir -p "$files/folder500" "$TW_PEERS_DIR/env"
head -c 1024 /dev/urandom > "$files/1k.bin"
head -c $((big_mib * 1024 * 1024)) /dev/urandom > "$files/big.bin"
for i in $(seq -w 1 500); do echo "entry $i" > "$files/folder500/file-$i.txt"; done
chmod -R a+rX "$work"

cleanup() {
  app_stop
  bash "$repo/tests/peers/nginx.sh" stop || true
  rm -rf "$work"
}
trap cleanup EXIT

app_start "$home"
ours_url=http://127.0.0.1:$app_web
NGINX_ROOT=$files bash "$repo/tests/peers/nginx.sh" start
. "$TW_PEERS_DIR/env/nginx"
nginx_url=http://127.0.0.1:$NGINX_PORT

rps() {  # url -> requests per second (a new connection per request)
  local r
  r=$(wrk -t2 -c16 -d"${seconds}s" -H 'Connection: close' "$1" 2>/dev/null | awk '/Requests\/sec/ {print $2}')
  [ -n "$r" ] || { echo "wrk failed on $1" >&2; exit 1; }
  echo "$r"
}
page_bytes() { curl -s -o /dev/null -w '%{size_download}' "$1/folder500/"; }

declare -A t
add() { t[$1]="${t[$1]:-} $2"; }
for _ in $(seq "$runs"); do
  for side in ours nginx; do
    url=${side}_url; url=${!url}
    curl -s -o "$work/got.1k" "$url/1k.bin"; same_bytes "$files/1k.bin" "$work/got.1k" "1 KiB file from $side"
    add "${side}_1k" "$(rps "$url/1k.bin")"
    add "${side}_page" "$(rps "$url/folder500/")"
    read -r s _ < <(curl_run -o "$work/got.bin" "$url/big.bin"); add "${side}_big" "$s"
    same_bytes "$files/big.bin" "$work/got.bin" "big file from $side"; rm -f "$work/got.bin"
  done
done

echo "HTTP sharing server (served by the application) against nginx, loopback"
table_header nginx
FMT=%.0f row rate "1 KiB file, requests/s (wrk -t2 -c16, close)" "${t[ours_1k]}" "${t[nginx_1k]}"
FMT=%.0f row rate "500-entry folder page, requests/s" "${t[ours_page]}" "${t[nginx_page]}" \
  "bytes per page: $(page_bytes "$ours_url") / $(page_bytes "$nginx_url")"
row time "${big_mib} MiB download, transfer only, s" "${t[ours_big]}" "${t[nginx_big]}"
