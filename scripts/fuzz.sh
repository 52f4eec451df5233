#!/usr/bin/env bash
# Builds the fuzz targets with clang (build-fuzz/) and runs one of them, or each in turn, for a
# bounded time:
#
#   bash scripts/fuzz.sh TARGET SECONDS     # e.g. bash scripts/fuzz.sh ini 600
#   bash scripts/fuzz.sh all SECONDS        # every target, SECONDS each (CI: 5)
#   bash scripts/fuzz.sh list               # the target names
#
# A target starts from its seed corpus in fuzz/corpus/TARGET/ and keeps what it learns in
# build-fuzz/corpus/TARGET/ for the next run. An input that fails is saved in
# build-fuzz/artifacts/TARGET/ and the script ends with a nonzero exit code; run the target on
# that file alone to see the failure again: build-fuzz/fuzz/fuzz_TARGET FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(listing_line cdrom_line header_template ini board_settings user_list message_store
         logview_selection pager welcome_text node_address upload_log aka_text questionnaire tune
         upload_request message_editor telnet menus login_name ssh_pty attempts
         websocket_frames)
usage() { echo "usage: $0 TARGET|all SECONDS, or $0 list; targets: ${targets[*]}" >&2; exit 1; }

[ $# -ge 1 ] || usage
if [ "$1" = list ]; then printf '%s\n' "${targets[@]}"; exit 0; fi
[ $# -eq 2 ] || usage
case "$2" in ''|*[!0-9]*) usage ;; esac
seconds=$2
if [ "$1" = all ]; then
  run=("${targets[@]}")
else
  known=no
  for t in "${targets[@]}"; do [ "$t" = "$1" ] && known=yes; done
  [ $known = yes ] || usage
  run=("$1")
fi

bash scripts/install-deps.sh
jobs=${CORVANE_JOBS:-$(nproc)}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_FUZZ=ON -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF -DCORVANE_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target "${run[@]/#/fuzz_}"

failed=()
for t in "${run[@]}"; do
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/artifacts/$t"
  log="build-fuzz/artifacts/$t/last-run.log"
  # New inputs go to the first folder only: the seeds in the tree stay as they are.
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="build-fuzz/artifacts/$t/" "build-fuzz/corpus/$t" "fuzz/corpus/$t" \
      >"$log" 2>&1; then
    echo "fuzz $t: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -1)"
  else
    echo "fuzz $t: FAILED (log: $log)"
    tail -n 40 "$log"
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}; the inputs are in build-fuzz/artifacts/" >&2
  exit 1
fi
