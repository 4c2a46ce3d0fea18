# Sourced by every bench script: the optimised build, figures over several runs, the table.
# Every table row is: the work, our median [min-max], the peer's median [min-max], and the time
# ratio (ours / peer's time: above 1 we are slower), over the same runs of one script.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TW_BENCH_BUILD:-$repo/build-bench}
runs=${RUNS:-5}
[ "$runs" -ge 1 ] || { echo "RUNS must be a positive count" >&2; exit 1; }

# bench_build [TARGET...]: builds the optimised, unsanitised executables (protocols_tests when none
# is named; TW_BENCH_NO_BUILD=1 takes them as they are).
bench_build() {
  [ $# -gt 0 ] || set -- protocols_tests
  if [ -z "${TW_BENCH_NO_BUILD:-}" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_SANITIZE=OFF >/dev/null
    cmake --build "$build" --target "$@" >/dev/null
  fi
  local t
  for t in "$@"; do
    case $t in *_tests) t=tests/$t ;; esac
    [ -x "$build/$t" ] || { echo "no $t in $build" >&2; exit 1; }
  done
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# "median [min-max]" of the values, printf format FMT (default %.3f).
stats() {
  printf '%s\n' "$@" | sort -g |
    awk -v f="${FMT:-%.3f}" '{v[NR] = $1} END {printf f " [" f "-" f "]", v[int((NR + 1) / 2)], v[1], v[NR]}'
}
# Each value less a constant (a peer's process start and login timed apart), never below zero.
minus() { local less=$1; shift; printf '%s\n' "$@" | awk -v l="$less" '{s = $1 - l; printf "%.4f\n", (s > 0 ? s : 0)}'; }
sub() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.4f", a - b}'; }
plus() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.4f", a + b}'; }

peer_name="peer"
extra_head=""
# table_header PEER [EXTRA...]: EXTRA names columns a script adds after the ratio.
table_header() {
  peer_name=$1; shift
  extra_head=$*
  printf '%-50s %26s %26s %10s' "work (median [min-max], $runs runs)" "Tidewater" "$peer_name" "time ratio"
  [ -n "$extra_head" ] && printf '  %s' "$extra_head"
  printf '\n'
}
# ratio KIND "OURS VALUES" "PEER VALUES": of the medians, ours / peer's for "time", peer's / ours for "rate".
ratio() {
  local o p
  o=$(median $2); p=$(median $3)
  [ "$1" = rate ] && { local x=$o; o=$p; p=$x; }
  awk -v a="$o" -v b="$p" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}'
}
# row KIND WORK "OURS VALUES" "PEER VALUES" [EXTRA...]; KIND "time" (seconds: ratio ours / peer)
# or "rate" (per second: ratio peer / ours).
row() {
  local kind=$1 work=$2 ours=$3 theirs=$4; shift 4
  printf '%-50s %26s %26s %10s' "$work" "$(stats $ours)" "$(stats $theirs)" "$(ratio "$kind" "$ours" "$theirs")"
  [ $# -gt 0 ] && printf '  %s' "$*"
  printf '\n'
}
# note TEXT: a line under the table saying what a row measures.
note() { printf '  %s\n' "$*"; }

# same_bytes REFERENCE FILE LABEL: size and SHA-256 equal, else the run stops.
same_bytes() {
  local a b
  [ -f "$2" ] || { echo "$3: no file $2" >&2; exit 1; }
  [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ] || { echo "$3: size differs from $1" >&2; exit 1; }
  a=$(sha256sum < "$1"); b=$(sha256sum < "$2")
  [ "$a" = "$b" ] || { echo "$3: SHA-256 differs from $1" >&2; exit 1; }
}

# curl_run ARGS...: one curl run; prints "transfer total": total less pre-transfer (connect,
# login, data connection set-up) and the total from connect (without the process start).
curl_run() {
  curl -sS --max-time 600 -w '%{time_pretransfer} %{time_total}\n' "$@" | tail -1 |
    awk '{printf "%.4f %.4f\n", $2 - $1, $2}'
}

# timed CMD...: wall seconds of the whole command, process start included.
timed() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); awk -v a="$s" -v b="$e" 'BEGIN {printf "%.4f", b - a}'; }

# app_start HOME: the application as the console starts it, both sharing servers switched on (with
# no sharing user set any login is taken), reading its commands from a fifo held open on fd 3.
# Sets app_web and app_ftp, the free loopback ports it serves on. app_stop quits it.
app_pid=""
app_start() {
  local home=$1 fifo=$1.in _
  . "$repo/tests/peers/lib.sh"  # free_port
  app_web=$(free_port); app_ftp=$(free_port)
  mkdir -p "$home/Documents/Files"
  rm -f "$fifo"; mkfifo "$fifo"
  "$build/tidewater" --home "$home" --sharing-ports "$app_web,$app_ftp" --setting WebServer=1 --setting FTPServer=1 \
    <"$fifo" >/dev/null 2>"$home.err" &
  app_pid=$!
  exec 3>"$fifo"
  for _ in $(seq 600); do
    curl -s -o /dev/null "http://127.0.0.1:$app_web/" && curl -s -o /dev/null "ftp://x:x@127.0.0.1:$app_ftp/" && return 0
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "the application's sharing servers did not start" >&2; cat "$home.err" >&2; exit 1
}
app_stop() {
  [ -n "$app_pid" ] || return 0
  local _
  echo quit >&3 || true
  exec 3>&-
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$app_pid" 2>/dev/null && echo "the application did not quit within 10 s: stopped" >&2
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}
