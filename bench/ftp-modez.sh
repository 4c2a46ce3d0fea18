#!/usr/bin/env bash
# MODE Z on and off against proftpd (mod_deflate): download and upload of log-like text, and
# upload of random bytes, our client side by side with lftp (MODE Z on and off, and on over
# explicit TLS) and curl (no MODE Z) in the same run, one connection each. Prints figures only:
# the median and range (min-max) of RUNS runs per row, both sides' bytes checked.
#   bash bench/ftp-modez.sh            (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir  DOWN_MIB=64  UP_MIB=4  UP_RANDOM_KIB=512  RUNS=5
# What is timed, on both sides, is the transfer alone: from the transfer command on a logged-in
# connection to the last byte.
# - ours: from the download or upload call on a logged-in connection to its end.
# - lftp: inside one session that has logged in and entered the folder, between two clock readings
#   of its own ("!date") just before and after the transfer command (one short process start more).
# - curl: its total less its pre-transfer time (connect, login, data connection set-up).
# The wire column gives the compressed bytes proftpd logged (the file's size without MODE Z), ours/peer.
# proftpd pauses 0.4 s after every read (16 KiB of the stream) of a MODE Z upload, whoever the
# client, so the uploads are kept small: random bytes, which do not compress, crawl at 40 KB/s.
set -euo pipefail
down_mib=${DOWN_MIB:-64}
up_mib=${UP_MIB:-4}
up_random_kib=${UP_RANDOM_KIB:-512}
for tool in curl lftp; do command -v $tool >/dev/null || { echo "$tool missing: bash scripts/setup --peers" >&2; exit 1; }; done

. "$(dirname "$0")/ftp-bench-setup.sh"
cleanup() { bash "$repo/tests/peers/proftpd.sh" stop || true; rm -rf "$work" "$mine"; }
trap cleanup EXIT

# Access-log-like lines: repetitive fields, varying numbers; 4 MiB of distinct text repeated.
awk 'BEGIN { srand(7); while (n < 4194304) {
  l = sprintf("2026-12-14 %02d:%02d:%02d 10.0.%d.%d GET /files/%d/item%d.html HTTP/1.1 %d %d \"Mozilla/5.0 (X11; Linux)\"\n",
              int(rand()*24), int(rand()*60), int(rand()*60), int(rand()*8), int(rand()*250), int(rand()*500),
              int(rand()*100000), (rand() < 0.9 ? 200 : 404), int(rand()*90000));
  printf "%s", l; n += length(l) } }' > "$mine/base.txt"
for _ in $(seq $(( (down_mib > up_mib ? down_mib : up_mib) / 4 + 1 ))); do cat "$mine/base.txt"; done > "$mine/base.txt.all"
head -c $((down_mib * 1048576)) "$mine/base.txt.all" > "$folder/log.txt"
head -c $((up_mib * 1048576)) "$mine/base.txt.all" > "$mine/up.txt"
rm -f "$mine/base.txt" "$mine/base.txt.all"
head -c $((up_random_kib * 1024)) /dev/urandom > "$mine/up.bin"
printf 'small\n' > "$folder/small.txt"
chown -R "$TW_PEER_USER:" "$TW_PEERS_DIR/home"
bash "$repo/tests/peers/proftpd.sh" start >/dev/null
. "$TW_PEERS_DIR/env/proftpd"
deflate_log=$TW_PEERS_DIR/proftpd/deflate.log
touch "$deflate_log"

# wire KIND MARK: compressed bytes of the last "RETR: deflated"/"STOR: inflated" line after line MARK.
mark() { wc -l < "$deflate_log"; }
wire() {
  { tail -n +$(($2 + 1)) "$deflate_log" | grep "$1: " || true; } | tail -1 |
    sed -n 's/.*deflated [0-9]* bytes to \([0-9]*\) bytes.*/\1/p; s/.*inflated \([0-9]*\) bytes to [0-9]* bytes.*/\1/p'
}

