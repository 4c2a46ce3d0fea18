#!/usr/bin/env bash
# FTP listing of a 10,000-entry folder (names made in /dev/shm) against vsftpd, our client side by
# side with curl's raw LIST and lftp's cls in the same run, one connection each. Prints figures only.
#   bash bench/ftp-listing.sh            (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir  ENTRIES=10000  RUNS=5
# What is timed, each side from connect: connect, login, the folder's listing, its entries.
# - ours: from the listing call on a connection not yet connected to the parsed entries handed on.
# - curl: its total (connect, login, LIST, the raw lines written out), without its process start.
# - lftp: its whole run (connect, login, LIST, parse, names written out) less the median of as
#   many runs that start lftp and quit without connecting, timed in the same run.
# The entries column gives each side's count of entries (ours parsed, the peer's lines).
# The rows-shown column is the remote browser's: from connect (on a connection not yet connected)
# to the folder's rows in its table and the first screenful made, with its ratio to that row's
# peer; under the table, one filter keystroke over those rows, in ms. The folder lies outside the
# user's home, where no test run touches it.
set -euo pipefail
entries=${ENTRIES:-10000}
for tool in curl lftp vsftpd; do command -v $tool >/dev/null || { echo "$tool missing: bash scripts/setup --peers" >&2; exit 1; }; done

BENCH_TARGETS=remote_tests . "$(dirname "$0")/ftp-bench-setup.sh"
list=$work/many
mkdir -p "$list"
(cd "$list" && seq -f "entry-%05g.txt" 1 "$entries" | xargs touch)
chown -R "$TW_PEER_USER:" "$TW_PEERS_DIR/home"
cleanup() { bash "$repo/tests/peers/vsftpd.sh" stop || true; rm -rf "$work" "$mine"; }
trap cleanup EXIT
bash "$repo/tests/peers/vsftpd.sh" start >/dev/null
. "$TW_PEERS_DIR/env/vsftpd"

lftp_go=(lftp -u "$TW_PEER_USER,$TW_PEER_PASSWORD" -p "$VSFTPD_PLAIN_PORT" 127.0.0.1 -e)
lftp_set="set ftp:ssl-allow false; set cmd:interactive false;"
declare -a ours peer_curl peer_lftp lftp_start n_ours n_curl n_lftp rows_shown n_rows keystroke
for _ in $(seq "$runs"); do
  out=$(folder=$list run_ours Listing "$VSFTPD_PLAIN_PORT" "")
  [ -n "$out" ] || { echo "our listing failed" >&2; exit 1; }
  ours+=("$(field list_seconds "$out")"); n_ours+=("$(field entries "$out")")

  out=$(TW_ROWS_BENCH_PORT=$VSFTPD_PLAIN_PORT TW_ROWS_BENCH_FOLDER=$list TW_ROWS_BENCH_USER=$TW_PEER_USER \
        TW_ROWS_BENCH_PASSWORD=$TW_PEER_PASSWORD TW_ROWS_BENCH_RUNS=1 \
        "$build/tests/remote_tests" --gtest_filter=DirViewerRowsBenchPeer.RowsShown 2>&1 || true)
  read -r _ s n < <(grep '^rows-shown ' <<<"$out" || true)
  read -r _ k < <(grep '^filter-keystroke ' <<<"$out" || true)
  [ -n "${n:-}" ] && [ -n "${k:-}" ] || { echo "our rows-shown run failed" >&2; echo "$out" | tail -20 >&2; exit 1; }
  rows_shown+=("$s"); n_rows+=("$n"); keystroke+=("$k")

  read -r _ a < <(curl_run -u "$TW_PEER_USER:$TW_PEER_PASSWORD" -o "$mine/curl.txt" "ftp://127.0.0.1:$VSFTPD_PLAIN_PORT/$list/")
  peer_curl+=("$a"); n_curl+=("$(wc -l < "$mine/curl.txt")")

  lftp_start+=("$(timed "${lftp_go[@]}" "$lftp_set quit")")
  s=$(date +%s.%N)
  "${lftp_go[@]}" "$lftp_set cls -1 $list/; quit" > "$mine/lftp.txt"
  e=$(date +%s.%N)
  peer_lftp+=("$(sub "$e" "$s")"); n_lftp+=("$(wc -l < "$mine/lftp.txt")")
done
for n in "${n_ours[@]}" "${n_curl[@]}" "${n_lftp[@]}" "${n_rows[@]}"; do
  [ "$n" = "$entries" ] || { echo "a listing gave $n entries, not $entries" >&2; exit 1; }
done
start=$(median "${lftp_start[@]}")
lftp_net=$(minus "$start" "${peer_lftp[@]}")

# Columns after the ratio: the entries each side got, then our rows shown (rows, time, ratio to
# the row's peer). A further column goes at the end of extra_head and of each row's extra text.
entries_head="entries (ours/peer)"
extra_head="$entries_head  connect to rows shown, s (rows; ratio)"
shown() { printf '%-*s  %s (%s; %s)' ${#entries_head} "$1" "$(stats "${rows_shown[@]}")" "${n_rows[0]}" "$(ratio time "${rows_shown[*]}" "$2")"; }
echo "FTP listing of $entries entries against vsftpd, loopback"
table_header "peer" "$extra_head"
row time "connect to parsed entries vs curl LIST, s" "${ours[*]}" "${peer_curl[*]}" "$(shown "${n_ours[0]}/${n_curl[0]}" "${peer_curl[*]}")"
row time "connect to parsed entries vs lftp cls, s" "${ours[*]}" "$lftp_net" "$(shown "${n_ours[0]}/${n_lftp[0]}" "$lftp_net")"
note "lftp's process start (subtracted): median $start s"
note "one filter keystroke over the ${n_rows[0]} rows shown (the search bar's text set, first screenful made): $(FMT=%.2f stats "${keystroke[@]}") ms"
