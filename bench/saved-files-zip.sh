#!/usr/bin/env bash
# Saved Files archives beside Info-ZIP in one run: "Compress to ZIP" of a tree against `zip -r -6`,
# UnZip of that archive against `unzip`, and the transition archive of a root holding one big
# file against `zip -r -6` of the same root. Figures only: median [min-max] of RUNS runs each,
# wall seconds and peak RSS (KiB, the whole process); both sides' archives are checked with
# `unzip -t` and the extracted trees with `diff -r`.
#   bash bench/saved-files-zip.sh     (builds an optimised, unsanitised build in build-bench)
#   RUNS=5 TREE_MB=1024 BIG_MB=2048 TW_BENCH_BUILD=dir
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench-lib.sh"
tree_mb=${TREE_MB:-1024}; big_mb=${BIG_MB:-2048}
[[ $tree_mb =~ ^[1-9][0-9]*$ && $big_mb =~ ^[1-9][0-9]*$ ]] || { echo "TREE_MB and BIG_MB are sizes in MiB" >&2; exit 1; }
bench_build localfiles_tests

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# At the full sizes a run holds about 11 GiB at once (the tree, its two archives and two
# extractions; the root, its two archives): refuse at the start rather than fail half-way.
need_mb=$((tree_mb * 4 + big_mb * 4 + 64))
free_mb=$(df -Pm "$work" | awk 'NR == 2 {print $4}')
[ "$free_mb" -ge "$need_mb" ] || { echo "need ${need_mb} MiB free in $(dirname "$work") (TMPDIR), have ${free_mb}" >&2; exit 1; }
# Text-like data (Base64 of random bytes): deflate shrinks it by about a quarter, as it would
# documents; 16 MiB files in two levels of folders.
make_file() { head -c $(($2 * 1024 * 1024 * 3 / 4)) /dev/urandom | base64 -w 76 > "$1"; }
mkdir -p "$work/Tree"
files=$((tree_mb / 16)); [ "$files" -ge 1 ] || files=1
for i in $(seq "$files"); do
  mkdir -p "$work/Tree/d$((i % 4))"
  make_file "$work/Tree/d$((i % 4))/f$i.txt" $((tree_mb / files))
done
mkdir -p "$work/Root/Docs"
make_file "$work/Root/big.txt" "$big_mb"
make_file "$work/Root/Docs/small.txt" 1

# ours OP SRC [OUT]: "seconds rss" of one step of ours.
ours() {
  local out
  out=$(TW_ZIP_BENCH_OP=$1 TW_ZIP_BENCH_SRC=$2 TW_ZIP_BENCH_OUT=${3:-} /usr/bin/time -f 'RSS %M' \
    "$build/tests/localfiles_tests" --gtest_filter=SavedFilesZipBench.OneStep 2>&1)
  echo "$(sed -n 's/^BENCH seconds=\([0-9.]*\).*/\1/p' <<<"$out") $(sed -n 's/^RSS \([0-9]*\)/\1/p' <<<"$out")"
}
# theirs CMD...: "seconds rss" of an Info-ZIP command.
theirs() {
  local s e rss
  s=$(date +%s.%N)
  rss=$( { /usr/bin/time -f 'RSS %M' "$@" >/dev/null; } 2>&1 | sed -n 's/^RSS \([0-9]*\)/\1/p')
  e=$(date +%s.%N)
  echo "$(awk -v a="$s" -v b="$e" 'BEGIN {printf "%.4f", b - a}') $rss"
}
zip_ok() { unzip -tq "$1" >/dev/null || { echo "$1 fails unzip -t" >&2; exit 1; }; }

declare -A T R
add() { T[$1]="${T[$1]:-} ${2% *}"; R[$1]="${R[$1]:-} ${2#* }"; }
for r in $(seq "$runs"); do
  rm -f "$work/Tree.zip" "$work/info.zip"
  add c_ours "$(ours compress "$work/Tree")"; zip_ok "$work/Tree.zip"
  add c_info "$(cd "$work/Tree" && theirs zip -qr -6 "$work/info.zip" .)"; zip_ok "$work/info.zip"
  rm -rf "$work/x" && mkdir -p "$work/x" && cp "$work/Tree.zip" "$work/x/Tree.zip"
  add u_ours "$(ours unzip "$work/x/Tree.zip")"
  diff -r "$work/Tree" "$work/x/Tree" >/dev/null || { echo "UnZip tree differs" >&2; exit 1; }
  rm -rf "$work/y" && mkdir -p "$work/y"
  add u_info "$(theirs unzip -q "$work/info.zip" -d "$work/y")"
  rm -f "$work/T.zip" "$work/rootinfo.zip"
  add t_ours "$(ours transition "$work/Root" "$work/T.zip")"; zip_ok "$work/T.zip"
  add t_info "$(cd "$work/Root" && theirs zip -qr -6 "$work/rootinfo.zip" .)"; zip_ok "$work/rootinfo.zip"
done

table_header "Info-ZIP" "peak RSS KiB: ours / Info-ZIP"
row time "Compress to ZIP, ${tree_mb} MiB tree" "${T[c_ours]}" "${T[c_info]}" "$(median ${R[c_ours]}) / $(median ${R[c_info]})"
row time "UnZip of it" "${T[u_ours]}" "${T[u_info]}" "$(median ${R[u_ours]}) / $(median ${R[u_info]})"
row time "transition archive, ${big_mb} MiB file" "${T[t_ours]}" "${T[t_info]}" "$(median ${R[t_ours]}) / $(median ${R[t_info]})"
note "ours: the test executable running the one step (its start and peak RSS included)"
