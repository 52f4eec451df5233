#!/usr/bin/env bash
# Keystroke cost of the two chats: 100,000 keys (both sides typing words, line ends, wraps and
# scrolls, a few backspaces) into Plovern and into Gastrell.
#   bash bench/chat/run.sh [BUILD_DIR] [KEYS]
# BUILD_DIR is made a Release build when it does not exist yet. The figures: bytes that reach the
# caller per key (text; what bbshost's ANSI renderer makes of it with the cursor and colour
# sequences; and what its telnet layer then puts on the wire), the share of printable keys that
# cost exactly one byte, among them the keys that go on a run of one side's typing, and the time
# per key under the scripted host (which records every call), under a bare host that sends the
# caller's side through the renderer and the telnet layer, and under one that drops it (the
# module's own cost).
# Goals: a run of printable keys from one side costs one byte a key; under 2 us a key.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-release}
keys=${2:-100000}
if [[ ! -f $build/build.ninja ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j 4 --target chat-bench >/dev/null
"$build/bench/chat-bench" "$keys"
