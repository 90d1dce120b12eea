#!/usr/bin/env bash
# Builds the Debian package from the build folder given, unpacks it into a temporary root and
# runs the demo product from there against the simulated board: the product folder's link
# reaches the unpacked updater, so the package's files work together where they land.
set -euo pipefail
build=$1
work=$(mktemp -d)
board_pid=
cleanup() {
  [[ -n "$board_pid" ]] && { kill "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb=$(echo "$work"/out/updater_*.deb)
dpkg-deb -x "$deb" "$work/root"
root=$work/root
product=$root/usr/share/updater/demo-product

for program in updater boardsim listcrypt updaterctl lpcfile productcheck updater-demo; do
  [[ -x $root/usr/bin/$program ]] || { echo "missing /usr/bin/$program"; exit 1; }
done
for page in updater boardsim listcrypt updaterctl lpcfile productcheck; do
  [[ -f $root/usr/share/man/man1/$page.1 ]] || { echo "missing manual page $page.1"; exit 1; }
done
[[ -f $root/usr/share/applications/updater.desktop ]] || { echo "missing desktop entry"; exit 1; }
[[ $(readlink -f "$product/updater") == "$(readlink -f "$root/usr/bin/updater")" ]] ||
  { echo "the demo product's link does not reach the unpacked updater"; exit 1; }

"$root/usr/bin/productcheck" "$product" lpc.ini

coproc BOARD { exec "$root/usr/bin/boardsim" --tcp 0; }
board_pid=$BOARD_PID
first=
read -r -t 30 first <&"${BOARD[0]}" || true
[[ $first =~ ^LISTENING\ tcp\ ([0-9]+)$ ]] || { echo "boardsim did not start: '$first'"; exit 1; }
printf '[Config]\r\nConType=3\r\nRemoteIP=127.0.0.1\r\nRemotePort=%s\r\n' "${BASH_REMATCH[1]}" \
  >"$product/Updater.ini"

status=0
(cd "$product" && QT_QPA_PLATFORM=offscreen timeout --kill-after=10 120 ./updater -s -x) \
  >"$work/run.log" 2>&1 || status=$?
cat "$work/run.log"
[[ $status -eq 0 ]] || { echo "updater ended with status $status"; exit 1; }
grep -q "Program operation completed" "$work/run.log"
