#!/usr/bin/env bash
# Screenshots of the station's page for the README (docs/pictures/): the
# browser test of the page (tests/browser/) run with KQ_PAGE_PICTURES.
# Builds what it needs first; same variables as build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
kq_need browser
build_dir=${BUILD_DIR:-build}
[ -f "$build_dir/build.ninja" ] || scripts/build.sh >/dev/null
cmake --build "$build_dir" --target station_stage >/dev/null
KQ_PAGE_PICTURES="$PWD/docs/pictures" ctest --test-dir "$build_dir" -R '^station_page_browser$' --output-on-failure
