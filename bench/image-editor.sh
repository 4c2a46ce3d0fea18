#!/usr/bin/env bash
# The image editor's heavy steps beside ImageMagick, same run, same files: a 24-megapixel JPEG
# (6000x4000) read, resized to half and written at JPEG quality 98, beside
# `convert -resize 50% -quality 98`; the same JPEG under a watermark the picture's size (PNG with
# alpha) written at quality 98, beside `composite -compose over ... -quality 98`.
# Both sides are timed as whole processes, start included: ours is editors_tests running one
# bench case (read, step, encode, write), theirs one ImageMagick process. Each run's in-process
# times of ours are printed under the table.
# Prints figures only: median and range of RUNS runs.
#   bash bench/image-editor.sh      (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir RUNS=5
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench-lib.sh"
bench_build editors_tests
convert=/usr/bin/convert
composite=/usr/bin/composite
identify=/usr/bin/identify

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A photo-like picture (plasma compresses like a real one) and a watermark with soft alpha.
"$convert" -size 6000x4000 -seed 7 plasma:fractal -quality 92 "$work/photo.jpg"
"$convert" -size 6000x4000 xc:none -fill 'rgba(255,255,255,0.35)' -draw 'rectangle 600,400 5399,3599' \
  -fill 'rgba(0,0,0,0.5)' -draw 'circle 3000,2000 3000,3000' PNG32:"$work/mark.png"

check() {  # check FILE "FORMAT W H Q"
  local got
  got=$("$identify" -format '%m %w %h %Q' "$1")
  [ "$got" = "$2" ] || { echo "$1 reads \"$got\", not \"$2\"" >&2; exit 1; }
}

ours_resize=""; theirs_resize=""; ours_mark=""; theirs_mark=""; steps=""
for r in $(seq "$runs"); do
  rm -f "$work"/out-*
  t=$(timed env TW_IMAGE_BENCH_IN="$work/photo.jpg" TW_IMAGE_BENCH_OUT="$work/out-ours.jpg" \
        "$build/tests/editors_tests" --gtest_filter=ImageEditorBench.ResizeToHalfAtQuality98)
  check "$work/out-ours.jpg" "JPEG 3000 2000 98"
  ours_resize="$ours_resize $t"
  theirs_resize="$theirs_resize $(timed "$convert" "$work/photo.jpg" -resize 50% -quality 98 "$work/out-im.jpg")"
  check "$work/out-im.jpg" "JPEG 3000 2000 98"

  line=$(env TW_IMAGE_BENCH_IN="$work/photo.jpg" TW_IMAGE_BENCH_WATERMARK="$work/mark.png" \
           TW_IMAGE_BENCH_OUT="$work/out-ours-mark.jpg" "$build/tests/editors_tests" \
           --gtest_filter=ImageEditorBench.WatermarkAtQuality98 | sed -n 's/^BENCH //p')
  steps="$steps
    run $r watermark: $line"
  rm -f "$work/out-ours-mark.jpg"
  t=$(timed env TW_IMAGE_BENCH_IN="$work/photo.jpg" TW_IMAGE_BENCH_WATERMARK="$work/mark.png" \
        TW_IMAGE_BENCH_OUT="$work/out-ours-mark.jpg" "$build/tests/editors_tests" \
        --gtest_filter=ImageEditorBench.WatermarkAtQuality98)
  check "$work/out-ours-mark.jpg" "JPEG 6000 4000 98"
  ours_mark="$ours_mark $t"
  theirs_mark="$theirs_mark $(timed "$composite" -compose over "$work/mark.png" "$work/photo.jpg" -quality 98 "$work/out-im-mark.jpg")"
  check "$work/out-im-mark.jpg" "JPEG 6000 4000 98"
done
line=$(env TW_IMAGE_BENCH_IN="$work/photo.jpg" TW_IMAGE_BENCH_OUT="$work/out-ours.jpg" \
         "$build/tests/editors_tests" --gtest_filter=ImageEditorBench.ResizeToHalfAtQuality98 | sed -n 's/^BENCH //p')

table_header "ImageMagick"
row time "6000x4000 JPEG resized to half, quality 98 (s)" "$ours_resize" "$theirs_resize"
row time "6000x4000 JPEG under a watermark, quality 98 (s)" "$ours_mark" "$theirs_mark"
note "both sides whole processes, start included; the same input files, outputs checked with identify."
note "ours in-process (seconds), resize: $line"
note "ours in-process (seconds), watermark:$steps"
