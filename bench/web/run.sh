#!/usr/bin/env bash
# The web line on loopback: a key's echo over the WebSocket against the same over telnet (one
# listener, one board, the same prompt), the peak memory of the node processes and of the web
# line's process, and the terminal page in headless Chromium from its first paint to the board's
# first prompt.
#   bash bench/web/run.sh [BUILD_DIR] [KEYS] [PAGES]      (ROUNDS=N: pairs of echo runs, default 5)
# BUILD_DIR should be a Release build (cmake -DCMAKE_BUILD_TYPE=Release).
#   goals: echo over the web line at most 1.2 times telnet's
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-release}
keys=${2:-2000}
pages=${3:-10}
bin=$build/bin
if [[ ! -x $build/bench/bbshost-listen-bench ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j 4 >/dev/null
fi
work=$(mktemp -d /tmp/bbshost-web-bench-XXXXXX)
listener=
cleanup() {
  [[ -n $listener ]] && kill "$listener" 2>/dev/null && wait "$listener" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Two callers of the benchmark's own; nodes enough for the most callers the web line's process
# is measured with.
source bench/support/board.sh
bench_sources "$work/src" 2
bench_board "$bin" "$work/src" "$work/board" 66

"$bin/bbshost" --board "$work/board" --listen 0 --listen-web 0 </dev/null 2>"$work/listen.err" &
listener=$!
for _ in $(seq 200); do grep -q 'listening on' "$work/listen.err" && break; sleep 0.05; done
grep -q "listening on" "$work/listen.err" || { cat "$work/listen.err"; exit 1; }
telnet_port=$(grep -o 'listening on 127.0.0.1:[0-9]*' "$work/listen.err" | cut -d: -f2)
web_port=$(grep -o '127.0.0.1:[0-9]* (web)' "$work/listen.err" | head -1 | cut -d: -f2 | cut -d' ' -f1)

# The two lines take turns, ROUNDS pairs (default 5), so that a slow moment of the machine
# falls on both; the row is the median of the rounds' own ratios.
rounds=${ROUNDS:-5}
echo "== key to echo, $keys keys each, $rounds rounds"
: >"$work/echo-rounds"
for _ in $(seq "$rounds"); do
  "$build/bench/bbshost-listen-bench" echo "$telnet_port" "$keys" "Bench Caller 1" bench-secret \
    "$listener" | tee "$work/telnet.out"
  "$build/bench/bbshost-listen-bench" webecho "$web_port" "$keys" "Bench Caller 2" bench-secret \
    "$listener" | tee "$work/web.out"
  t=$(grep -o 'echo: median [0-9.]*' "$work/telnet.out" | awk '{print $3}')
  w=$(grep -o 'web line: median [0-9.]*' "$work/web.out" | awk '{print $4}')
  echo "$t $w" >>"$work/echo-rounds"
done
python3 -c '
import statistics as s, sys
rows = [tuple(map(float, l.split())) for l in open(sys.argv[1])]
print("echo: telnet median %.1f us, web median %.1f us (medians of %d rounds); median of the rounds\x27 ratios %.2f (goal: at most 1.2)"
      % (s.median(r[0] for r in rows), s.median(r[1] for r in rows), len(rows), s.median(r[1] / r[0] for r in rows)))' "$work/echo-rounds"

echo "== the web line's process with many callers"
"$build/bench/bbshost-listen-bench" webcallers "$web_port" 1,16,64 "$listener"

echo "== the page: first paint to the first prompt, $pages loads"
npm_dir=$(realpath -m "$build/tests/web/npm/node_modules/puppeteer-core")
if [[ -d $npm_dir ]] && command -v chromium >/dev/null; then
  PUPPETEER=$npm_dir CHROMIUM=$(command -v chromium) node bench/web/first_prompt.mjs \
    "http://127.0.0.1:$web_port/" "$pages"
else
  echo "(left out: puppeteer-core is installed with the tests, chromium by scripts/install-deps.sh)"
fi
