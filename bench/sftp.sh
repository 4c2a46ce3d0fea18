#!/usr/bin/env bash
# SFTP download and upload of one file against OpenSSH's sshd, our client side by side with
# OpenSSH's own sftp client, same server, same file, same run, one session each. Prints figures only.
#   bash bench/sftp.sh            (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir  BIG_MIB=256  RUNS=5
# What is timed, on both sides:
# - "transfer only": ours from the transfer call to the last byte on a logged-in session;
#   OpenSSH's whole run less the median of as many empty sessions (process start and login)
#   timed in the same run.
# - "connect to done": ours the connect (with login) plus the transfer; OpenSSH's whole run.
# Both sides' bytes are compared (size and SHA-256) with the server's file.
set -euo pipefail
. "$(dirname "$0")/bench-lib.sh"
big_mib=${BIG_MIB:-256}
for tool in sftp /usr/sbin/sshd; do command -v $tool >/dev/null || { echo "$tool missing: bash scripts/setup --peers" >&2; exit 1; }; done
bench_build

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
bash "$repo/tests/peers/sshd.sh" start >/dev/null
. "$TW_PEERS_DIR/env/sshd"

ssh_opts=(-q -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -i "$SSHD_KEYS/ed25519" -P "$SSHD_PORT")
timed_sftp() { timed sftp "${ssh_opts[@]}" -b "$1" "$TW_PEER_USER@127.0.0.1"; }
: > "$work/empty.txt"
echo "get big.bin $work/got.bin" > "$work/get.txt"
echo "put $work/got.bin big.bin.sftp-up" > "$work/put.txt"
server=$TW_PEERS_DIR/home/big.bin

ours_down=(); ours_up=(); ours_down_c=(); ours_up_c=(); their_down=(); their_up=(); sessions=()
for _ in $(seq "$runs"); do
  out=$(TW_SFTP_BENCH_PORT=$SSHD_PORT TW_SFTP_BENCH_FILE=big.bin TW_SFTP_BENCH_USER=$TW_PEER_USER \
        TW_SFTP_BENCH_PASSWORD=$TW_PEER_PASSWORD "$build/tests/protocols_tests" --gtest_filter=SFTPBenchPeer.Transfer 2>&1 | grep '^BENCH' || true)
  [ -n "$out" ] || { echo "our transfer failed" >&2; exit 1; }
  f() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$out"; }
  ours_down+=("$(f download_seconds)"); ours_up+=("$(f upload_seconds)")
  ours_down_c+=("$(plus "$(f download_seconds)" "$(f connect_seconds)")")
  ours_up_c+=("$(plus "$(f upload_seconds)" "$(f connect_seconds)")")
  same_bytes "$server" "$TW_PEERS_DIR/home/big.bin.up" "our upload"
  sessions+=("$(timed_sftp "$work/empty.txt")")
  their_down+=("$(timed_sftp "$work/get.txt")")
  same_bytes "$server" "$work/got.bin" "OpenSSH's download"
  their_up+=("$(timed_sftp "$work/put.txt")")
  same_bytes "$server" "$TW_PEERS_DIR/home/big.bin.sftp-up" "OpenSSH's upload"
  rm -f "$TW_PEERS_DIR/home/big.bin.up" "$TW_PEERS_DIR/home/big.bin.sftp-up" "$work/got.bin"
done

session=$(median "${sessions[@]}")
echo "SFTP against OpenSSH's sshd, loopback"
table_header "OpenSSH sftp"
row time "download ${big_mib} MiB, transfer only, s" "${ours_down[*]}" "$(minus "$session" "${their_down[@]}")"
row time "upload ${big_mib} MiB, transfer only, s" "${ours_up[*]}" "$(minus "$session" "${their_up[@]}")"
row time "download ${big_mib} MiB, connect to done, s" "${ours_down_c[*]}" "${their_down[*]}"
row time "upload ${big_mib} MiB, connect to done, s" "${ours_up_c[*]}" "${their_up[*]}"
note "OpenSSH sftp session start and login (subtracted above): median $session s"
