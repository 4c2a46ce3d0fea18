#!/usr/bin/env bash
# Cloud Files following another device: FILES files copied into the store by one `cp` while the
# screen is open, timed from the start of the copy until every file is listed, beside `cp` then
# `ls -l` of the same folder in the same run. Also the rebuilds the screen took (one per burst of
# changes, 200 ms apart). Both sides time the same work, from the copy's start to the last file
# listed, and both are checked: every file listed by us and by `ls`, the peer's copy compared with
# `diff -r` (both copies are made by `cp`; what differs is the listing). Prints the median [min-max] of RUNS runs (default 5). Goal: every row within 1 s of the copy.
#   bash bench/cloud-files.sh      (builds an optimised, unsanitised build in build-bench)
#   RUNS=5 FILES=1000
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench-lib.sh"
bench_build localfiles_tests
files=${FILES:-1000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
mkdir -p "$work/src"
(cd "$work/src" && seq 0 $((files - 1)) | sed 's/^/f/; s/$/.txt/' | xargs -n 200 sh -c 'for f; do echo "$f" > "$f"; done' sh)

ours="" after_copy="" peer="" rebuild_counts=""
for r in $(seq "$runs"); do
  line=$(TMPDIR=$work TW_CLOUD_BENCH_SOURCE=$work/src "$build/tests/localfiles_tests" \
           --gtest_filter=CloudFilesBench.CopyInIsListed 2>/dev/null | sed -n 's/^BENCH //p')
  [ -n "$line" ] || { echo "the benchmark test printed nothing" >&2; exit 1; }
  eval "$line"
  [ "$entries" -eq "$files" ] || { echo "listed $entries of $files" >&2; exit 1; }
  ours="$ours $listed_seconds"
  after_copy="$after_copy $(sub "$listed_seconds" "$copy_seconds")"
  rebuild_counts="$rebuild_counts $rebuilds"
  rm -rf "$work/peer"; mkdir -p "$work/peer"
  a=$(now); cp "$work/src"/* "$work/peer"; n=$(ls -l "$work/peer" | tail -n +2 | wc -l); b=$(now)
  [ "$n" -eq "$files" ] || { echo "ls listed $n of $files" >&2; exit 1; }
  diff -rq "$work/src" "$work/peer" >/dev/null || { echo "the peer's copy differs" >&2; exit 1; }
  peer="$peer $(sub "$b" "$a")"
done
table_header "cp; ls -l"
row time "$files files by one cp: all listed (s)" "$ours" "$peer" "after the copy: $(stats $after_copy) s; rebuilds: $(FMT=%.0f stats $rebuild_counts)"
