#!/usr/bin/env bash
# FTP client download and upload of one file, and explicit-TLS login-to-listing, against vsftpd,
# side by side with curl in the same run. Prints figures only.
#   bash bench/ftp-client.sh            (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir  BIG_MIB=256
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TW_BENCH_BUILD:-$repo/build-bench}
big_mib=${BIG_MIB:-256}
for tool in curl vsftpd; do command -v $tool >/dev/null || { echo "$tool missing: bash scripts/setup --peers" >&2; exit 1; }; done

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_SANITIZE=OFF >/dev/null
cmake --build "$build" --target protocols_tests >/dev/null

work=$(mktemp -d); chmod 755 "$work"
export TW_PEERS_DIR=$work/peers TW_PEER_USER=${TW_PEER_USER:-twbench} TW_PEER_PASSWORD=${TW_PEER_PASSWORD:-Secret123}
mkdir -p "$TW_PEERS_DIR/env" "$TW_PEERS_DIR/home"; chmod 755 "$TW_PEERS_DIR"
id "$TW_PEER_USER" >/dev/null 2>&1 || useradd -M -s /bin/bash "$TW_PEER_USER"
usermod -d "$TW_PEERS_DIR/home" "$TW_PEER_USER"
echo "$TW_PEER_USER:$TW_PEER_PASSWORD" | chpasswd
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$TW_PEERS_DIR/key.pem" -out "$TW_PEERS_DIR/cert.pem" 2>/dev/null
mkdir -p "$TW_PEERS_DIR/home/bench"
head -c $((big_mib * 1024 * 1024)) /dev/urandom > "$TW_PEERS_DIR/home/bench/big.bin"
chown -R "$TW_PEER_USER:" "$TW_PEERS_DIR/home"
cleanup() { bash "$repo/tests/peers/vsftpd.sh" stop || true; rm -rf "$work"; }
trap cleanup EXIT
bash "$repo/tests/peers/vsftpd.sh" start
. "$TW_PEERS_DIR/env/vsftpd"
folder=$TW_PEERS_DIR/home/bench

run_ours() {  # port [tls] -> BENCH line
  env TW_FTP_BENCH_PORT=$1 TW_FTP_BENCH_FOLDER=$folder TW_FTP_BENCH_USER=$TW_PEER_USER \
      TW_FTP_BENCH_PASSWORD=$TW_PEER_PASSWORD TW_FTP_BENCH_CERT=$TW_PEERS_DIR/cert.pem ${2:+TW_FTP_BENCH_TLS=1} \
      "$build/tests/protocols_tests" --gtest_filter=FTPTransferBench.Transfer 2>&1 | grep '^BENCH' || true
}
field() { sed "s/.*$1=\([0-9.-]*\).*/\1/" <<<"$2"; }
out=$(run_ours "$VSFTPD_PLAIN_PORT")
[ -n "$out" ] || { echo "our transfer failed" >&2; exit 1; }
cmp "$folder/big.bin" "$folder/big.bin.up" || { echo "our upload differs" >&2; exit 1; }
rm -f "$folder/big.bin.up"
tls_out=$(run_ours "$VSFTPD_PORT" tls)
rm -f "$folder/big.bin.up"

timed() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); awk -v a="$s" -v b="$e" 'BEGIN {printf "%.3f", b - a}'; }
url=ftp://127.0.0.1:$VSFTPD_PLAIN_PORT/$folder
auth=(-s -u "$TW_PEER_USER:$TW_PEER_PASSWORD")
their_down=$(timed curl "${auth[@]}" -o "$work/got.bin" "$url/big.bin")
their_up=$(timed curl "${auth[@]}" -T "$work/got.bin" "$url/big.bin.curl")
their_list=$(timed curl "${auth[@]}" --ssl-reqd --cacert "$TW_PEERS_DIR/cert.pem" "ftp://127.0.0.1:$VSFTPD_PORT/$folder/")

mbps() { awk -v s="$1" -v m="$big_mib" 'BEGIN {if (s > 0) printf "%.0f", m * 1.048576 / s; else print "-"}'; }
printf '%-36s %12s %12s\n' "measure (${big_mib} MiB)" "Tidewater" "curl"
printf '%-36s %12s %12s\n' "download, MB/s" "$(mbps "$(field download_seconds "$out")")" "$(mbps "$their_down")"
printf '%-36s %12s %12s\n' "upload, MB/s" "$(mbps "$(field upload_seconds "$out")")" "$(mbps "$their_up")"
printf '%-36s %12s %12s\n' "explicit TLS login to listing, s" "$(field list_seconds "$tls_out")" "$their_list"
