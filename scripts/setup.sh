#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing, then configures and
# builds the given CMake preset (default: "default"). Safe to run again: it only does what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libqt6sql6-sqlite libqt6sql6-psql postgresql
  libgtest-dev libgmock-dev libbenchmark-dev
  socat xvfb xauth lpc21isp srecord binutils
  dpkg-dev file lintian python3
)

preset=${1:-default}
[[ $preset == fuzz ]] && packages+=(clang libclang-rt-14-dev)
# ThreadSanitizer names the frames of Qt's libraries through llvm-symbolizer, so that a report
# from inside Qt shows which of its functions it came from.
[[ $preset == tsan ]] && packages+=(llvm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
