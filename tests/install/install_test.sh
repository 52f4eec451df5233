#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs what was installed from there: exactly the
# programs, the modules in their own folder and the man pages are installed; the programs start;
# bbshost finds the installed modules by itself and LOGVIEW shows the sample log the way binlog
# does; the man pages render without warnings. Then a sysop's first day with the installed
# programs alone: bbshost-mkboard --sample makes a board whose caller log is there and empty, and
# FIRST_DAY_TEST has a new caller register on it over telnet.
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR SAMPLE_BINLOG FIRST_DAY_TEST
set -euo pipefail
cmake=$1 build=$2 source=$3 sample_log=$4 first_day_test=$5
work=$(mktemp -d /tmp/corvane-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"

# What is installed, and nothing else (no test or benchmark binary, no test module).
moduledir=$(cd "$prefix" && find . -name LOGVIEW.so -printf '%h\n' | sed 's|^\./||')
[[ $moduledir == lib*/corvane/modules ]] || fail "modules installed in '$moduledir'"
expected=$(printf '%s\n' bin/Quillet bin/bbshost bin/bbshost-mkboard bin/binlog bin/morrick \
  "$moduledir/INIT.so" "$moduledir/LOGVIEW.so" \
  share/man/man1/Quillet.1 share/man/man1/bbshost.1 share/man/man1/binlog.1 \
  share/man/man1/morrick.1 share/man/man1/bbshost-mkboard.1 share/man/man5/corvane-board.5 \
  share/man/man7/corvane-modules.7 \
  lib/systemd/system/corvane-bbs.service lib/systemd/system/corvane-bbs.socket \
  lib/systemd/system/corvane-bbs-ssh.socket \
  lib/sysusers.d/corvane-bbs.conf etc/logrotate.d/corvane-bbs \
  share/corvane/web/index.html share/corvane/web/terminal.js share/corvane/web/page.css \
  share/corvane/web/xterm.js share/corvane/web/xterm.css share/corvane/web/xterm.LICENSE.txt \
  share/corvane/web/addon-webgl.js share/corvane/web/addon-webgl.LICENSE.txt \
  $(cd "$source/examples/board/host" && find . -type f | sed 's|^\./|share/corvane/sample-board/|'))
# Modules added to modules/ later are installed too: allow any further .so in the module folder.
actual=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' |
  grep -v "^$moduledir/[^/]*\.so$" | sort)
expected_fixed=$(printf '%s\n' "$expected" | grep -v "^$moduledir/" | sort)
[[ $actual == "$expected_fixed" ]] || fail "installed files differ:
$(diff <(echo "$expected_fixed") <(echo "$actual"))"
for so in INIT LOGVIEW; do [[ -f $prefix/$moduledir/$so.so ]] || fail "$so.so not installed"; done
# The service runs the bbshost of the prefix it was installed into.
grep -qx "ExecStart=$prefix/bin/bbshost --board /var/lib/corvane-bbs" \
  "$prefix/lib/systemd/system/corvane-bbs.service" || fail "the service does not run $prefix/bin/bbshost"

# The programs run from the prefix.
version=$("$prefix/bin/binlog" --version) || fail "binlog --version"
[[ $version == "binlog (Corvane Tools) "* ]] || fail "binlog --version printed '$version'"
status=0; "$prefix/bin/Quillet" '-?' >"$work/quillet.out" 2>&1 || status=$?
[[ $status -eq 1 ]] && grep -q 'Quillet \[-p path\]' "$work/quillet.out" || fail "Quillet -? ($status)"
# --help and --version of the installed Quillet and morrick: standard output, exit code 0.
for program in Quillet morrick bbshost-mkboard; do
  for option in --help --version; do
    "$prefix/bin/$program" $option >"$work/opt.out" 2>"$work/opt.err" || fail "$program $option exit code $?"
    [[ -s $work/opt.out && ! -s $work/opt.err ]] || fail "$program $option: nothing on standard output, or something on standard error"
  done
