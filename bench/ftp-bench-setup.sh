# Sourced by the FTP client benchmarks: builds the optimised, unsanitised test executable and
# makes a peers folder with the test user and a certificate. The folder lives in memory when
# /dev/shm allows: on loopback the server's writes would otherwise land on our own disk, and
# our settings writes (fsync) would wait for the server's file to reach it. BENCH_ON_DISK=1 keeps
# it on disk (servers compared on what lands on disk).
# BENCH_TARGETS names executables to build besides protocols_tests.
# Sets repo, build, work, folder (the user's bench folder), mine (a folder on disk for the peer
# client's own files, as our test's sandbox is) and exports the TW_PEER_* variables.
. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
bench_build protocols_tests ${BENCH_TARGETS:-}

if [ -z "${BENCH_ON_DISK:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then work=$(mktemp -d -p /dev/shm); else work=$(mktemp -d); fi
chmod 755 "$work"
mine=$(mktemp -d)
export TW_PEERS_DIR=$work/peers TW_PEER_USER=${TW_PEER_USER:-twbench} TW_PEER_PASSWORD=${TW_PEER_PASSWORD:-Secret123}
mkdir -p "$TW_PEERS_DIR/env" "$TW_PEERS_DIR/home"; chmod 755 "$TW_PEERS_DIR"
id "$TW_PEER_USER" >/dev/null 2>&1 || useradd -M -s /bin/bash "$TW_PEER_USER"
usermod -d "$TW_PEERS_DIR/home" "$TW_PEER_USER"
echo "$TW_PEER_USER:$TW_PEER_PASSWORD" | chpasswd
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$TW_PEERS_DIR/key.pem" -out "$TW_PEERS_DIR/cert.pem" 2>/dev/null
folder=$TW_PEERS_DIR/home/bench
mkdir -p "$folder"

# run_ours TEST port [tls] [env...]: one run of our client's bench test (Transfer or Listing),
# its BENCH line on stdout.
run_ours() {
  local test=$1 port=$2 tls=$3; shift 3
  env TW_FTP_BENCH_PORT="$port" TW_FTP_BENCH_FOLDER="$folder" TW_FTP_BENCH_USER="$TW_PEER_USER" \
      TW_FTP_BENCH_PASSWORD="$TW_PEER_PASSWORD" TW_FTP_BENCH_CERT="$TW_PEERS_DIR/cert.pem" ${tls:+TW_FTP_BENCH_TLS=1} "$@" \
      "$build/tests/protocols_tests" --gtest_filter="FTPTransferBenchPeer.$test" 2>&1 | grep '^BENCH' || true
}
field() { sed -n "s/.*$1=\([0-9.-]*\).*/\1/p" <<<"$2"; }
