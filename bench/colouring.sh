#!/usr/bin/env bash
# Syntax colouring of large HTML files beside source-highlight, pygmentize and highlight on the same
# files in the same run. Figures only: each row is the median and range of RUNS runs. Ours is the
# colouring in-process (UTF-8 in, styled runs out); a peer's figure is its whole process (start,
# read, highlight, write to /dev/null), each run under `timeout 120` (the limit shown when hit).
#   bash bench/colouring.sh        (builds an optimised, unsanitised build in build-bench)
#   RUNS=5 PEERS="source-highlight pygmentize highlight"
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench-lib.sh"
bench_build editors_tests
peers=${PEERS:-"source-highlight pygmentize highlight"}
limit=120

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Pages of mixed markup: script, style and server blocks, comments, attributes with event code.
/usr/bin/python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
block = (
    '<div class="row" onclick="select(this, \'row\')"><p>Item <b>{i}</b> &amp; more text here</p>\n'
    '<script type="text/javascript">\n  var n{i} = document.getElementById("n{i}"); // find it\n'
    '  if (n{i}) {{ n{i}.innerHTML = "<i>" + {i} + "</i>"; }} /* done */\n</script>\n'
    '<style>\n  #n{i} {{ color: #336699; background: url(img{i}.png); }} /* c */\n</style>\n'
    '<% Response.Write("{i}") %>\n<!-- row {i} -->\n</div>\n'
)
def page(size):
    out, i, n = [], 0, 0
    while n < size:
        s = block.format(i=i)
        out.append(s); n += len(s); i += 1
    return ''.join(out)[:size]
open(f'{work}/1MiB.html', 'w').write(page(1 << 20))
open(f'{work}/10MB.html', 'w').write(page(10_000_000))
open(f'{work}/unclosed.html', 'w').write(''.join(f'<script>var a{i} = "{i}"; if (a{i}) go({i});\n' for i in range(10000)))
PY

ours_run() {  # FILE: seconds of the colouring
  TW_COLOUR_BENCH_FILE=$1 "$build/tests/editors_tests" --gtest_filter=ColouringBench.ColourAFile 2>/dev/null |
    sed -n 's/^BENCH colour_seconds=\([0-9.]*\).*/\1/p'
}
peer_cmd() {  # PEER FILE
  case $1 in
    source-highlight) source-highlight --src-lang html -i "$2" -o /dev/null ;;
    pygmentize) pygmentize -l html -f html -o /dev/null "$2" ;;
    highlight) highlight --syntax html -O html -i "$2" -o /dev/null ;;
  esac
}
peer_run() {  # PEER FILE: seconds, or ">120" when the limit was hit
  local s e rc=0
  s=$(date +%s.%N)
  timeout "$limit" bash -c "$(declare -f peer_cmd); peer_cmd $1 '$2'" >/dev/null 2>&1 || rc=$?
  e=$(date +%s.%N)
  if [ $rc = 124 ]; then echo "$limit"; return 1; fi
  awk -v a="$s" -v b="$e" 'BEGIN {printf "%.4f", b - a}'
}

for peer in $peers; do
  command -v "$peer" >/dev/null || { echo "no $peer: scripts/setup --peers installs it" >&2; continue; }
  echo "-- beside $peer"
  table_header "$peer" "MB/s ours"
  for f in 1MiB.html 10MB.html unclosed.html; do
    ours=""; theirs=""; hit=""
    for _ in $(seq "$runs"); do
      ours="$ours $(ours_run "$work/$f")"
      t=$(peer_run "$peer" "$work/$f") || hit=" (hit the ${limit} s limit)"
      theirs="$theirs $t"
      [ -n "$hit" ] && break
    done
    size=$(stat -c %s "$work/$f")
    rate=$(awk -v n="$size" -v t="$(median $ours)" 'BEGIN {if (t > 0) printf "%.1f", n / t / 1e6; else print "-"}')
    row time "colour $f ($size bytes)$hit" "$ours" "$theirs" "$rate"
  done
  echo
done
note "unclosed.html: 10,000 <script> elements that never close, each one's code running to the end."
note "a peer's time includes its process start; ours is the colouring alone."

# Find all and replace all (ignoring case) of a frequent token in the 1 MiB page, beside grep and sed.
token=${TOKEN:-var}
echo "-- find all and replace all of \"$token\" in 1MiB.html"
table_header "grep -oi | wc -l / sed" "matches"
fa=""; ra=""; gr=""; se=""; found=""
for _ in $(seq "$runs"); do
  line=$(TW_FIND_BENCH_FILE=$work/1MiB.html TW_FIND_BENCH_TOKEN=$token "$build/tests/editors_tests" \
    --gtest_filter=ColouringBench.FindAllAndReplaceAll 2>/dev/null | grep '^BENCH')
  fa="$fa $(sed 's/.*find_all_seconds=\([0-9.]*\).*/\1/' <<<"$line")"
  ra="$ra $(sed 's/.*replace_all_seconds=\([0-9.]*\).*/\1/' <<<"$line")"
  found=$(sed 's/.*matches=\([0-9]*\).*/\1/' <<<"$line")
  gr="$gr $(timed bash -c "grep -oi '$token' '$work/1MiB.html' | wc -l")"
  se="$se $(timed sed "s/$token/x/gI" "$work/1MiB.html")"
done
theirs=$(grep -oi "$token" "$work/1MiB.html" | wc -l)
row time "find all \"$token\" (1 MiB)" "$fa" "$gr" "$found (grep: $theirs)"
row time "replace all \"$token\" (1 MiB)" "$ra" "$se"
note "find all counts overlapping matches; grep -o does not (equal for a token that cannot overlap itself)."
