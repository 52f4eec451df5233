# The benchmarks' board, made one way for every benchmark of the host's lines (sourced):
#   bench_sources SRC COUNT    the sample board's sources in SRC with COUNT callers of the
#                              benchmark's own, "Bench Caller 1" ... (password bench-secret): a
#                              user is on line at one node at a time, so calls that run side by
#                              side log in under different names
#   bench_board BIN SRC DIR NODES [INI_LINES]
#                              the board in DIR, made by BIN/bbshost-mkboard from SRC: short calls
#                              (the logon list is INIT alone, with an empty command file), E the
#                              echo prompt (LOGVIEW's questions), NODES nodes for callers all from
#                              127.0.0.1, and INI_LINES added to BOARD.INI's [Board] section
bench_sources() {
  cp -r examples/board/host "$1"
  local n
  for n in $(seq "$2"); do
    printf '\n[User]\nName=Bench Caller %s\nLevel=20\nFlags=0x00000002\nAccessFlags=0x00000001\nFirstCall=2026-03-14\nPassword=bench-secret\n' \
      "$n" >>"$1/USERS.TXT"
  done
}

bench_board() {
  "$1/bbshost-mkboard" "$2" "$3" >/dev/null
  printf 'INIT\n' >"$3/LOGON.CMD"
  printf '; nothing\n' >"$3/MODULES/INIT.INI"
  cat >"$3/MENUS.INI" <<'MENUS'
[Menu MAIN]
Entry=E | Echo | module LOGVIEW BFWD
Entry=G | Goodbye | logoff
MENUS
  printf '[Board]\nNodes=%s\nNodesPerAddress=0\n%s' "$4" "${5:+$5
}" >>"$3/BOARD.INI"
}
