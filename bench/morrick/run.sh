#!/usr/bin/env bash
# Times morrick stripping about 10% of a 1,000,000-record caller log (about 200 MB), the stripped
# calls spread over the whole file, against cp of the same file; prints both and their ratio.
#   bash bench/morrick/run.sh [build dir]      (default: build-release, configured as Release)
# Each round copies the untouched log with cp (the cp time) and strips that copy (the morrick
# time); the best of the rounds counts. Goal: morrick at most 1.5 times cp.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-release}
rounds=${ROUNDS:-5}
records=${RECORDS:-1000000}
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j 8 --target morrick morrick_bench_gen >/dev/null

work=$(mktemp -d /tmp/morrickbenchXXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/data"
cp "$build/bin/morrick" "$work/bin/morrick"
"$build/bench/morrick_bench_gen" "$work/data" "$records"
mv "$work/data/morrick.INI" "$work/bin/morrick.INI"
pristine=$work/data/BINLOG.CV
size=$(stat -c %s "$pristine")

now() { date +%s%N; }
best_cp=; best_strip=
for ((r = 1; r <= rounds; r++)); do
  rm -f "$work/BINLOG.CV"
  sync
  t0=$(now); cp "$pristine" "$work/BINLOG.CV"; t1=$(now)
  sync
  t2=$(now); CORVANE=$work "$work/bin/morrick"; t3=$(now)
  cp_ns=$((t1 - t0)); strip_ns=$((t3 - t2))
  [[ -z $best_cp || $cp_ns -lt $best_cp ]] && best_cp=$cp_ns
  [[ -z $best_strip || $strip_ns -lt $best_strip ]] && best_strip=$strip_ns
  printf 'round %d: cp %6.1f ms   morrick %6.1f ms\n' "$r" "$(bc -l <<<"$cp_ns/1000000")" \
    "$(bc -l <<<"$strip_ns/1000000")"
done
kept=$(stat -c %s "$work/BINLOG.CV")
printf 'log %d bytes -> %d bytes (%d records kept)\n' "$size" "$kept" $((kept / 200))
printf 'best: cp %.1f ms, morrick %.1f ms, ratio %.2f (goal <= 1.50)\n' \
  "$(bc -l <<<"$best_cp/1000000")" "$(bc -l <<<"$best_strip/1000000")" \
  "$(bc -l <<<"$best_strip/$best_cp")"
