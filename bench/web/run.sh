#!/usr/bin/env bash
# The web line on loopback: a key's echo over the WebSocket against the same over telnet (one
# listener, one board, the same prompt), the peak memory of the node processes and of the web
# line's process, and the terminal page in headless Chromium from its first paint to the board's
# first prompt.
#   bash bench/web/run.sh [BUILD_DIR] [KEYS] [PAGES]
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

cp -r examples/board/host "$work/src"
for n in 1 2; do
  printf '\n[User]\nName=Bench Caller %s\nLevel=20\nFlags=0x00000002\nAccessFlags=0x00000001\nFirstCall=2026-03-14\nPassword=bench-secret\n' \
    "$n" >>"$work/src/USERS.TXT"
done
"$bin/bbshost-mkboard" "$work/src" "$work/board" >/dev/null
printf 'INIT\n' >"$work/board/LOGON.CMD"
printf '; nothing\n' >"$work/board/MODULES/INIT.INI"
cat >"$work/board/MENUS.INI" <<'MENUS'
[Menu MAIN]
Entry=E | Echo | module LOGVIEW BFWD
Entry=G | Goodbye | logoff
MENUS
printf '[Board]\nNodes=4\nNodesPerAddress=0\n' >>"$work/board/BOARD.INI"

"$bin/bbshost" --board "$work/board" --listen 0 --listen-web 0 </dev/null 2>"$work/listen.err" &
listener=$!
for _ in $(seq 200); do grep -q 'listening on' "$work/listen.err" && break; sleep 0.05; done
grep -q "listening on" "$work/listen.err" || { cat "$work/listen.err"; exit 1; }
telnet_port=$(grep -o 'listening on 127.0.0.1:[0-9]*' "$work/listen.err" | cut -d: -f2)
web_port=$(grep -o '127.0.0.1:[0-9]* (web)' "$work/listen.err" | head -1 | cut -d: -f2 | cut -d' ' -f1)

echo "== key to echo, $keys keys each"
"$build/bench/bbshost-listen-bench" echo "$telnet_port" "$keys" "Bench Caller 1" bench-secret "$listener"
"$build/bench/bbshost-listen-bench" webecho "$web_port" "$keys" "Bench Caller 2" bench-secret "$listener"

echo "== the page: first paint to the first prompt, $pages loads"
npm_dir=$(realpath -m "$build/tests/web/npm/node_modules/puppeteer-core")
if [[ -d $npm_dir ]] && command -v chromium >/dev/null; then
  PUPPETEER=$npm_dir CHROMIUM=$(command -v chromium) node bench/web/first_prompt.mjs \
    "http://127.0.0.1:$web_port/" "$pages"
else
  echo "(left out: puppeteer-core is installed with the tests, chromium by scripts/install-deps.sh)"
fi
