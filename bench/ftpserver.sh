#!/usr/bin/env bash
# The Wi-Fi FTP sharing server against vsftpd: curl downloads and uploads one file from each, in
# the same run, on loopback, one connection each. Prints figures only: the median and range (min-max) of RUNS runs per row, both sides' bytes checked. Ours is served by the
# application as the console starts it (tidewater --sharing-ports, FTPServer switched on): the
# application's own server and delegate, no test harness.
#   bash bench/ftpserver.sh            (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir  BIG_MIB=256  RUNS=5
# What is timed, on both servers, is the transfer alone: curl's total less its pre-transfer time,
# so vsftpd's password login (slow, through PAM) and our anonymous one are both left out. Uploads
# are timed twice per run: as a new file, then replacing that file. Both servers' files live in
# the same folder on disk; every transfer's bytes are compared (size and SHA-256).
set -euo pipefail
big_mib=${BIG_MIB:-256}
for tool in curl vsftpd; do command -v $tool >/dev/null || { echo "$tool missing: bash scripts/setup --peers" >&2; exit 1; }; done

BENCH_ON_DISK=1 BENCH_TARGETS=tidewater . "$(dirname "$0")/ftp-bench-setup.sh"
ours_files=$work/ours/home/Documents/Files
mkdir -p "$ours_files"
head -c $((big_mib * 1024 * 1024)) /dev/urandom > "$mine/big.bin"
cp "$mine/big.bin" "$ours_files/big.bin"
cp "$mine/big.bin" "$folder/big.bin"
chown -R "$TW_PEER_USER:" "$TW_PEERS_DIR/home"
cleanup() {
  app_stop
  bash "$repo/tests/peers/vsftpd.sh" stop >/dev/null 2>&1 || true
  rm -rf "$work" "$mine"
}
trap cleanup EXIT
bash "$repo/tests/peers/vsftpd.sh" start >/dev/null
. "$TW_PEERS_DIR/env/vsftpd"

app_start "$work/ours/home"

declare -A t
add() { t[$1]="${t[$1]:-} $2"; }
# one SIDE URL SERVERFOLDER: a download, an upload as a new file, an upload replacing it.
one() {
  local s
  read -r s _ < <(curl_run -o "$mine/got.bin" "$2/big.bin"); add "$1_get" "$s"
  same_bytes "$mine/big.bin" "$mine/got.bin" "download from $1"; rm -f "$mine/got.bin"
  rm -f "$3/up.bin"
  read -r s _ < <(curl_run -o /dev/null -T "$mine/big.bin" "$2/up.bin"); add "$1_put" "$s"
  same_bytes "$mine/big.bin" "$3/up.bin" "upload to $1"
  read -r s _ < <(curl_run -o /dev/null -T "$mine/big.bin" "$2/up.bin"); add "$1_replace" "$s"
  same_bytes "$mine/big.bin" "$3/up.bin" "replacing upload to $1"
  rm -f "$3/up.bin"
}
for _ in $(seq "$runs"); do
  one ours "ftp://anonymous:x@127.0.0.1:$app_ftp" "$ours_files"
  one vsftpd "ftp://$TW_PEER_USER:$TW_PEER_PASSWORD@127.0.0.1:$VSFTPD_PLAIN_PORT/$folder" "$folder"
done

echo "FTP sharing server (served by the application) against vsftpd, curl as the client, loopback (transfer only)"
table_header vsftpd
row time "download ${big_mib} MiB, s" "${t[ours_get]}" "${t[vsftpd_get]}"
row time "upload ${big_mib} MiB, new file, s" "${t[ours_put]}" "${t[vsftpd_put]}"
row time "upload ${big_mib} MiB, replacing the file, s" "${t[ours_replace]}" "${t[vsftpd_replace]}"