declare -A t b
add() { t[$1]="${t[$1]:-} $2"; }
ours() {  # key tls modez
  local m out; m=$(mark)
  out=$(run_ours Transfer "$PROFTPD_PORT" "$2" TW_FTP_BENCH_FILE=log.txt TW_FTP_BENCH_UPLOAD="$mine/up.txt" \
        TW_FTP_BENCH_MODEZ="$3" TW_FTP_BENCH_KEEP="$mine/ours.txt")
  [ -n "$out" ] || { echo "our transfer failed ($1)" >&2; exit 1; }
  same_bytes "$folder/log.txt" "$mine/ours.txt" "our download ($1)"
  same_bytes "$mine/up.txt" "$folder/up.txt.up" "our upload ($1)"; rm -f "$folder/up.txt.up" "$mine/ours.txt"
  add ours_down_$1 "$(field download_seconds "$out")"; add ours_up_$1 "$(field upload_seconds "$out")"
  b[ours_down_$1]=$(wire RETR "$m"); b[ours_up_$1]=$(wire STOR "$m")
  [ "$3" = 1 ] || return 0
  m=$(mark)
  out=$(run_ours Transfer "$PROFTPD_PORT" "$2" TW_FTP_BENCH_FILE=small.txt TW_FTP_BENCH_UPLOAD="$mine/up.bin" \
        TW_FTP_BENCH_MODEZ="$3")
  [ -n "$out" ] || { echo "our random upload failed ($1)" >&2; exit 1; }
  same_bytes "$mine/up.bin" "$folder/up.bin.up" "our random upload ($1)"; rm -f "$folder/up.bin.up"
  add ours_rnd_$1 "$(field upload_seconds "$out")"; b[ours_rnd_$1]=$(wire STOR "$m")
}
# lftp_timed KEY TLS MODEZ COMMAND: one lftp session that logs in, enters the folder and runs the
# transfer COMMAND between two clock readings of its own; prints the seconds between them.
lftp_timed() {
  local script=$mine/session.lftp out a b
  {
    echo "set ftp:use-mode-z $3"; echo "set xfer:clobber on"; echo "set ssl:ca-file $TW_PEERS_DIR/cert.pem"
    if [ -n "$2" ]; then echo "set ftp:ssl-force true"; echo "set ftp:ssl-protect-data true"; else echo "set ftp:ssl-allow false"; fi
    echo "open -u $TW_PEER_USER,$TW_PEER_PASSWORD -p $PROFTPD_PORT 127.0.0.1"
    echo "cd $folder"; echo "!date +%s.%N"; echo "$4"; echo "!date +%s.%N"; echo "quit"
  } > "$script"
  out=$(lftp -f "$script" | grep -E '^[0-9]+\.[0-9]+$' | tail -2 | tr '\n' ' ')
  rm -f "$script"
  read -r a b <<<"$out"
  [ -n "$b" ] || { echo "lftp's session did not finish ($1)" >&2; exit 1; }
  sub "$b" "$a"
}
lftp_run() {  # key tls modez
  local m
  m=$(mark); add lftp_down_$1 "$(lftp_timed "$1" "$2" "$3" "get log.txt -o $mine/lftp.txt")"
  same_bytes "$folder/log.txt" "$mine/lftp.txt" "lftp's download ($1)"; rm -f "$mine/lftp.txt"; b[lftp_down_$1]=$(wire RETR "$m")
  m=$(mark); add lftp_up_$1 "$(lftp_timed "$1" "$2" "$3" "put $mine/up.txt -o up.lftp")"
  same_bytes "$mine/up.txt" "$folder/up.lftp" "lftp's upload ($1)"; rm -f "$folder/up.lftp"; b[lftp_up_$1]=$(wire STOR "$m")
  [ "$3" = true ] || return 0
  m=$(mark); add lftp_rnd_$1 "$(lftp_timed "$1" "$2" "$3" "put $mine/up.bin -o up.lftp")"
  same_bytes "$mine/up.bin" "$folder/up.lftp" "lftp's random upload ($1)"; rm -f "$folder/up.lftp"; b[lftp_rnd_$1]=$(wire STOR "$m")
}
url=ftp://127.0.0.1:$PROFTPD_PORT/$folder
auth=(-u "$TW_PEER_USER:$TW_PEER_PASSWORD")
for _ in $(seq "$runs"); do
  ours on "" 1;     lftp_run on "" true
  ours off "" 0;    lftp_run off "" false
  ours tls tls 1;   lftp_run tls tls true
  read -r s _ < <(curl_run "${auth[@]}" -o "$mine/curl.txt" "$url/log.txt"); add curl_down_off "$s"
  same_bytes "$folder/log.txt" "$mine/curl.txt" "curl's download"; rm -f "$mine/curl.txt"
  read -r s _ < <(curl_run "${auth[@]}" -o /dev/null -T "$mine/up.txt" "$url/up.curl"); add curl_up_off "$s"
  same_bytes "$mine/up.txt" "$folder/up.curl" "curl's upload"; rm -f "$folder/up.curl"
done

down_size=$(stat -c %s "$folder/log.txt"); up_size=$(stat -c %s "$mine/up.txt")
for k in ours lftp; do b[${k}_down_off]=$down_size; b[${k}_up_off]=$up_size; done
echo "MODE Z against proftpd, loopback (transfer only)"
table_header "peer" "wire bytes (ours/peer)"
for what in "down:download ${down_mib} MiB" "up:upload ${up_mib} MiB"; do
  dir=${what%%:*}; label=${what#*:}
  for mode in "on:MODE Z" "off:no MODE Z" "tls:MODE Z, explicit TLS"; do
    key=${mode%%:*}
    row time "$label, ${mode#*:}, vs lftp, s" "${t[ours_${dir}_$key]}" "${t[lftp_${dir}_$key]}" \
        "${b[ours_${dir}_$key]:--}/${b[lftp_${dir}_$key]:--}"
  done
  row time "$label, no MODE Z, vs curl, s" "${t[ours_${dir}_off]}" "${t[curl_${dir}_off]}" \
      "${b[ours_${dir}_off]}/${b[ours_${dir}_off]}"
done
for mode in "on:MODE Z" "tls:MODE Z, explicit TLS"; do
  key=${mode%%:*}
  row time "upload ${up_random_kib} KiB random, ${mode#*:}, vs lftp, s" "${t[ours_rnd_$key]}" "${t[lftp_rnd_$key]}" \
      "${b[ours_rnd_$key]:--}/${b[lftp_rnd_$key]:--}"
done
note "lftp: timed inside its session, by clock readings just before and after the transfer command"
