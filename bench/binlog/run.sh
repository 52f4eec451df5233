#!/usr/bin/env bash
# Times binlog --json over a 1,000,000-record caller log (200 MB, in the page cache) against
#   od -An -tx1 -w200 LOG >/dev/null
# a plain formatter over the same bytes, and prints both, their ratio and binlog's peak memory;
# then binlog's text lines (LOGVIEW's columns) against its own JSON mode in the same run.
#   bash bench/binlog/run.sh [BUILD_DIR] [RECORDS]     (default: build-release, 1000000)
# The build is made Release; binlog takes the best of five runs, od the best of three (it is slow).
# Goals: binlog --json at most 1 times od; the text lines at most 1.5 times --json.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-release}
records=${2:-1000000}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target binlog logview-bench-gen >/dev/null
work=$(mktemp -d /tmp/binlog-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
log=$work/BINLOG.CV
"$build/bench/logview-bench-gen" "$log" "$records"
cat "$log" >/dev/null

best() {  # best wall time in seconds of $1 runs of the rest
  local runs=$1; shift
  local best=
  for ((i = 0; i < runs; i++)); do
    local start end t
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    t=$((end - start))
    if [[ -z $best || $t -lt $best ]]; then best=$t; fi
  done
  echo "$best"
}

binlog_ns=$(best 5 "$build/bin/binlog" --json "$log")
od_ns=$(best 3 od -An -tx1 -w200 "$log")
text_ns=$(best 5 "$build/bin/binlog" "$log")
lines=$("$build/bin/binlog" --json "$log" | wc -l)
bytes=$("$build/bin/binlog" --json "$log" | wc -c)
# Peak memory of one run (KiB), with GNU time when it is there.
peak=unknown
if [[ -x /usr/bin/time ]]; then
  peak=$(/usr/bin/time -f %M "$build/bin/binlog" --json "$log" 2>&1 >/dev/null)
fi

printf 'records            %d (%d bytes)\n' "$records" "$(stat -c %s "$log")"
printf 'binlog --json      %.3f s   %d lines, %d bytes of JSON, peak memory %s KiB\n' \
  "$(bc -l <<<"$binlog_ns/1000000000")" "$lines" "$bytes" "$peak"
printf 'od -An -tx1 -w200  %.3f s\n' "$(bc -l <<<"$od_ns/1000000000")"
printf 'ratio              %.3f (goal <= 1)\n' "$(bc -l <<<"$binlog_ns/$od_ns")"
printf 'binlog (text)      %.3f s   %.0f MB/s of text; ratio to --json %.3f (goal <= 1.5)\n' \
  "$(bc -l <<<"$text_ns/1000000000")" \
  "$(bc -l <<<"$("$build/bin/binlog" "$log" | wc -c) * 1000 / $text_ns")" \
  "$(bc -l <<<"$text_ns/$binlog_ns")"
