#!/usr/bin/env bash
# Builds Quenmoss with the sanitizers and runs every test under a virtual X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build-test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENMOSS_SANITIZE=ON -DQUENMOSS_TESTS=ON
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
xvfb-run -a -s "-screen 0 1512x982x24" ctest --output-on-failure --parallel "$(nproc)" "$@"
