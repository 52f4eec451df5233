#!/usr/bin/env bash
# Times Quillet over a large generated board (1,001 areas, 120,000 files) against
#   find DIR -type f -printf '%f %s %TD\n' >/dev/null
# over the same file tree, and prints both times, their ratio and Quillet's peak memory.
# Release build in build-release/ (or $BUILD_DIR); the board is generated once and kept there.
# Goal: ratio at most 1.5, peak memory under 64 MB.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target Quillet quillet_bench_board >/dev/null
board=$(realpath -m "$build/bench-quillet-board")
if [ ! -f "$board/board.env" ]; then
  rm -rf "$board"
  "$build/bench/quillet_bench_board" "$board"
fi
# shellcheck disable=SC1091
. "$board/board.env"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QUILLET=$(realpath "$build/bin/Quillet") TREE="$board/C/BBS/FILES" WORK="$work" RUNS=${RUNS:-5} \
python3 - <<'PY'
import os, resource, subprocess, time

quillet, tree, work, runs = os.environ["QUILLET"], os.environ["TREE"], os.environ["WORK"], int(os.environ["RUNS"])

def best(cmd, cwd=None):
    times = []
    for _ in range(runs + 1):  # the first run warms the page cache and is not counted
        start = time.perf_counter()
        subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - start)
    return min(times[1:])

q = best([quillet], cwd=work)
f = best(["find", tree, "-type", "f", "-printf", "%f %s %TD\\n"])
peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss  # the largest child: Quillet
sizes = {n: os.path.getsize(os.path.join(work, n)) for n in ("ALLFILES.LST", "NEWFILES.LST")}
print(f"Quillet:      {q:.3f} s (best of {runs})   lists: ALLFILES.LST {sizes['ALLFILES.LST']} bytes, "
      f"NEWFILES.LST {sizes['NEWFILES.LST']} bytes")
print(f"find:         {f:.3f} s (best of {runs})")
print(f"ratio:        {q / f:.2f}   (goal: at most 1.5)")
print(f"peak memory:  {peak_kb / 1024:.1f} MB   (goal: under 64 MB)")
PY
