#!/usr/bin/env bash
# Listing a Saved Files folder beside `ls -l` and `find -printf` on the same folders, same run.
# Prints figures only: median and range (min-max) of RUNS runs each, for folders of 10,000 and
# 50,000 files with JOBS queued transfers (so every entry is asked whether it is in transfer).
# The figure is the time to a ready table: listing, in-transfer marks, sort, first screen of rows.
#   bash bench/saved-files.sh      (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir RUNS=5 JOBS=500 SIZES="10000 50000"
set -euo pipefail
. "$(dirname "$0")/bench-lib.sh"
jobs=${JOBS:-500}; sizes=${SIZES:-"10000 50000"}
bench_build localfiles_tests

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.4f\n", b - a}'; }
stats() { sort -g | awk '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2; printf "%.4f (%.4f-%.4f)", m, v[1], v[NR]}'; }

printf "%-8s %-26s %-26s %-26s\n" entries "Saved Files (s)" "ls -l (s)" "find -printf (s)"
for n in $sizes; do
  folder=$work/f$n
  mkdir -p "$folder"
  (cd "$folder" && seq 0 $((n - 1)) | sed 's/^/f/; s/$/.bin/' | xargs touch)
  : > "$work/ours"; : > "$work/ls"; : > "$work/find"
  for r in $(seq "$runs"); do
    TMPDIR=$work TW_SAVED_BENCH_FOLDER=$folder TW_SAVED_BENCH_JOBS=$jobs \
      "$build/tests/localfiles_tests" --gtest_filter=SavedFilesBench.ListAFolder 2>/dev/null |
      sed -n 's/^BENCH list_seconds=\([0-9.]*\).*/\1/p' >> "$work/ours"
    a=$(now); ls -l "$folder" > /dev/null; b=$(now); elapsed "$a" "$b" >> "$work/ls"
    a=$(now); find "$folder" -maxdepth 1 -printf '%f %s %T@ %m\n' > /dev/null; b=$(now); elapsed "$a" "$b" >> "$work/find"
  done
  printf "%-8s %-26s %-26s %-26s\n" "$n" "$(stats < "$work/ours")" "$(stats < "$work/ls")" "$(stats < "$work/find")"
  rm -rf "$folder"
done
