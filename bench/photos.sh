#!/usr/bin/env bash
# The photo library beside ImageMagick and cp, same run: an album of COUNT 3000x2000 JPEGs opened
# until every thumbnail is ready, beside `convert -define jpeg:size=176x176 -thumbnail 88x88` of
# the same files; a VIDEO_MB MiB video exported into the temporary folder, beside `cp` of it.
# Prints figures only: median and range of RUNS runs.
#   bash bench/photos.sh      (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir RUNS=5 COUNT=1000 VIDEO_MB=1024
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench-lib.sh"
count=${COUNT:-1000}; video_mb=${VIDEO_MB:-1024}
bench_build localfiles_tests
convert=/usr/bin/convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
album=$work/library/Bench
mkdir -p "$album" "$work/video/Video" "$work/thumbs" "$work/out"
# A few distinct photos (noise compresses like a real one), copied up to COUNT files.
for i in 0 1 2 3; do
  "$convert" -size 3000x2000 "plasma:fractal" -seed $i -quality 90 "$work/src$i.jpg"
done
for n in $(seq 0 $((count - 1))); do cp "$work/src$((n % 4)).jpg" "$album/$(printf 'IMG_%05d.jpg' "$n")"; done
head -c $((video_mb * 1024 * 1024)) /dev/urandom > "$work/video/Video/clip.mov"

ours_album=""; theirs_album=""; ours_video=""; theirs_video=""
for r in $(seq "$runs"); do
  s=$(TMPDIR=$work TW_PHOTO_BENCH_LIBRARY=$work/library "$build/tests/localfiles_tests" \
        --gtest_filter=PhotoGalleryBench.AlbumThumbnails 2>/dev/null | sed -n 's/^BENCH album_seconds=\([0-9.]*\) entries=\([0-9]*\) thumbnails=\([0-9]*\).*/\1 \2 \3/p')
  read -r secs entries thumbs <<<"$s"
  [ "$entries" = "$count" ] && [ "$thumbs" = "$count" ] || { echo "album: $entries entries, $thumbs thumbnails" >&2; exit 1; }
  ours_album="$ours_album $secs"
  rm -f "$work/thumbs/"*
  theirs_album="$theirs_album $(timed "$convert" -define jpeg:size=176x176 "$album/*.jpg" -thumbnail 88x88 "$work/thumbs/t%05d.png")"
  [ "$(ls "$work/thumbs" | wc -l)" = "$count" ] || { echo "convert made $(ls "$work/thumbs" | wc -l) thumbnails" >&2; exit 1; }

  rm -rf "$work/out/"*
  sync
  line=$(TMPDIR=$work TW_PHOTO_BENCH_VIDEO_LIBRARY=$work/video TW_PHOTO_BENCH_OUT=$work/out "$build/tests/localfiles_tests" \
           --gtest_filter=PhotoGalleryBench.VideoExport 2>/dev/null | sed -n 's/^BENCH export_seconds=\([0-9.]*\) path=\(.*\)$/\1 \2/p')
  read -r secs path <<<"$line"
  same_bytes "$work/video/Video/clip.mov" "$path" "export"
  ours_video="$ours_video $secs"
  rm -rf "$work/out/"*
  sync
  theirs_video="$theirs_video $(timed cp "$work/video/Video/clip.mov" "$work/out/clip.mov")"
  same_bytes "$work/video/Video/clip.mov" "$work/out/clip.mov" "cp"
done

table_header "ImageMagick / cp"
row time "album of $count 3000x2000 JPEGs, every thumbnail (s)" "$ours_album" "$theirs_album"
row time "export of a $video_mb MiB video (s)" "$ours_video" "$theirs_video"
note "thumbnails: from tapping the album to the listed table (88x88 from libjpeg's 1/8 decoding);"
note "ImageMagick: one convert process for all files, its start included. Export: 512,000-byte slices"
note "copied inside the kernel (copy_file_range);"
note "cp: one process, its start included. Both write into the same file system."
