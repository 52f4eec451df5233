#!/usr/bin/env bash
# Times TALVEN's user-index search over a 1,000,000-user index for the name that only the last
# record holds, against cat of the same file (both from the page cache; best of five timings of 20 runs).
#   bash bench/talven/run.sh [BUILD_DIR] [RECORDS]
# BUILD_DIR should be a Release build (cmake -DCMAKE_BUILD_TYPE=Release).   goal: at most 1.5 times
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-release}
records=${2:-1000000}
if [[ ! -x $build/bench/talven-bench-lookup ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF >/dev/null
  cmake --build "$build" -j 4 --target talven-bench-lookup talven-bench-gen
fi
bin=$build/bench
work=$(mktemp -d /tmp/talven-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

name="Zachary Lastinline"
"$bin/talven-bench-gen" "$work/USERSIDX.BBS" "$records" "$name"
cat "$work/USERSIDX.BBS" >/dev/null

# A single run takes a few milliseconds: each timing covers 20 runs in a row, so that the clock
# readings and the shell's own work do not swamp it; the figure is seconds per run.
best() {  # best of five timings of 20 runs of "$@"
  local best=
  for _ in 1 2 3 4 5; do
    local start end t
    start=$(date +%s.%N)
    for _ in $(seq 20); do "$@" >/dev/null 2>"$work/err"; done
    end=$(date +%s.%N)
    t=$(echo "($end - $start) / 20" | bc -l)
    if [[ -z $best ]] || (( $(echo "$t < $best" | bc) )); then best=$t; fi
  done
  echo "$best"
}

cat_time=$(best cat "$work/USERSIDX.BBS")
lookup_time=$(best "$bin/talven-bench-lookup" "$work" "$name")
found=$(tr -d '\n' <"$work/err")

printf 'records             %d (%d bytes)\n' "$records" "$(stat -c %s "$work/USERSIDX.BBS")"
printf 'cat of the index    %.4f s\n' "$cat_time"
printf 'LookUpUser          %.4f s   ratio %.2f (goal <= 1.5)   %s\n' \
  "$lookup_time" "$(echo "$lookup_time / $cat_time" | bc -l)" "$found"
