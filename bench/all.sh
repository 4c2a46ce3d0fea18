#!/usr/bin/env bash
# Every peer benchmark once, one after the other, from one build: the tables only (each row: median and range of RUNS runs, both sides' bytes checked).
#   bash bench/all.sh            (builds an optimised, unsanitised build in build-bench)
#   RUNS=5 and each script's own variables pass through; ONLY="webserver ftp-listing" picks some.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench-lib.sh"
bash "$repo/scripts/setup" --peers  # the peers and the tools each script compares with
bench_build protocols_tests remote_tests editors_tests localfiles_tests tidewater
export TW_BENCH_NO_BUILD=1 TW_BENCH_BUILD="$build"
status=0
for name in ${ONLY:-webserver ftpserver ftp-client ftp-listing ftp-modez sftp queue queue-screen text-open colouring \
                  image-editor web-browser saved-files saved-files-zip cloud-files photos}; do
  echo "== bench/$name.sh ($(date -u +%H:%M:%S), load $(cut -d' ' -f1-3 /proc/loadavg))"
  bash "$here/$name.sh" || { echo "bench/$name.sh failed" >&2; status=1; }
  echo
done
exit $status
