#!/usr/bin/env bash
# Configures and builds into ${BUILD_DIR:-build}. KQ_SANITIZE=1 builds with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
build_dir=${BUILD_DIR:-build}
sanitize=OFF
[ "${KQ_SANITIZE:-0}" = 1 ] && sanitize=ON
kq_configure "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKQ_SANITIZE=$sanitize
cmake --build "$build_dir" -j "$(nproc)"