done
grep -q "name list from $prefix/bin/morrick.INI" <("$prefix/bin/morrick" --help) || fail "morrick --help names no list beside it"
# morrick without its name list (beside the installed program) does nothing and says so by its code.
mkdir "$work/sys"
cp "$sample_log" "$work/sys/BINLOG.CV"
status=0; CORVANE=$work/sys "$prefix/bin/morrick" || status=$?
[[ $status -eq 1 ]] && cmp -s "$sample_log" "$work/sys/BINLOG.CV" || fail "morrick without a list ($status)"

# bbshost finds the installed modules without a ModuleDir setting: the sample board links its
# MODULES folder to them, and LOGVIEW BFWD lists the sample log line for line as binlog does.
board=$work/board
"$prefix/bin/bbshost-mkboard" "$source/examples/board/host" "$board" >/dev/null || fail "bbshost-mkboard"
cp "$sample_log" "$board/BINLOG.CV"
printf '\r%.0s' {1..20} >"$work/keys"
"$prefix/bin/bbshost" --board "$board" --user "Sam Sysop" "LOGVIEW BFWD" <"$work/keys" \
  >"$work/bbshost.out" 2>&1 || fail "bbshost: $(cat "$work/bbshost.out")"
target=$(readlink "$board/MODULES/LOGVIEW.so") || fail "no link to LOGVIEW.so in the board"
[[ $target == "$prefix/$moduledir/LOGVIEW.so" ]] || fail "LOGVIEW.so links to $target"
records=$(( $(stat -c %s "$sample_log") / 200 ))
grep -aq "$records records" "$work/bbshost.out" || fail "LOGVIEW did not list the log: $(cat "$work/bbshost.out")"
# The browse lines without their colours and More prompts; the sample sysop sees dates day first.
sed 's/\x1b\[[0-9;]*[A-Za-z]//g; s/.*\r//' "$work/bbshost.out" | grep -a '^[0-9]\{4\} ' >"$work/logview.lines"
"$prefix/bin/binlog" --day-first --no-header "$sample_log" >"$work/binlog.lines"
[[ $(wc -l <"$work/binlog.lines") -eq $records ]] || fail "binlog printed $(wc -l <"$work/binlog.lines") lines"
diff "$work/logview.lines" "$work/binlog.lines" >&2 || fail "LOGVIEW and binlog show the calls differently"

# The man pages render, without warnings.
if command -v groff >/dev/null; then
  for page in "$prefix"/share/man/man*/*; do
    warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
    [[ -z $warnings ]] || fail "$page: $warnings"
    text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
    [[ $text == *NAME* ]] || fail "$page has no NAME section"
  done
fi
# The first board, from the installed sources alone: the sysop browses its caller log, empty.
first=$work/first-board
"$prefix/bin/bbshost-mkboard" --sample "$first" >"$work/mkboard.out" 2>&1 || fail "bbshost-mkboard --sample: $(cat "$work/mkboard.out")"
[[ -f $first/BINLOG.CV && ! -s $first/BINLOG.CV ]] || fail "the new board has no empty BINLOG.CV"
"$prefix/bin/bbshost" --board "$first" --user "Sam Sysop" "LOGVIEW BFWD" <"$work/keys" \
  >"$work/first.out" 2>&1 || fail "LOGVIEW on the new board: $(cat "$work/first.out")"
! grep -aq "Error opening" "$work/first.out" || fail "LOGVIEW on the new board: $(cat "$work/first.out")"
# A new caller registers over telnet on day one and has the normal level on day two.
rm -rf "$first" && "$prefix/bin/bbshost-mkboard" --sample "$first" >/dev/null || fail "bbshost-mkboard --sample"
CORVANE_PREFIX=$prefix CORVANE_BOARD=$first "$first_day_test" >"$work/first_day.out" 2>&1 ||
  fail "the first day: $(cat "$work/first_day.out")"
grep -q "SKIPPED" "$work/first_day.out" && fail "the first day was skipped: $(cat "$work/first_day.out")"
echo "installed and ran from $prefix"
