#!/usr/bin/env bash
# Builds the program the main job needs (and what it links, nothing else),
# then runs it against the built-in simulated units: the window where a
# display is available, otherwise the console program. `scripts/build.sh
# programs` builds all three programs. Same variables as build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
source scripts/lib.sh
if kq_has_display; then
  KQ_BUILD_TESTS=${KQ_BUILD_TESTS:-OFF} scripts/build.sh kq-flash >/dev/null
  exec "$build_dir/bin/kq-flash" --simulate
fi
# Without a display neither Qt nor the window is needed.
KQ_BUILD_TESTS=${KQ_BUILD_TESTS:-OFF} KQ_BUILD_WINDOW=OFF scripts/build.sh kq-flash-cli >/dev/null
echo "run: no display; running the console program against the simulated units" >&2
exec "$build_dir/bin/kq-flash-cli" --simulate --yes
