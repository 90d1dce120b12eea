#!/bin/sh
# Makes the pictures of the station window again: docs/station-100.png and docs/station-200.png,
# taken on a virtual X display (Xvfb): eight bays of the demo product, each on a simulated board
# over TCP, the fifth board answering every record with an error.
set -eu
cd "$(dirname "$0")/.."
build=build/default
cmake --preset default >/dev/null
cmake --build --preset default --target station_screenshot updater boardsim demo_product

work=$(mktemp -d)
boards=""
cleanup() {
    for pid in $boards; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

. scripts/wait-line.sh

mkdir -p "$work/runtime" docs
chmod 700 "$work/runtime"
cp -r "$build/examples/demo-product" "$work/product"  # a short path in the failed bay's cause
names="Left-A Left-B Left-C Left-D Right-A Right-B Right-C Right-D"
for scale in 1 2; do
    # Boards fresh from power-on for each picture: after a run they wait in their loader.
    for pid in $boards; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    boards=""
    printf '[Station]\nProduct=product\n' >"$work/Station.ini"
    bay=0
    for name in $names; do
        bay=$((bay + 1))
        faults=""
        [ "$bay" -eq 5 ] && faults="--error-rate 1"
        # shellcheck disable=SC2086
        "$build/tools/boardsim/boardsim" --tcp 0 $faults >"$work/board$scale-$bay.out" &
        boards="$boards $!"
        wait_line "$work/board$scale-$bay.out" "LISTENING tcp "
        port=$(sed -n 's/^LISTENING tcp //p' "$work/board$scale-$bay.out" | head -n 1)
        printf '[Config]\r\nConType=3\r\nRemoteIP=127.0.0.1\r\nRemotePort=%s\r\n' "$port" >"$work/bay$bay.ini"
        printf '[Bay%s]\nName=%s\nConfig=bay%s.ini\n' "$bay" "$name" "$bay" >>"$work/Station.ini"
    done
    XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale \
        xvfb-run -a -s "-screen 0 $((1700 * scale))x$((1000 * scale))x24" \
        "$build/tools/updater-station/station_screenshot" "$work/Station.ini" "docs/station-${scale}00.png"
done
