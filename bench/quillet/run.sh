#!/usr/bin/env bash
# Times Quillet over a large generated board (1,001 areas, 120,000 files) against the bare walk
# quillet_bench_walk (each folder read once, each file stat'ed once, relative to its folder) and
#   find DIR -type f -printf '%f %s %TD\n' >/dev/null
# over the same file tree, and prints the times, the ratios and Quillet's peak memory.
# Release build in build-release/ (or $BUILD_DIR); the board is generated once and kept there.
# With AREAS and FILES set (AREAS=100 FILES=10000: a million files) the board has that shape
# instead, kept apart from the default one. The three run in turns, RUNS rounds (default 11): the
# rows show the minimums and medians, and for the walk the median of the rounds' own ratios.
# Goal: at most 1.2 times the bare walk; peak memory bounded by the largest area, not the
# board (at most 32 MiB at a million files in 100 areas).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target Quillet quillet_bench_board quillet_bench_walk >/dev/null
shape=()
board=$(realpath -m "$build/bench-quillet-board")
if [[ -n ${AREAS:-} && -n ${FILES:-} ]]; then
  shape=("$AREAS" "$FILES")
  board=$(realpath -m "$build/bench-quillet-board-${AREAS}x${FILES}")
fi
if [ ! -f "$board/board.env" ]; then
  rm -rf "$board"
  "$build/bench/quillet_bench_board" "$board" "${shape[@]}"
fi
# shellcheck disable=SC1091
. "$board/board.env"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QUILLET=$(realpath "$build/bin/Quillet") WALK=$(realpath "$build/bench/quillet_bench_walk") TREE="$board/C/BBS/FILES" WORK="$work" RUNS=${RUNS:-11} \
python3 - <<'PY'
import os, statistics, subprocess, time

quillet, walk, tree, work = os.environ["QUILLET"], os.environ["WALK"], os.environ["TREE"], os.environ["WORK"]
runs = int(os.environ["RUNS"])

def once(cmd, cwd=None):
    start = time.perf_counter()
    subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start

# The three run in turns, round after round, so that a change in the machine's load meets all of
# them alike; a first round warms the page cache and is not counted.
commands = {"q": ([quillet], work), "w": ([walk, tree], None),
            "f": (["find", tree, "-type", "f", "-printf", "%f %s %TD\\n"], None)}
times = {k: [] for k in commands}
for round_ in range(runs + 1):
    for k, (cmd, cwd) in commands.items():
        t = once(cmd, cwd)
        if round_ > 0:
            times[k].append(t)
q, w, f = (min(times[k]) for k in "qwf")
qm, wm, fm = (statistics.median(times[k]) for k in "qwf")
wr = statistics.median(a / b for a, b in zip(times["q"], times["w"]))

def peak(cmd, cwd):
    # GNU time measures from a small process of its own: a child of this one would count the
    # interpreter's memory, which it holds until the program replaces it.
    if not os.path.exists("/usr/bin/time"):
        return None
    run = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True)
    return int(run.stderr.strip().splitlines()[-1])

peak_kb = peak([quillet], work)
sizes = {n: os.path.getsize(os.path.join(work, n)) for n in ("ALLFILES.LST", "NEWFILES.LST")}
print(f"Quillet:      {q:.3f} s min, {qm:.3f} s median ({runs} rounds)   lists: ALLFILES.LST "
      f"{sizes['ALLFILES.LST']} bytes, NEWFILES.LST {sizes['NEWFILES.LST']} bytes")
print(f"bare walk:    {w:.3f} s min, {wm:.3f} s median   ratio {q / w:.2f} of the mins, {qm / wm:.2f} of the "
      f"medians, {wr:.2f} the median of the rounds' ratios   (goal: at most 1.2)")
print(f"find:         {f:.3f} s min, {fm:.3f} s median   ratio {q / f:.2f} of the mins")
print(f"peak memory:  {'unknown (no /usr/bin/time)' if peak_kb is None else f'{peak_kb / 1024:.1f} MiB'}   (goal: bounded by the largest area; at most 32 MiB "
      f"at a million files in 100 areas)")
PY
