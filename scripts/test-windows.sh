#!/usr/bin/env bash
# Cross-builds the console program for Windows (scripts/build-windows.sh) and
# runs its tests under Wine: the unit tests that need no pseudo-terminal, and
# kq-flash-cli.exe end to end against the Linux kq-unit-sim of the native
# build in ${BUILD_DIR:-build} (built here when it is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
kq_need windows
linux_build=${BUILD_DIR:-build}
win_build=${WIN_BUILD_DIR:-build-win}

[ -f "$linux_build/build.ninja" ] || BUILD_DIR=$linux_build scripts/build.sh >/dev/null
cmake --build "$linux_build" --target kq-unit-sim kq-flash-cli line_far_end >/dev/null
KQ_LINUX_BIN_DIR=$PWD/$linux_build/bin WIN_BUILD_DIR=$win_build scripts/build-windows.sh

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine)
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
export WINEPREFIX=${WINEPREFIX:-$PWD/$win_build/wine-prefix}
export WINEDEBUG=-all
# no installer dialogs for the .NET and HTML runtimes, which nothing here needs
export WINEDLLOVERRIDES="mscoree,mshtml="

mkdir -p "$WINEPREFIX"
# One server for every program: without it each one pays for a start of its
# own. Its standard error goes nowhere: it writes thousands of lines when the
# other end of a serial port's terminal closes.
"$wineserver" -p 2>/dev/null || true  # one may run for this prefix already
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# The window's tests run without a display (Wine's null driver), with Wine's
# own fonts in the prefix (tests/e2e/wine_lib.sh).
. tests/e2e/wine_lib.sh && prepare_prefix null
# The first program of a prefix creates it and starts its services; done
# here, so that no test waits for it.
"$wine" cmd /c exit >/dev/null 2>&1 || true

ctest --test-dir "$win_build" --output-on-failure --timeout 600
