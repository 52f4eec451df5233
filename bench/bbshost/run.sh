#!/usr/bin/env bash
# bbshost --listen on loopback: short calls per second with 4 nodes, and the time from a key
# sent by a caller to its echo, against socat echoing the same bytes (the limit of a relay).
#   bash bench/bbshost/run.sh [BUILD_DIR] [CALLS] [KEYS]
# BUILD_DIR should be a Release build (cmake -DCMAKE_BUILD_TYPE=Release).
#   goals: echo latency at most 2 times socat's; peak memory per node under 8 MB; a call as
#   fast below a crowded folder as below an empty one
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-release}
calls=${2:-200}
keys=${3:-2000}
bin=$build/bin
bench=$build/bench
if [[ ! -x $bench/bbshost-listen-bench ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j 4 >/dev/null
fi
work=$(mktemp -d /tmp/bbshost-bench-XXXXXX)
listener=
relay=
cleanup() {
  [[ -n $listener ]] && kill "$listener" 2>/dev/null && wait "$listener" 2>/dev/null || true
  [[ -n $relay ]] && kill "$relay" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The sample board's sources with four callers of the benchmark's own, side by side on four nodes.
source bench/support/board.sh
bench_sources "$work/src" 4
callers="Bench Caller 1,Bench Caller 2,Bench Caller 3,Bench Caller 4"
make_board() {  # make_board DIR: the benchmark's board in DIR
  bench_board "$bin" "$work/src" "$1" 4
}
listen() {  # listen BOARD: starts the listener on the board, sets $listener and $port
  "$bin/bbshost" --board "$1" --listen 0 </dev/null 2>"$work/listen.err" &
  listener=$!
  for _ in $(seq 100); do grep -q 'listening on' "$work/listen.err" && break; sleep 0.05; done
  port=$(grep -o '127.0.0.1:[0-9]*' "$work/listen.err" | head -1 | cut -d: -f2)
}
stop_listening() {
  kill "$listener" 2>/dev/null && wait "$listener" 2>/dev/null || true
  listener=
}

# The folders above a board: a call reads them once, however often it looks at the board's own
# folders again. The same board below a folder of 20,000 names and below an empty one: one at
# a time, calls take about as long (ratio near 1) when the big folder is read once a call.
mkdir -p "$work/crowded/many" "$work/lone"
(cd "$work/crowded/many" && seq -f 'f%05g' 20000 | xargs touch)
make_board "$work/crowded/many/board"
make_board "$work/lone/board"
rate() {  # rate BOARD: short calls per second, one at a time
  listen "$1"
  "$bench/bbshost-listen-bench" calls "$port" $((calls / 4)) 1 "Ann Lee" ann-secret |
    sed -n 's/.* \([0-9.]*\) calls\/s.*/\1/p' || true
  stop_listening
}
lone=$(rate "$work/lone/board")
crowded=$(rate "$work/crowded/many/board")
printf 'calls one at a time: board below an empty folder %s calls/s, below 20,000 names %s calls/s, ratio %.2f (each folder above the board read once a call by the host, once by each module run)\n' \
  "$lone" "$crowded" "$(echo "$lone / $crowded" | bc -l)"


make_board "$work/board"
listen "$work/board"
# A row with failed calls says so; the rows after it are measured all the same.
"$bench/bbshost-listen-bench" calls "$port" "$calls" 4 "$callers" bench-secret || true
"$bench/bbshost-listen-bench" calls "$port" $((calls / 4)) 1 "Ann Lee" ann-secret || true
"$bench/bbshost-listen-bench" echo "$port" "$keys" "Ann Lee" ann-secret "$listener" |
  tee "$work/echo.out"


relay_port=$((port + 1))
socat TCP-LISTEN:$relay_port,bind=127.0.0.1,reuseaddr PIPE &
relay=$!
sleep 0.3
"$bench/bbshost-listen-bench" rawecho "$relay_port" "$keys" | tee -a "$work/echo.out"
# The typed-ahead line: segments and time until its echo is whole, bbshost against socat.
awk '/typed-ahead line/ { seg[$1] = $(NF-8); us[$1] = $(NF-4) }
     END { printf "typed-ahead line: bbshost %s segments in %s us, socat %s in %s us, ratio %.2f (segments %.1f; goal: one write a read)\n",
                  seg["bbshost:"], us["bbshost:"], seg["socat:"], us["socat:"],
                  us["bbshost:"] / us["socat:"], seg["bbshost:"] / seg["socat:"] }' "$work/echo.out"
