#!/usr/bin/env bash
# Configures and builds into ${BUILD_DIR:-build}: everything, tests included,
# or only the targets given (scripts/build.sh programs). KQ_BUILD_TESTS=OFF
# leaves the tests out of the build tree (and their packages off the need
# list); KQ_BUILD_WINDOW=OFF (only with the tests off) the window program
# and Qt. KQ_SANITIZE=1 builds with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
build_dir=${BUILD_DIR:-build}
tests=${KQ_BUILD_TESTS:-ON}
window=${KQ_BUILD_WINDOW:-ON}
[ "$tests" = ON ] && window=ON
if [ "$tests" = ON ]; then
  kq_need test
elif [ "$window" = ON ]; then
  kq_need run window
else
  kq_need run
fi
sanitize=OFF
[ "${KQ_SANITIZE:-0}" = 1 ] && sanitize=ON
kq_configure "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKQ_SANITIZE=$sanitize -DKQ_BUILD_TESTS=$tests \
  -DKQ_BUILD_WINDOW=$window
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
