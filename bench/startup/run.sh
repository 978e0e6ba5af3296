#!/usr/bin/env bash
# Builds the client and the start-up benchmark, then runs it in a virtual X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QM_BUILD_DIR:-$root/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_WERROR=ON
fi
cmake --build "$build" --target startup_bench quillmoss vane_bridge
exec xvfb-run -a "$build/bench/startup/startup_bench" "$@"
