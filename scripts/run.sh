#!/usr/bin/env bash
# Builds, then runs the main job against the built-in simulated units: the
# window where a display is available, otherwise the console program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/bin/kq-flash ]; then
  exec build/bin/kq-flash --simulate
fi
echo "run: no display; running the console program against the simulated units" >&2
exec build/bin/kq-flash-cli --simulate --yes
