#!/usr/bin/env bash
# Times LOGVIEW on a 1,000,000-record caller log against plain file copies and reads.
#   bash bench/logview/run.sh [BUILD_DIR] [RECORDS]
# BUILD_DIR should be a Release build (cmake -DCMAKE_BUILD_TYPE=Release). PACK's figure is the
# best of five runs with the file in the page cache. BFWD and cat take some 30 ms each, where
# one run of five can be off by half: they run in turns, ROUNDS (default 21) of each, and the
# row shows the medians and the minimums, their ratios and the median of the rounds' own ratios.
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
rounds=${ROUNDS:-21}
us() {  # wall time in microseconds of one run of "$@" (bash's own clock: no process around it)
  local start=${EPOCHREALTIME/./}
  "$@" >/dev/null 2>"$work/err"
  local end=${EPOCHREALTIME/./}
  echo $((end - start))
}
: >"$work/rounds"
for _ in $(seq "$rounds"); do
  c=$(us cat "$work/board/BINLOG.CV")
  b=$(us "$bin/logview-bench-driver" "$work/board/" BFWD "" "" "Nobody Here" S "")
  echo "$c $b" >>"$work/rounds"
done
bfwd_check=$(tail -c 200 "$work/err" | tr -d '\n')
read -r cat_time cat_min bfwd_time bfwd_min bfwd_ratio < <(python3 -c '
import statistics as s, sys
rows = [tuple(map(int, l.split())) for l in open(sys.argv[1])]
c = [r[0] / 1e6 for r in rows]
b = [r[1] / 1e6 for r in rows]
print(s.median(c), min(c), s.median(b), min(b), s.median(r[1] / r[0] for r in rows))' "$work/rounds")

printf 'records                 %d (%d bytes)\n' "$records" "$(stat -c %s "$work/master.cv")"
printf 'cp of the log           %.3f s\n' "$cp_time"
printf 'PACK (10%% removed)      %.3f s   ratio %.2f (goal <= 1.5)   -> %d bytes; %s\n' \
  "$pack_time" "$(echo "$pack_time / $cp_time" | bc -l)" "$pack_size" "$pack_check"
printf 'cat of the log          %.4f s median, %.4f s min (%d rounds)\n' "$cat_time" "$cat_min" "$rounds"
printf 'BFWD (no record shown)  %.4f s median, %.4f s min   ratio %.2f (goal <= 1.3), of the mins %.2f, median of the rounds'"'"' ratios %.2f   %s\n' \
  "$bfwd_time" "$bfwd_min" "$(echo "$bfwd_time / $cat_time" | bc -l)" "$(echo "$bfwd_min / $cat_min" | bc -l)" "$bfwd_ratio" "$bfwd_check"
