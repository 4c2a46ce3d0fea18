#!/usr/bin/env bash
# 100 page loads in a row from a local nginx through the tablet's browser tab (each page to its
# finish, its history record and its site-icon fetch included), beside `curl -o /dev/null` of the
# same 100 addresses in one curl process, same run (figures only; median and range of RUNS runs).
# Ours is timed inside the test executable (no process start); curl's time includes its start.
#   bash bench/web-browser.sh      (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir RUNS=5 PAGES=100
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench-lib.sh"
for tool in curl nginx; do command -v $tool >/dev/null || { echo "$tool missing: bash scripts/setup --peers" >&2; exit 1; }; done
bench_build editors_tests
pages=${PAGES:-100}

work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  TW_PEERS_DIR=$work/peers bash "$repo/tests/peers/nginx.sh" stop || true
  rm -rf "$work"
}
trap cleanup EXIT
site=$work/site
mkdir -p "$site"
python3 - "$site" "$pages" <<'PY'
import sys, zlib, struct
site, pages = sys.argv[1], int(sys.argv[2])
def png(w, h):
    raw = b"".join(b"\0" + bytes([200, 120, 40, 255]) * w for _ in range(h))
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(site + "/apple-touch-icon.png", "wb").write(png(57, 57))
filler = "<p>" + "Some page text to parse. " * 200 + "</p>"
for i in range(pages):
    links = "".join("<a href='p%d.html'>page %d</a> " % (j % pages, j % pages) for j in range(i, i + 20))
    open("%s/p%d.html" % (site, i), "w").write(
        "<html><head><title>Page %d</title></head><body>%s%s</body></html>" % (i, links, filler))
PY
chmod -R a+rX "$site"
mkdir -p "$work/peers/env"
TW_PEERS_DIR=$work/peers NGINX_ROOT=$site bash "$repo/tests/peers/nginx.sh" start >/dev/null
. "$work/peers/env/nginx"
base=http://127.0.0.1:$NGINX_PORT
urls=()
for i in $(seq 0 $((pages - 1))); do urls+=("$base/p$i.html"); done

ours=""; theirs=""
for _ in $(seq "$runs"); do
  line=$(TMPDIR=$work TW_WEB_BENCH_BASE=$base TW_WEB_BENCH_COUNT=$pages \
    "$build/tests/editors_tests" --gtest_filter=WebBrowserBench.LoadPagesInARow 2>/dev/null | grep '^BENCH' || true)
  [ -n "$line" ] || { echo "no figure from editors_tests" >&2; exit 1; }
  grep -q 'icon=yes' <<<"$line" || { echo "the browser fetched no site icon" >&2; exit 1; }
  ours="$ours $(sed 's/.*seconds=\([0-9.]*\).*/\1/' <<<"$line")"
  args=(); for u in "${urls[@]}"; do args+=(-o /dev/null "$u"); done
  theirs="$theirs $(timed curl -s "${args[@]}")"
done
echo "Web browser tab against curl, $pages pages from a local nginx"
table_header "curl -o /dev/null"
row time "$pages page loads in a row (s)" "$ours" "$theirs"
note "ours: each page loaded, finished, titled, recorded in the history and its icon looked up (fetched once)"
note "curl: the same addresses fetched in one process (connection reused), start included"
