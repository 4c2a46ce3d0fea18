#!/usr/bin/env bash
# SFTP download and upload of one file against OpenSSH's sshd, our client side by side with
# OpenSSH's own sftp client, same server, same file, same run. Prints figures only.
#   bash bench/sftp.sh            (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir  BIG_MIB=256
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TW_BENCH_BUILD:-$repo/build-bench}
big_mib=${BIG_MIB:-256}
for tool in sftp /usr/sbin/sshd; do command -v $tool >/dev/null || { echo "$tool missing: bash scripts/setup --peers" >&2; exit 1; }; done

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_SANITIZE=OFF >/dev/null
cmake --build "$build" --target protocols_tests >/dev/null

work=$(mktemp -d); chmod 755 "$work"
export TW_PEERS_DIR=$work/peers TW_PEER_USER=${TW_PEER_USER:-twbench} TW_PEER_PASSWORD=${TW_PEER_PASSWORD:-Secret123}
mkdir -p "$TW_PEERS_DIR/env" "$TW_PEERS_DIR/home"; chmod 755 "$TW_PEERS_DIR"
id "$TW_PEER_USER" >/dev/null 2>&1 || useradd -M -s /bin/bash "$TW_PEER_USER"
usermod -d "$TW_PEERS_DIR/home" "$TW_PEER_USER"
echo "$TW_PEER_USER:$TW_PEER_PASSWORD" | chpasswd
head -c $((big_mib * 1024 * 1024)) /dev/urandom > "$TW_PEERS_DIR/home/big.bin"
chown -R "$TW_PEER_USER:" "$TW_PEERS_DIR/home"
cleanup() { bash "$repo/tests/peers/sshd.sh" stop || true; rm -rf "$work"; }
trap cleanup EXIT
bash "$repo/tests/peers/sshd.sh" start
. "$TW_PEERS_DIR/env/sshd"

out=$(TW_SFTP_BENCH_PORT=$SSHD_PORT TW_SFTP_BENCH_FILE=big.bin TW_SFTP_BENCH_USER=$TW_PEER_USER \
      TW_SFTP_BENCH_PASSWORD=$TW_PEER_PASSWORD "$build/tests/protocols_tests" --gtest_filter=SFTPBenchPeer.Transfer 2>&1 | grep '^BENCH' || true)
[ -n "$out" ] || { echo "our transfer failed" >&2; exit 1; }
ours_down=$(sed 's/.*download_seconds=\([0-9.]*\).*/\1/' <<<"$out")
ours_up=$(sed 's/.*upload_seconds=\([0-9.]*\).*/\1/' <<<"$out")
cmp "$TW_PEERS_DIR/home/big.bin" "$TW_PEERS_DIR/home/big.bin.up" || { echo "our upload differs" >&2; exit 1; }

ssh_opts=(-q -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -i "$SSHD_KEYS/ed25519" -P "$SSHD_PORT")
timed_sftp() {  # batch file -> seconds
  local start end
  start=$(date +%s.%N)
  sftp "${ssh_opts[@]}" -b "$1" "$TW_PEER_USER@127.0.0.1" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}'
}
echo "get big.bin $work/got.bin" > "$work/get.txt"
echo "put $work/got.bin big.bin.sftp-up" > "$work/put.txt"
their_down=$(timed_sftp "$work/get.txt")
their_up=$(timed_sftp "$work/put.txt")

mbps() { awk -v s="$1" -v m="$big_mib" 'BEGIN {if (s > 0) printf "%.0f", m * 1.048576 / s; else print "-"}'; }
printf '%-30s %14s %14s\n' "measure (${big_mib} MiB)" "Tidewater" "OpenSSH sftp"
printf '%-30s %14s %14s\n' "download, MB/s" "$(mbps "$ours_down")" "$(mbps "$their_down")"
printf '%-30s %14s %14s\n' "upload, MB/s" "$(mbps "$ours_up")" "$(mbps "$their_up")"
awk -v o="$ours_down" -v t="$their_down" 'BEGIN {if (t > 0) printf "download time ratio (ours / sftp): %.2f\n", o / t}'
