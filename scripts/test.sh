#!/usr/bin/env bash
# Builds and runs every test. Same variables as build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
build_dir=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
if [ "${KQ_SANITIZE:-0}" = 1 ]; then
  # umockdev preloads its library ahead of the sanitizer runtime
  export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 300
