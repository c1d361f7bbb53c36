#!/usr/bin/env bash
# Installs what is missing, builds Quenmoss (Release, incrementally after the first time)
# and starts it. Extra arguments go to the program, for example:
#   scripts/run.sh --m4-benchmark-tasks=8 --m4-benchmark-store-name=demo
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build-release"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENMOSS_TESTS=OFF
fi
cmake --build "$build" --target quenmoss --parallel "$(nproc)"
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display (DISPLAY is not set). Start Quenmoss from a desktop session, or under Xvfb:" >&2
  echo "  xvfb-run -a -s '-screen 0 1512x982x24' $0 $*" >&2
  exit 1
fi
exec "$build/src/shell/quenmoss" "$@"
