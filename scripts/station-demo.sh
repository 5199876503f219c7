#!/usr/bin/env bash
# A station to watch: kq-flash-cli --watch on a mocked USB device tree while
# simulated units are plugged in and pulled out (tests/e2e/station_demo.cpp).
# Builds what it needs first; same variables as build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
[ -f "$build_dir/build.ninja" ] || scripts/build.sh >/dev/null
cmake --build "$build_dir" --target station_demo >/dev/null
exec umockdev-wrapper "$build_dir/tests/station_demo"
