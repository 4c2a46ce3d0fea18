#!/usr/bin/env bash
# Opening text files in the editor beside `iconv -f CHARSET -t UTF-8` on the same files, same run
# (figures only, no pass or fail; median and range of RUNS runs each):
#   - 1 MiB files in UTF-8, CP932 and GB18030 opened: the editor made on the file reads it, detects
#     its encoding, decodes it and puts the text into its view (the display step included);
#   - 10 MB files in the same charsets read, detected and decoded (no view).
# Ours is timed inside the test executable (no process start); iconv's time is the whole command,
# process start included. Each run's text is compared with iconv's output byte for byte.
# The editor finds each charset a different way: UTF-8 by the byte votes (no declaration), CP932
# by a Shift_JIS declaration in a head of plain ASCII, GB18030 (which detection never picks) by
# "DefaultEncoding" set to its code.
#   bash bench/text-open.sh      (builds an optimised, unsanitised build in build-bench)
#   TW_BENCH_BUILD=dir RUNS=5
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench-lib.sh"
bench_build editors_tests

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_file CHARSET BYTES OUT: UTF-8 source text of about BYTES bytes once converted, with LF line
# ends, written as OUT (in CHARSET) and OUT.utf8 (the expected text).
make_file() {
  /usr/bin/python3 - "$1" "$2" "$3" <<'PY'
import sys
charset, size, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lines = {
    "UTF-8": ["Grüße aus Köln, naïve café — ½ €; Ελληνικά и русский текст, 日本語と中文も。"],
    "CP932": ["日本語のテキストを開く速さを測ります。漢字、ひらがな、カタカナ ABC 123。",
              "東京都千代田区の天気は晴れ、明日は雨になるでしょう。"],
    "GB18030": ["这是一个用于测量打开文本文件速度的中文示例。简体字和数字 123 ABC。",
                "北京的天气今天晴朗，明天可能会下雨。"],
}[charset]
head = ""
if charset == "CP932":
    # The declaration is looked for in the first 2048 bytes, which must be plain text.
    head = '<html><head><meta charset="Shift_JIS"><style>/*' + "-" * 2048 + "*/</style></head><body>\n"
text, n, i = [head], len(head.encode(charset)), 0
while n < size:
    line = "%d %s\n" % (i, lines[i % len(lines)])
    text.append(line)
    n += len(line.encode(charset))
    i += 1
body = "".join(text)
open(out, "wb").write(body.encode(charset))
open(out + ".utf8", "wb").write(body.encode("utf-8"))
PY
}

table_header "iconv -t UTF-8" "code"
for row in "open:1048576:1 MiB opened, shown" "decode:10000000:10 MB detected, decoded"; do
  mode=${row%%:*}; rest=${row#*:}; size=${rest%%:*}; label=${rest#*:}
  for charset in UTF-8 CP932 GB18030; do
    file=$work/$charset-$mode.txt
    make_file "$charset" "$size" "$file"
    ours=""; theirs=""; code=""
    default=0; [ "$charset" = GB18030 ] && default=1586
    for _ in $(seq "$runs"); do
      line=$(TMPDIR=$work TW_TEXT_BENCH_FILE=$file TW_TEXT_BENCH_MODE=$mode TW_TEXT_BENCH_DEFAULT=$default TW_TEXT_BENCH_OUT=$work/ours.txt \
        "$build/tests/editors_tests" --gtest_filter=TextOpenBench.OpenOrDecodeAFile 2>/dev/null | grep '^BENCH' || true)
      [ -n "$line" ] || { echo "$charset $mode: no figure from editors_tests" >&2; exit 1; }
      ours="$ours $(sed 's/.*seconds=\([0-9.]*\).*/\1/' <<<"$line")"
      code=$(sed 's/.*code=\([0-9]*\).*/\1/' <<<"$line")
      same_bytes "$file.utf8" "$work/ours.txt" "Tidewater $charset $mode"
      theirs="$theirs $(timed sh -c "iconv -f $charset -t UTF-8 '$file' > '$work/iconv.txt'")"
      same_bytes "$file.utf8" "$work/iconv.txt" "iconv $charset $mode"
    done
    row time "$label, $charset (s)" "$ours" "$theirs" "$code"
  done
done
note "code: the editor's encoding code (4 UTF-8 by the votes, 8 Shift JIS by the declaration, 1586 GB18030 by DefaultEncoding)"
