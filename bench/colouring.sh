#!/usr/bin/env bash
# Syntax colouring of large HTML files beside source-highlight, pygmentize and highlight on the same
# files in the same run. Figures only: each row is the median and range of RUNS runs, in processor
# seconds (user + system), which a busy machine does not inflate as it does wall time. Ours is the
# colouring in-process (UTF-8 in, styled runs out); a peer's figure is its whole process (start,
# read, highlight, write to /dev/null), each run under `timeout 120` wall (the limit shown when hit).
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

cpu() {  # CMD...: processor seconds (user + system) of the command
  local out
  out=$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{printf "%.4f", $1 + $2}' <<<"$(tail -1 <<<"$out")"
}
ours_run() {  # FILE: "seconds core_seconds" of the colouring
  TW_COLOUR_BENCH_FILE=$1 "$build/tests/editors_tests" --gtest_filter=ColouringBench.ColourAFile 2>/dev/null |
    sed -n 's/^BENCH colour_seconds=\([0-9.]*\) core_seconds=\([0-9.]*\).*/\1 \2/p'
}
peer_cmd() {  # PEER FILE
  case $1 in
    source-highlight) source-highlight --src-lang html -i "$2" -o /dev/null ;;
    pygmentize) pygmentize -l html -f html -o /dev/null "$2" ;;
    highlight) highlight --syntax html -O html -i "$2" -o /dev/null ;;
  esac
}
peer_run() {  # PEER FILE: processor seconds, or the limit when it was hit
  local out rc=0
  out=$( { TIMEFORMAT='%3U %3S'; time timeout "$limit" bash -c "$(declare -f peer_cmd); peer_cmd $1 '$2'" >/dev/null 2>&1; } 2>&1 ) || rc=$?
  if [ $rc = 124 ]; then echo "$limit"; return 1; fi
  awk '{printf "%.4f", $1 + $2}' <<<"$(tail -1 <<<"$out")"
}

for peer in $peers; do
  command -v "$peer" >/dev/null || { echo "no $peer: scripts/setup --peers installs it" >&2; continue; }
  echo "-- beside $peer"
  table_header "$peer" "core (s)  MB/s ours, core"
  for f in 1MiB.html 10MB.html unclosed.html; do
    ours=""; core=""; theirs=""; hit=""
    for _ in $(seq "$runs"); do
      read -r o c <<<"$(ours_run "$work/$f")"
      ours="$ours $o"; core="$core $c"
      # A peer that hit the limit once is not run again; ours still runs every time.
      [ -n "$hit" ] && continue
      t=$(peer_run "$peer" "$work/$f") || hit=" (hit the ${limit} s limit)"
      theirs="$theirs $t"
    done
    size=$(stat -c %s "$work/$f")
    rate=$(awk -v n="$size" -v t="$(median $ours)" -v c="$(median $core)" \
      'BEGIN {if (t > 0 && c > 0) printf "%.1f, %.1f", n / t / 1e6, n / c / 1e6; else print "-"}')
    row time "colour $f ($size bytes)$hit" "$ours" "$theirs" "$(FMT=%.3f stats $core)  $rate"
  done
  echo
done
note "unclosed.html: 10,000 <script> elements that never close, each one's code running to the end."
note "ours: UTF-8 text to the styled runs the text view takes; core: UTF-16 text to role runs, the scanner alone."
note "a peer's time includes its process start; ours is the colouring alone; both in processor seconds."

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
  gr="$gr $(cpu bash -c "grep -oi '$token' '$work/1MiB.html' | wc -l")"
  se="$se $(cpu sed "s/$token/x/gI" "$work/1MiB.html")"
done
theirs=$(grep -oi "$token" "$work/1MiB.html" | wc -l)
row time "find all \"$token\" (1 MiB)" "$fa" "$gr" "$found (grep: $theirs)"
row time "replace all \"$token\" (1 MiB)" "$ra" "$se"
note "find all counts overlapping matches; grep -o does not (equal for a token that cannot overlap itself)."
