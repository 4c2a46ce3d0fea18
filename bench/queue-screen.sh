#!/usr/bin/env bash
# The Transfers screen's cost, printed beside its references (figures only, no pass or fail):
# median and range (min-max) of RUNS runs each.
#   - ROWS jobs added with the Transfers screen shown, beside the same adds with it never shown;
#   - the Transfers tab drawn with ROWS rows (first draw, and again after a reload), beside as many
#     plain rows of the ui model drawn from scratch.
#   bash bench/queue-screen.sh      (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir RUNS=5 ROWS=5000
set -euo pipefail
. "$(dirname "$0")/bench-lib.sh"
rows=${ROWS:-5000}
bench_build remote_tests

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stats() { sort -g | awk '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2; printf "%.3f (%.3f-%.3f)", m, v[1], v[NR]}'; }
for r in $(seq "$runs"); do
  TMPDIR=$work TW_QUEUE_SCREEN_BENCH_ROWS=$rows "$build/tests/remote_tests" --gtest_filter=QueueScreenBench.AddsAndDrawing \
    2>/dev/null | grep '^BENCH' >> "$work/runs"
done
field() { sed "s/.* $1=\([0-9.]*\).*/\1/" "$work/runs" | stats; }
echo "$rows jobs, $runs runs, seconds: median (min-max)"
printf '  adds, Transfers screen shown      %s\n' "$(field adds_shown)"
printf '  adds, never shown                 %s\n' "$(field adds_hidden)"
printf '  Transfers tab drawn               %s\n' "$(field draw_queue)"
printf '  Transfers tab drawn after reload  %s\n' "$(field redraw_queue)"
printf '  plain ui-model rows drawn         %s\n' "$(field draw_plain)"
