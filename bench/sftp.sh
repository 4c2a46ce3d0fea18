#!/usr/bin/env bash
# SFTP download and upload of one file against OpenSSH's sshd, our client side by side with
# OpenSSH's own sftp client, same server, same file, same run. Prints figures only.
# Times the transfer alone on both sides: ours from the transfer call to the last byte on a
# logged-in connection; OpenSSH's whole run minus the median of the same number of empty
# sessions (process start and login) timed in the same run. Both sides' bytes are compared with
# the server's file. Median and range over RUNS runs.
#   bash bench/sftp.sh            (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir  BIG_MIB=256  RUNS=5
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TW_BENCH_BUILD:-$repo/build-bench}
big_mib=${BIG_MIB:-256}
runs=${RUNS:-5}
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

ssh_opts=(-q -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -i "$SSHD_KEYS/ed25519" -P "$SSHD_PORT")
timed_sftp() {  # batch file -> seconds
  local start end
  start=$(date +%s.%N)
  sftp "${ssh_opts[@]}" -b "$1" "$TW_PEER_USER@127.0.0.1" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}'
}
: > "$work/empty.txt"
echo "get big.bin $work/got.bin" > "$work/get.txt"
echo "put $work/got.bin big.bin.sftp-up" > "$work/put.txt"
server=$TW_PEERS_DIR/home/big.bin
same() { cmp -s "$server" "$1" || { echo "$2 differs from the server's file" >&2; exit 1; }; }

ours_down=(); ours_up=(); their_down=(); their_up=(); sessions=()
for _ in $(seq "$runs"); do
  out=$(TW_SFTP_BENCH_PORT=$SSHD_PORT TW_SFTP_BENCH_FILE=big.bin TW_SFTP_BENCH_USER=$TW_PEER_USER \
        TW_SFTP_BENCH_PASSWORD=$TW_PEER_PASSWORD "$build/tests/protocols_tests" --gtest_filter=SFTPBenchPeer.Transfer 2>&1 | grep '^BENCH' || true)
  [ -n "$out" ] || { echo "our transfer failed" >&2; exit 1; }
  ours_down+=("$(sed 's/.*download_seconds=\([0-9.]*\).*/\1/' <<<"$out")")
  ours_up+=("$(sed 's/.*upload_seconds=\([0-9.]*\).*/\1/' <<<"$out")")
  same "$TW_PEERS_DIR/home/big.bin.up" "our upload"
  sessions+=("$(timed_sftp "$work/empty.txt")")
  their_down+=("$(timed_sftp "$work/get.txt")")
  same "$work/got.bin" "OpenSSH's download"
  their_up+=("$(timed_sftp "$work/put.txt")")
  same "$TW_PEERS_DIR/home/big.bin.sftp-up" "OpenSSH's upload"
  rm -f "$TW_PEERS_DIR/home/big.bin.up" "$TW_PEERS_DIR/home/big.bin.sftp-up" "$work/got.bin"
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
session=$(median "${sessions[@]}")
# MB/s for each run's seconds (less the session start for OpenSSH): "median [min-max]".
rate() {
  local less=$1; shift
  printf '%s\n' "$@" | awk -v m="$big_mib" -v l="$less" '{s = $1 - l; print (s > 0 ? m * 1.048576 / s : 0)}' | sort -g |
    awk '{v[NR] = $1} END {printf "%.0f [%.0f-%.0f]", v[int((NR + 1) / 2)], v[1], v[NR]}'
}
printf 'OpenSSH sftp session start and login (subtracted): median %s s over %s runs\n' "$session" "$runs"
printf '%-24s %22s %22s\n' "measure (${big_mib} MiB)" "Tidewater" "OpenSSH sftp"
printf '%-24s %22s %22s\n' "download, MB/s" "$(rate 0 "${ours_down[@]}")" "$(rate "$session" "${their_down[@]}")"
printf '%-24s %22s %22s\n' "upload, MB/s" "$(rate 0 "${ours_up[@]}")" "$(rate "$session" "${their_up[@]}")"
