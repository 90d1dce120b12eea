#!/usr/bin/env bash
# Every test: the normal build, the unit tests again under ASan+UBSan, the tests that start
# threads (the program tests included) under TSan. A test passes the first time or fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh default
ctest --preset default -j "$(nproc)"

scripts/setup.sh asan
ctest --preset asan -j "$(nproc)"

scripts/setup.sh tsan
ctest --preset tsan -j "$(nproc)"
