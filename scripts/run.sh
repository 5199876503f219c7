#!/usr/bin/env bash
# Builds the three programs (and what they link, nothing else), then runs the
# main job against the built-in simulated units: the window where a display
# is available, otherwise the console program. Same variables as build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
KQ_BUILD_TESTS=${KQ_BUILD_TESTS:-OFF} scripts/build.sh programs >/dev/null
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build_dir/bin/kq-flash" ]; then
  exec "$build_dir/bin/kq-flash" --simulate
fi
echo "run: no display; running the console program against the simulated units" >&2
exec "$build_dir/bin/kq-flash-cli" --simulate --yes
