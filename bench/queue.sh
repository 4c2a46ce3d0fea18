#!/usr/bin/env bash
# The transfer queue beside reference tools, same machine, same run. Prints figures only:
# median and range (min-max) of RUNS runs each.
#   - 5,000 adds (duplicate check, insert and commit each) beside the sqlite3 tool running the same
#     INSERTs, one transaction each, both on a WAL database with synchronous=FULL;
#   - loading the 5,000 saved jobs;
#   - a folder of 1,000 files downloaded from vsftpd beside `lftp mirror`.
#   bash bench/queue.sh       (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir RUNS=5 ADDS=5000 FILES=1000
set -euo pipefail
. "$(dirname "$0")/bench-lib.sh"
adds=${ADDS:-5000}; files=${FILES:-1000}
for tool in sqlite3 lftp vsftpd; do command -v $tool >/dev/null || { echo "$tool missing: bash scripts/setup --peers" >&2; exit 1; }; done

bench_build remote_tests

work=$(mktemp -d); chmod 755 "$work"
export TW_PEERS_DIR=$work/peers TW_PEER_USER=${TW_PEER_USER:-twbench} TW_PEER_PASSWORD=${TW_PEER_PASSWORD:-Secret123}
mkdir -p "$TW_PEERS_DIR/env" "$TW_PEERS_DIR/home"; chmod 755 "$TW_PEERS_DIR"
id "$TW_PEER_USER" >/dev/null 2>&1 || useradd -M -s /bin/bash "$TW_PEER_USER"
usermod -d "$TW_PEERS_DIR/home" "$TW_PEER_USER"
echo "$TW_PEER_USER:$TW_PEER_PASSWORD" | chpasswd
cleanup() { bash "$repo/tests/peers/vsftpd.sh" stop >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.4f", b - a}'; }
# median and range of the numbers on standard input
stats() { sort -g | awk '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2; printf "%.3f (%.3f-%.3f)", m, v[1], v[NR]}'; }

# The sqlite3 tool: the same table, the same INSERTs, each its own transaction.
schema="CREATE TABLE 'batchlist' ('pk' integer primary key, 'action' VARCHAR(10) DEFAULT '', 'filename' VARCHAR(120) DEFAULT '', 'path' VARCHAR(250) DEFAULT '', 'server' VARCHAR(120) DEFAULT '', 'user' VARCHAR(80) DEFAULT '', 'password' VARCHAR(80) DEFAULT '', 'start' integer DEFAULT '0', 'size' integer DEFAULT '0', 'localpath' VARCHAR(500) DEFAULT '', 'cleanfile' integer DEFAULT '0', 'roworder' integer DEFAULT '9999', 'port' integer DEFAULT '21', 'protocol' VARCHAR(8) DEFAULT 'ftp');"
{
  echo "PRAGMA journal_mode=WAL;"; echo "PRAGMA synchronous=FULL;"; echo "$schema"
  for i in $(seq 0 $((adds - 1))); do
    echo "INSERT INTO batchlist (action, filename, path, server, port, user, password, localpath, size, cleanfile, protocol) VALUES ('2', 'file-$i.bin', '/pub/folder', 'ftp.example.com', 21, 'user', '', '/Files/in', $((1000 + i)), 0, 'ftp');"
  done
} > "$work/inserts.sql"

: > "$work/ours-adds"; : > "$work/ours-load"; : > "$work/cli-adds"
for r in $(seq "$runs"); do
  out=$(TMPDIR=$work TW_QUEUE_BENCH_ADDS=$adds "$build/tests/remote_tests" --gtest_filter=QueueBench.AddsAndLoad 2>/dev/null | grep '^BENCH')
  sed 's/.*adds_seconds=\([0-9.]*\).*/\1/' <<<"$out" >> "$work/ours-adds"
  sed 's/.*load_seconds=\([0-9.]*\).*/\1/' <<<"$out" >> "$work/ours-load"
  rm -f "$work/cli.db"*
  a=$(now); sqlite3 "$work/cli.db" < "$work/inserts.sql" >/dev/null; b=$(now)
  elapsed "$a" "$b" >> "$work/cli-adds"; echo >> "$work/cli-adds"
done

# A folder of small files on vsftpd (whose TLS instances want the peers' certificate).
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$TW_PEERS_DIR/key.pem" -out "$TW_PEERS_DIR/cert.pem" \
  -days 1 -subj /CN=127.0.0.1 2>/dev/null
chmod 644 "$TW_PEERS_DIR/key.pem"
bash "$repo/tests/peers/vsftpd.sh" start >/dev/null
. "$TW_PEERS_DIR/env/vsftpd"
tree=$TW_PEERS_DIR/home/tree
mkdir -p "$tree"
for i in $(seq "$files"); do head -c $((i * 37 % 9000 + 1)) /dev/urandom > "$tree/f$i.bin"; done
chown -R "$TW_PEER_USER:" "$TW_PEERS_DIR/home"
: > "$work/ours-folder"; : > "$work/lftp-folder"
for r in $(seq "$runs"); do
  out=$(TMPDIR=$work TW_QUEUE_BENCH_PORT=$VSFTPD_PLAIN_PORT TW_QUEUE_BENCH_FOLDER=$tree TW_QUEUE_BENCH_USER=$TW_PEER_USER \
        TW_QUEUE_BENCH_PASSWORD=$TW_PEER_PASSWORD "$build/tests/remote_tests" --gtest_filter=QueueBench.FolderDownload 2>/dev/null | grep '^BENCH' || true)
  # The test checks that every file arrived with its bytes; no figure means it did not.
  [ -n "$out" ] || { echo "folder download: failed, or a file's bytes differ" >&2; exit 1; }
  sed 's/.*folder_seconds=\([0-9.]*\).*/\1/' <<<"$out" >> "$work/ours-folder"
  rm -rf "$work/mirror"
  a=$(now)
  lftp -u "$TW_PEER_USER,$TW_PEER_PASSWORD" -p "$VSFTPD_PLAIN_PORT" -e "set ftp:ssl-allow no; mirror $tree $work/mirror; quit" 127.0.0.1 >/dev/null
  b=$(now)
  elapsed "$a" "$b" >> "$work/lftp-folder"; echo >> "$work/lftp-folder"
  diff -rq "$tree" "$work/mirror" >/dev/null || { echo "lftp mirror: bytes differ from $tree" >&2; exit 1; }
done

printf '%-44s %26s %26s\n' "measure, seconds: median (range), $runs runs" "Tidewater" "reference"
printf '%-44s %26s %26s\n' "$adds adds, WAL, synchronous=FULL" "$(grep . "$work/ours-adds" | stats)" "sqlite3: $(grep . "$work/cli-adds" | stats)"
printf '%-44s %26s %26s\n' "loading $adds saved jobs" "$(grep . "$work/ours-load" | stats)" "-"
# ours / lftp's, of the medians: above 1 we are slower
median_of() { grep . "$1" | stats | cut -d' ' -f1; }
folder_ratio=$(awk -v a="$(median_of "$work/ours-folder")" -v b="$(median_of "$work/lftp-folder")" 'BEGIN {printf "%.2f", a / b}')
printf '%-44s %26s %26s %s\n' "folder of $files files from vsftpd" "$(grep . "$work/ours-folder" | stats)" "lftp mirror: $(grep . "$work/lftp-folder" | stats)" " time ratio $folder_ratio"
