#!/usr/bin/env bash
# bbshost --listen on loopback: short calls per second with 4 nodes, and the time from a key
# sent by a caller to its echo, against socat echoing the same bytes (the limit of a relay).
#   bash bench/bbshost/run.sh [BUILD_DIR] [CALLS] [KEYS]
# BUILD_DIR should be a Release build (cmake -DCMAKE_BUILD_TYPE=Release).
#   goals: echo latency at most 2 times socat's; peak memory per node under 8 MB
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

"$bin/bbshost-mkboard" examples/board/host "$work/board" >/dev/null
# Short calls: the logon list is INIT alone, with an empty command file; E is the echo prompt
# (LOGVIEW's questions).
printf 'INIT\n' >"$work/board/LOGON.CMD"
printf '; nothing\n' >"$work/board/MODULES/INIT.INI"
cat >"$work/board/MENUS.INI" <<'MENUS'
[Menu MAIN]
Entry=E | Echo | module LOGVIEW BFWD
Entry=G | Goodbye | logoff
MENUS
printf '[Board]\nNodes=4\n' >>"$work/board/BOARD.INI"

"$bin/bbshost" --board "$work/board" --listen 0 </dev/null 2>"$work/listen.err" &
listener=$!
for _ in $(seq 100); do grep -q 'listening on' "$work/listen.err" && break; sleep 0.05; done
port=$(grep -o '127.0.0.1:[0-9]*' "$work/listen.err" | head -1 | cut -d: -f2)

"$bench/bbshost-listen-bench" calls "$port" "$calls" 4 "Ann Lee" ann-secret
"$bench/bbshost-listen-bench" calls "$port" $((calls / 4)) 1 "Ann Lee" ann-secret
"$bench/bbshost-listen-bench" echo "$port" "$keys" "Ann Lee" ann-secret "$listener"

relay_port=$((port + 1))
socat TCP-LISTEN:$relay_port,bind=127.0.0.1,reuseaddr PIPE &
relay=$!
sleep 0.3
"$bench/bbshost-listen-bench" rawecho "$relay_port" "$keys"
