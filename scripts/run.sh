#!/usr/bin/env bash
# The main job: builds everything, starts the simulated board on a free TCP port, points the
# demo product's link settings at it and runs the updater there with "-x": the run starts at
# once and the program ends when it is over.
# With a display the main window opens and shows the result in a box; dismiss it to end.
# Without one the run is unattended ("-s": Qt's offscreen platform, no boxes, status lines and
# the result on standard output).
# Ends with the updater's status: 0 after a successful run, non-zero otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh default >/dev/null
build=$PWD/build/default
product=build/default/examples/demo-product
# Only a run that hangs comes near it; a run cut short ends with timeout's status 124.
limit=${UPDATER_RUN_LIMIT:-300}

board_pid=
stop_board() {
  if [[ -n "$board_pid" ]]; then
    kill "$board_pid" 2>/dev/null || true
    wait "$board_pid" 2>/dev/null || true
  fi
}
trap stop_board EXIT

# UPDATER_BOARD_MODE starts the board in another mode, e.g. "lpc" for the script lpc.ini.
coproc BOARD { exec "$build/tools/boardsim/boardsim" --tcp 0 --mode "${UPDATER_BOARD_MODE:-app}"; }
board_pid=$BOARD_PID
first=
read -r -t 10 first <&"${BOARD[0]}" || true
if [[ ! "$first" =~ ^LISTENING\ tcp\ ([0-9]+)$ ]]; then
  echo "run.sh: boardsim did not start (first line: '$first')" >&2
  exit 1
fi
port=${BASH_REMATCH[1]}
echo "== boardsim listening on 127.0.0.1:$port"

# Sets ConType, RemoteIP and RemotePort in [Config] of an INI file with CR LF line ends,
# keeping every other section and key; key and section names match in any letter case.
set_link() {
  local file=$1 port=$2
  [[ -f "$file" ]] || : >"$file"
  awk -v port="$port" '
    BEGIN {
      n = split("ConType RemoteIP RemotePort", order, " ")
      want["contype"] = "3"; want["remoteip"] = "127.0.0.1"; want["remoteport"] = port
    }
    function add_missing(   i, key) {
      for (i = 1; i <= n; i++) {
        key = tolower(order[i])
        if (!(key in done)) { printf "%s=%s\r\n", order[i], want[key]; done[key] = 1 }
      }
    }
    {
      line = $0; sub(/\r$/, "", line)
      if (line ~ /^[ \t]*\[/) {
        if (in_config) add_missing()
        in_config = tolower(line) ~ /^[ \t]*\[config\][ \t]*$/
        if (in_config) seen = 1
      } else if (in_config && line ~ /=/) {
        key = tolower(line); sub(/=.*/, "", key); gsub(/^[ \t]+|[ \t]+$/, "", key)
        # Only the first of repeated keys is read, so only it is changed.
        if ((key in want) && !(key in done)) {
          line = substr(line, 1, index(line, "=")) want[key]; done[key] = 1
        }
      }
      printf "%s\r\n", line
    }
    END {
      if (in_config) add_missing()
      if (!seen) { printf "[Config]\r\n"; add_missing() }
    }' "$file" >"$file.new"
  mv "$file.new" "$file"
}

cd "$product"
set_link Updater.ini "$port"

status=0
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  echo "== updater -x in $product"
  ./updater -x "$@" || status=$?
else
  echo "== updater -s -x in $product (no display: unattended)"
  timeout --kill-after=10 "$limit" ./updater -s -x "$@" || status=$?
fi
echo "== updater ended with status $status"
exit "$status"
