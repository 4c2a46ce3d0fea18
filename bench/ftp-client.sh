#!/usr/bin/env bash
# FTP client against vsftpd, our client side by side with curl in the same run, one connection
# each. Prints figures only: the median and range (min-max) of RUNS runs per row, both sides' bytes checked.
#   bash bench/ftp-client.sh            (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir  BIG_MIB=256  RUNS=5
# What is timed, on both sides:
# - "transfer only": from the transfer command on a logged-in connection to the last byte. Ours
#   from the download or upload call to its end; curl's total less its pre-transfer time (connect,
#   login and data connection set-up). Our download ends in its temporary file, as curl's ends in
#   its output file: the Saved Files copy is not made.
# - "connect to done": ours from the call on a connection not yet connected; curl's total.
#   Neither counts its process start.
# - explicit TLS connect to listing: connect, AUTH TLS, login, the folder's listing.
# Every run's bytes are compared (size and SHA-256) with the server's file.
set -euo pipefail
big_mib=${BIG_MIB:-256}
for tool in curl vsftpd; do command -v $tool >/dev/null || { echo "$tool missing: bash scripts/setup --peers" >&2; exit 1; }; done

. "$(dirname "$0")/ftp-bench-setup.sh"
head -c $((big_mib * 1024 * 1024)) /dev/urandom > "$folder/big.bin"
cp "$folder/big.bin" "$mine/big.bin"
chown -R "$TW_PEER_USER:" "$TW_PEERS_DIR/home"
cleanup() { bash "$repo/tests/peers/vsftpd.sh" stop || true; rm -rf "$work" "$mine"; }
trap cleanup EXIT
bash "$repo/tests/peers/vsftpd.sh" start >/dev/null
. "$TW_PEERS_DIR/env/vsftpd"

url=ftp://127.0.0.1:$VSFTPD_PLAIN_PORT/$folder
auth=(-u "$TW_PEER_USER:$TW_PEER_PASSWORD")
declare -a o_down o_up o_down_c o_up_c o_list c_down c_up c_down_c c_up_c c_list
for _ in $(seq "$runs"); do
  out=$(run_ours Transfer "$VSFTPD_PLAIN_PORT" "" TW_FTP_BENCH_UPLOAD="$mine/big.bin" TW_FTP_BENCH_FROM_CONNECT=1 \
        TW_FTP_BENCH_KEEP="$mine/ours.bin")
  [ -n "$out" ] || { echo "our transfer failed" >&2; exit 1; }
  same_bytes "$folder/big.bin" "$mine/ours.bin" "our download"
  same_bytes "$folder/big.bin" "$folder/big.bin.up" "our upload"
  rm -f "$folder/big.bin.up" "$mine/ours.bin"
  o_down+=("$(field download_seconds "$out")"); o_up+=("$(field upload_seconds "$out")")
  o_down_c+=("$(field download_connect_seconds "$out")"); o_up_c+=("$(field upload_connect_seconds "$out")")
  out=$(run_ours Listing "$VSFTPD_PORT" tls)
  [ -n "$out" ] || { echo "our TLS listing failed" >&2; exit 1; }
  o_list+=("$(field list_seconds "$out")")

  read -r t a < <(curl_run "${auth[@]}" -o "$mine/curl.bin" "$url/big.bin")
  same_bytes "$folder/big.bin" "$mine/curl.bin" "curl's download"; rm -f "$mine/curl.bin"
  c_down+=("$t"); c_down_c+=("$a")
  read -r t a < <(curl_run "${auth[@]}" -o /dev/null -T "$mine/big.bin" "$url/big.bin.curl")
  same_bytes "$folder/big.bin" "$folder/big.bin.curl" "curl's upload"; rm -f "$folder/big.bin.curl"
  c_up+=("$t"); c_up_c+=("$a")
  read -r t a < <(curl_run "${auth[@]}" --ssl-reqd --cacert "$TW_PEERS_DIR/cert.pem" -o "$mine/list.txt" \
                    "ftp://127.0.0.1:$VSFTPD_PORT/$folder/")
  grep -q 'big.bin' "$mine/list.txt" || { echo "curl's TLS listing lacks big.bin" >&2; exit 1; }
  c_list+=("$a")
done

echo "FTP client against vsftpd, loopback"
table_header curl
row time "download ${big_mib} MiB, transfer only, s" "${o_down[*]}" "${c_down[*]}"
row time "upload ${big_mib} MiB, transfer only, s" "${o_up[*]}" "${c_up[*]}"
row time "download ${big_mib} MiB, connect to done, s" "${o_down_c[*]}" "${c_down_c[*]}"
row time "upload ${big_mib} MiB, connect to done, s" "${o_up_c[*]}" "${c_up_c[*]}"
row time "explicit TLS, connect to listing, s" "${o_list[*]}" "${c_list[*]}"
