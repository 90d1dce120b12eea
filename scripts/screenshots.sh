#!/bin/sh
# Makes the pictures of the README again: docs/*-100.png and docs/*-200.png, taken on a virtual
# X display (Xvfb) from the demo product, with the simulated board on TCP for the run and a
# pseudo-terminal of a second simulated board in the setup dialog's port list.
set -eu
cd "$(dirname "$0")/.."
build=build/default
cmake --preset default >/dev/null
cmake --build --preset default --target screenshots boardsim demo_product

work=$(mktemp -d)
board_out="$work/board.out"
pty_out="$work/pty.out"
cleanup() {
    [ -n "${board_pid:-}" ] && kill "$board_pid" 2>/dev/null || true
    [ -n "${pty_pid:-}" ] && kill "$pty_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/boardsim/boardsim" --pty >"$pty_out" &
pty_pid=$!
. scripts/wait-line.sh
wait_line "$pty_out" "PTY "
pty=$(sed -n 's/^PTY //p' "$pty_out" | head -n 1)

product="$work/product"
cp -r "$build/examples/demo-product" "$product"
rm -f "$product/updater"

mkdir -p docs
for scale in 1 2; do
    # A board fresh from power-on for each run: after a run it waits in its loader.
    rm -f "$board_out"
    "$build/tools/boardsim/boardsim" --tcp 0 >"$board_out" &
    board_pid=$!
    wait_line "$board_out" "LISTENING tcp "
    port=$(sed -n 's/^LISTENING tcp //p' "$board_out" | head -n 1)
    printf '[Config]\r\nCOMPort=COM1\r\nConType=3\r\nRemoteIP=127.0.0.1\r\nRemotePort=%s\r\nLocalPort=10500\r\n' \
        "$port" >"$product/Updater.ini"
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 1600x1200x24" \
        "$build/tools/screenshots/screenshots" "$product" "$pty" docs "-${scale}00"
    kill "$board_pid"
    wait "$board_pid" 2>/dev/null || true
    board_pid=
done
