#!/usr/bin/env bash
# Runs bench_win32_window_liveness.exe under Wine against kq-unit-sim paced
# at 230400 bit/s (sleeping through the line time) behind COM5. Needs the
# native build (${BUILD_DIR:-build}) and the cross build (${WIN_BUILD_DIR:-build-win},
# scripts/build-windows.sh); uses that build's Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$PWD/${BUILD_DIR:-build}/bin
win_build=$PWD/${WIN_BUILD_DIR:-build-win}
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine)
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
vid=$(sed -n 's/^set(KQ_UNIT_VID "\(0x[0-9A-Fa-f]*\)".*/\1/p' CMakeLists.txt)
work=$win_build/bench-window
export WINEPREFIX=${WINEPREFIX:-$win_build/wine-prefix} WINEDEBUG=-all
mkdir -p "$work" "$WINEPREFIX"
. tests/e2e/wine_lib.sh
"$wineserver" -p 2>/dev/null || true
trap 'stop_sims; forget_unit; "$wineserver" -k 2>/dev/null || true' EXIT
prepare_prefix null
start_sim bench --variant ferro --flash blank --build 12 --pace --pace-sleep --state "$work/bench.state"
record_unit "$sim_pty"
"$wine" "$win_build/bench/bench_win32_window_liveness.exe" 2>&1 | grep -v '^\[SLA\]'
