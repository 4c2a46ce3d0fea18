#!/usr/bin/env bash
# Figures only: a 256 MiB download and upload with curl against the Wi-Fi FTP sharing server and
# against vsftpd, in the same run, on loopback.
#   BUILD=/path/to/build bash bench/ftpserver.sh      (SIZE_MB=256 by default; RUNS=3)
# A sanitizer build slows our side down: use a build without TW_SANITIZE for figures to quote.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$repo/build}
SIZE_MB=${SIZE_MB:-256}
RUNS=${RUNS:-3}
exe="$BUILD/tests/protocols_tests"
[ -x "$exe" ] || { echo "build protocols_tests first (BUILD=$BUILD)" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
export TW_PEERS_DIR="$work/peers" TW_PEER_USER=${TW_PEER_USER:-twbench}
server_pid=""
cleanup() {
  touch "$work/ours/stop" 2>/dev/null || true
  [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
  bash "$repo/tests/peers/peers.sh" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

bash "$repo/tests/peers/peers.sh" start >/dev/null
. "$TW_PEERS_DIR/env/common"
. "$TW_PEERS_DIR/env/vsftpd"

mkdir -p "$work/ours/home/Documents/Files"
head -c "${SIZE_MB}M" /dev/urandom > "$work/big.bin"
cp "$work/big.bin" "$work/ours/home/Documents/Files/big.bin"
cp "$work/big.bin" "$PEER_HOME/big.bin"
chown "$PEER_USER:" "$PEER_HOME/big.bin"

TW_BENCH_DIR="$work/ours" "$exe" --gtest_also_run_disabled_tests \
  --gtest_filter=FTPServerBench.DISABLED_ServeForBenchmark > "$work/ours.log" 2>&1 &
server_pid=$!
for _ in $(seq 300); do [ -f "$work/ours/port" ] && break; sleep 0.05; done
ours_port=$(cat "$work/ours/port")

# MB/s of one transfer, best of RUNS.
best() {
  local kind=$1 url=$2 best=0 speed
  for _ in $(seq "$RUNS"); do
    if [ "$kind" = get ]; then
      speed=$(curl -sS --max-time 300 -o /dev/null -w '%{speed_download}' "$url/big.bin")
    else
      speed=$(curl -sS --max-time 300 -T "$work/big.bin" -w '%{speed_upload}' "$url/up.bin")
    fi
    best=$(awk -v a="$best" -v b="$speed" 'BEGIN { print (b > a) ? b : a }')
  done
  awk -v s="$best" 'BEGIN { printf "%.1f", s / 1e6 }'
}

ours="ftp://anonymous:x@127.0.0.1:$ours_port"
theirs="ftp://$PEER_USER:$PEER_PASSWORD@127.0.0.1:$VSFTPD_PLAIN_PORT"
printf "%-28s %12s %12s %8s\n" "curl, ${SIZE_MB} MiB, best of $RUNS" "ours MB/s" "vsftpd MB/s" "vsftpd/ours"
for kind in get put; do
  a=$(best "$kind" "$ours")
  b=$(best "$kind" "$theirs")
  printf "%-28s %12s %12s %8s\n" "$kind" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", (a > 0) ? b / a : 0 }')"
done
