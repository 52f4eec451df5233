#!/usr/bin/env bash
# Times LOGVIEW on a 1,000,000-record caller log against plain file copies and reads.
#   bash bench/logview/run.sh [BUILD_DIR] [RECORDS]
# BUILD_DIR should be a Release build (cmake -DCMAKE_BUILD_TYPE=Release). Every figure is the
# best of five runs with the file in the page cache.
#   PACK removing every tenth record  vs  cp of the log     goal: at most 1.5 times
#   BFWD with a name that matches none vs  cat log >/dev/null goal: at most 1.3 times
set -euo pipefail
build=${1:-build-release}
records=${2:-1000000}
bin=$build/bench
work=$(mktemp -d /tmp/logview-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

"$bin/logview-bench-gen" "$work/master.cv" "$records"
mkdir -p "$work/board"

best() {  # best wall time in seconds of five runs of "$@" (after the setup in $setup)
  local best=
  for _ in 1 2 3 4 5; do
    eval "$setup"
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$work/err"
    end=$(date +%s.%N)
    local t
    t=$(echo "$end - $start" | bc)
    if [[ -z $best ]] || (( $(echo "$t < $best" | bc) )); then best=$t; fi
  done
  echo "$best"
}

setup='cp "$work/master.cv" "$work/board/BINLOG.CV"; rm -f "$work/copy.cv"; cat "$work/board/BINLOG.CV" >/dev/null'
cp_time=$(best cp "$work/board/BINLOG.CV" "$work/copy.cv")
pack_time=$(best "$bin/logview-bench-driver" "$work/board/" PACK "" "" "Bench Purge" K "")
pack_check=$(tail -c 200 "$work/err" | tr -d '\n')
pack_size=$(stat -c %s "$work/board/BINLOG.CV")

cp "$work/master.cv" "$work/board/BINLOG.CV"
cat "$work/board/BINLOG.CV" >/dev/null
setup=':'  # BFWD leaves the log as it is: one copy serves every run
cat_time=$(best cat "$work/board/BINLOG.CV")
bfwd_time=$(best "$bin/logview-bench-driver" "$work/board/" BFWD "" "" "Nobody Here" S "")
bfwd_check=$(tail -c 200 "$work/err" | tr -d '\n')

printf 'records                 %d (%d bytes)\n' "$records" "$(stat -c %s "$work/master.cv")"
printf 'cp of the log           %.3f s\n' "$cp_time"
printf 'PACK (10%% removed)      %.3f s   ratio %.2f (goal <= 1.5)   -> %d bytes; %s\n' \
  "$pack_time" "$(echo "$pack_time / $cp_time" | bc -l)" "$pack_size" "$pack_check"
printf 'cat of the log          %.3f s\n' "$cat_time"
printf 'BFWD (no record shown)  %.3f s   ratio %.2f (goal <= 1.3)   %s\n' \
  "$bfwd_time" "$(echo "$bfwd_time / $cat_time" | bc -l)" "$bfwd_check"
