#!/usr/bin/env bash
# Builds everything, builds the sample board into build/demo-board and runs Quillet on it,
# then shows where the two lists are and how they begin (code page 437 shown as UTF-8).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"

board=$(pwd)/build/demo-board
bash scripts/sample-board.sh "$board"
# DOSDRIVE_C and DOSDRIVE_D map the board's drives, CORVANE names its system directory C:\BBS.
# shellcheck disable=SC1091
. "$board/board.env"

# The lists are written to the current directory; run where the board's header file lies.
cd "$board/C/BBS"
echo
echo "\$ CORVANE='$CORVANE' Quillet -c        (in $(pwd))"
"$OLDPWD/build/bin/Quillet" -c

show() {
  echo
  echo "==== $1 (first 30 lines) ===="
  head -n 30 "$1" | iconv -f CP437 -t UTF-8 | tr -d '\r'
}
echo
echo "All-files list: $(pwd)/ALLFILES.LST"
echo "New-files list: $(pwd)/NEWFILES.LST"
show ALLFILES.LST
show NEWFILES.LST
