#!/usr/bin/env bash
# Builds the whole sample board from examples/board into DIR (default build/demo-board): the file
# areas and FILECFG.COR, the host's own files (settings, users, message areas, module links) and
# the caller log. Needs a finished build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
board=${1:-build/demo-board}
case $board in /*) ;; *) board=$(pwd)/$board ;; esac
rm -rf "$board"
build/bin/bbshost-mkboard --tree examples/board "$board"
build/bin/bbshost-mkboard examples/board/host "$board/C/BBS"
cp build/examples/board/calllog/BINLOG.CV "$board/C/BBS/"
echo "Sample board built in $board (system directory $board/C/BBS)"
