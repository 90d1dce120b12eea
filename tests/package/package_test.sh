#!/usr/bin/env bash
# Builds the Debian package from the build folder given and checks it with lintian, then unpacks
# it into a temporary root and uses it there as a user would: every program answers --version,
# bash completes their options, updater-demo runs the demo from the user's own copy against the
# simulated board, with nothing written under the unpacked /usr, and updater-records reads the
# record of that run. Programs named after the build folder are ones this build made besides the
# usual ones: the package must carry them too.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
build=$1
shift
work=$(mktemp -d)
board_pid=
cleanup() {
  [[ -n "$board_pid" ]] && { kill "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "$*"
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb=$(echo "$work"/out/updater_*.deb)
version=$(dpkg-deb -f "$deb" Version)

command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh installs it)"
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
cat "$work/lintian.log"

dpkg-deb -x "$deb" "$work/root"
root=$work/root
programs=(updater updaterctl boardsim lpcfile listcrypt productcheck updater-records "$@")
for program in "${programs[@]}" updater-demo; do
  [[ -x $root/usr/bin/$program ]] || fail "missing /usr/bin/$program"
  [[ -f $root/usr/share/man/man1/$program.1.gz ]] || fail "missing manual page $program.1.gz"
  [[ -e $root/usr/share/bash-completion/completions/$program ]] || fail "missing completion for $program"
done
for program in "${programs[@]}"; do
  answer=$("$root/usr/bin/$program" --version)
  [[ $answer == "$program $version" ]] || fail "$program --version says '$answer', not '$program $version'"
done
[[ -f $root/usr/share/applications/updater.desktop ]] || fail "missing desktop entry"
product=$root/usr/share/updater/demo-product
[[ $(readlink -f "$product/updater") == "$(readlink -f "$root/usr/bin/updater")" ]] ||
  fail "the demo product's link does not reach the unpacked updater"
"$root/usr/bin/productcheck" "$product" lpc.ini

coproc BOARD { exec "$root/usr/bin/boardsim" --tcp 0; }
board_pid=$BOARD_PID
first=
read -r -t 30 first <&"${BOARD[0]}" || true
[[ $first =~ ^LISTENING\ tcp\ ([0-9]+)$ ]] || fail "boardsim did not start: '$first'"
port=${BASH_REMATCH[1]}
printf '[Config]\r\nConType=3\r\nRemoteIP=127.0.0.1\r\nRemotePort=%s\r\n' "$port" >"$work/link.ini"

# What lies under /usr, with sizes, modes, times and link targets, before and after the run.
snapshot() { (cd "$root/usr" && find . -printf '%p %y %s %m %T@ %l\n' | sort); }
before=$(snapshot)
export HOME=$work/home XDG_DATA_HOME=$work/home/data
status=0
records=$work/records.sqlite
QT_QPA_PLATFORM=offscreen timeout --kill-after=10 120 "$root/usr/bin/updater-demo" -s -x -c="$work/link.ini" \
  --records="$records" >"$work/run.log" 2>&1 || status=$?
cat "$work/run.log"
[[ $status -eq 0 ]] || fail "updater-demo ended with status $status"
grep -q "Program operation completed" "$work/run.log" || fail "the demo run did not complete"

copy=$XDG_DATA_HOME/updater/demo-product
[[ -f $copy/Product.ini ]] || fail "no copy of the demo in $copy"
[[ $(readlink "$copy/updater") == "$root/usr/bin/updater" ]] || fail "the copy's link does not reach the updater"
grep -q "RemotePort=$port" "$copy/Updater.ini" || fail "the link settings were not written into the copy"
after=$(snapshot)
[[ $before == "$after" ]] || { diff <(echo "$before") <(echo "$after"); fail "the run wrote under /usr"; }

listed=$("$root/usr/bin/updater-records" "$records" --result=completed)
[[ $(wc -l <<<"$listed") -eq 1 && $listed == *" completed "* ]] ||
  fail "updater-records did not list the demo run as the one completed run: '$listed'"
PATH=$root/usr/bin:$PATH "$here/completion_test.sh" "$root/usr/share/bash-completion/completions/updater" \
  "$work" "$records"
