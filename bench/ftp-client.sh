#!/usr/bin/env bash
# FTP client download and upload of one file, and explicit-TLS login-to-listing, against vsftpd,
# side by side with curl in the same run. Prints figures only.
#   bash bench/ftp-client.sh            (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir  BIG_MIB=256
set -euo pipefail
big_mib=${BIG_MIB:-256}
for tool in curl vsftpd; do command -v $tool >/dev/null || { echo "$tool missing: bash scripts/setup --peers" >&2; exit 1; }; done

. "$(dirname "$0")/ftp-bench-setup.sh"
head -c $((big_mib * 1024 * 1024)) /dev/urandom > "$folder/big.bin"
chown -R "$TW_PEER_USER:" "$TW_PEERS_DIR/home"
cleanup() { bash "$repo/tests/peers/vsftpd.sh" stop || true; rm -rf "$work" "$mine"; }
trap cleanup EXIT
bash "$repo/tests/peers/vsftpd.sh" start
. "$TW_PEERS_DIR/env/vsftpd"

out=$(run_ours "$VSFTPD_PLAIN_PORT" "")
[ -n "$out" ] || { echo "our transfer failed" >&2; exit 1; }
cmp "$folder/big.bin" "$folder/big.bin.up" || { echo "our upload differs" >&2; exit 1; }
rm -f "$folder/big.bin.up"
tls_out=$(run_ours "$VSFTPD_PORT" tls)
rm -f "$folder/big.bin.up"

url=ftp://127.0.0.1:$VSFTPD_PLAIN_PORT/$folder
auth=(-s -u "$TW_PEER_USER:$TW_PEER_PASSWORD")
their_down=$(timed curl "${auth[@]}" -o "$mine/got.bin" "$url/big.bin")
their_up=$(timed curl "${auth[@]}" -T "$mine/got.bin" "$url/big.bin.curl")
their_list=$(timed curl "${auth[@]}" --ssl-reqd --cacert "$TW_PEERS_DIR/cert.pem" "ftp://127.0.0.1:$VSFTPD_PORT/$folder/")

mbps() { awk -v s="$1" -v m="$big_mib" 'BEGIN {if (s > 0) printf "%.0f", m * 1.048576 / s; else print "-"}'; }
printf '%-36s %12s %12s\n' "measure (${big_mib} MiB)" "Tidewater" "curl"
printf '%-36s %12s %12s\n' "download, MB/s" "$(mbps "$(field download_seconds "$out")")" "$(mbps "$their_down")"
printf '%-36s %12s %12s\n' "upload, MB/s" "$(mbps "$(field upload_seconds "$out")")" "$(mbps "$their_up")"
printf '%-36s %12s %12s\n' "explicit TLS login to listing, s" "$(field list_seconds "$tls_out")" "$their_list"
