#!/usr/bin/env bash
# Makes the user guide's pictures again from the real programs, then puts
# the terminal captures into the guide's pages (tools/guide.py fill):
#  - the console: a terminal typescript (script(1)) of --all --simulate, a
#    frame of its progress display and its end, a shift's report of the
#    records those runs left;
#  - the Qt window under Xvfb, clicked with xdotool and photographed with
#    ImageMagick: waiting for "Continue", after a good update (its log read
#    through the clipboard, and the update tried again where it did not end
#    verified), and a failure
#    with its hint (no unit attached);
#  - the Win32 window under Wine, with KQ_WINDOWS=1 (needs the cross build,
#    scripts/build-windows.sh; its end-to-end test takes the pictures);
#  - the station's web page in headless Chromium, where the console serves
#    one (--http).
# A picture that cannot be made here is skipped with a line saying why.
# Same variables as build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
kq_need run window screenshots
build_dir=${BUILD_DIR:-build}
pictures=$PWD/docs/pictures
mkdir -p "$pictures"
[ -f "$build_dir/build.ninja" ] || KQ_BUILD_TESTS=OFF scripts/build.sh programs >/dev/null
cmake --build "$build_dir" --target kq-flash kq-flash-cli kq-unit-sim >/dev/null
bin=$PWD/$build_dir/bin
work=$(mktemp -d)
xvfb= window=
cleanup() {
  [ -n "$window" ] && kill "$window" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# terminal NAME COMMAND...: the command on a terminal of 100 columns; its typescript in $work/NAME.
terminal() {
  local name=$1
  shift
  script -qfec "stty cols 100 rows 40; $*" "$work/$name" >/dev/null </dev/null
}

# thrice COMMAND...: the command again until it ends with status 0, three
# times at most (a machine under load may miss the unit's 100 ms answer).
thrice() {
  local attempt
  for attempt in 1 2 3; do
    "$@" && return 0
    echo "screenshots: $1 did not end with status 0 (attempt $attempt of 3)"
  done
  return 1
}

# all_run: both simulated units checked, then updated on a terminal, into
# fresh records.
all_run() {
  rm -f "$work/records.db"
  (cd "$work" && "$bin/kq-flash-cli" --all --simulate --check --records records.db >/dev/null 2>&1) || true
  (cd "$work" && terminal all "$bin/kq-flash-cli --all --simulate --yes --records records.db")
}

single_run() {
  "$bin/kq-flash-cli" --simulate --yes >"$pictures/cli-single.txt"
}

console_captures() {
  thrice all_run
  tools/guide.py frame "$work/all" program >"$pictures/cli-all-progress.txt"
  tools/guide.py frame "$work/all" >"$pictures/cli-all.txt"
  thrice single_run
  "$bin/kq-flash-cli" --report --records "$work/records.db" >"$pictures/records-report.txt"
  "$bin/kq-flash-cli" --history SIM-FERRO-1 --records "$work/records.db" >"$pictures/records-history.txt"
  echo "screenshots: the console's captures in docs/pictures/"
}

# The window's pictures: X input and ImageMagick on a virtual display.
start_display() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(cat "$work/display")
}

# settled: the window's picture has not changed for two seconds (at most 60 s).
settled() {
  local last= same=0 now
  for _ in $(seq 120); do
    now=$(import -window "$1" png:- 2>/dev/null | md5sum)
    if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
    [ "$same" -ge 4 ] && return 0
    last=$now
    sleep 0.5
  done
  echo "screenshots: the window did not come to rest within a minute" >&2
  return 1
}

# press WINDOW X Y: a click at the button's middle (the window's fixed layout).
press() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.3
  settled "$1"
}

# open_window ARGS...: prints the X window of a new kq-flash.
open_window() {
  "$bin/kq-flash" "$@" >"$work/window.out" 2>&1 &
  window=$!
  xdotool search --sync --onlyvisible --pid "$window" | head -1
}

close_window() {
  kill "$window" 2>/dev/null || true
  wait "$window" 2>/dev/null || true
  window=
}

# window_log WINDOW: the log pane's text, copied through its context menu.
window_log() {
  xdotool mousemove --window "$1" 200 120 click 3
  sleep 0.5
  xdotool key Down Return  # "Copy"
  sleep 0.5
  timeout 5 xclip -o -selection clipboard || true
}

# good_update: the pictures of an update that ended verified; false when it
# did not (a machine under load may miss the unit's 100 ms answer).
good_update() {
  local id
  id=$(open_window --simulate)
  settled "$id"
  press "$id" 334 365  # Start: variant A's unit holds build 12 over a blank flash
  import -window "$id" "$work/needs-programming.png"
  press "$id" 426 365  # Continue: erase, program, verify
  import -window "$id" "$work/updated.png"
  local log
  log=$(window_log "$id")
  close_window
  if ! grep -q -- '--STEP5--: Verifying Flash Image .* OK' <<<"$log"; then
    grep -m1 -- '\*\*\* Error' <<<"$log" || echo "(the log could not be read)"
    return 1
  fi
  mv "$work/needs-programming.png" "$pictures/window-needs-programming.png"
  mv "$work/updated.png" "$pictures/window-updated.png"
}

qt_pictures() {
  start_display
  local attempt
  for attempt in 1 2 3; do
    good_update && break
    echo "screenshots: the window's update did not end verified (attempt $attempt of 3)"
    [ "$attempt" = 3 ] && return 1
  done
  local id
  id=$(open_window)  # no unit attached on this machine
  settled "$id"
  press "$id" 334 365
  import -window "$id" "$pictures/window-no-unit.png"
  close_window
  echo "screenshots: the Qt window's pictures in docs/pictures/"
}

win32_pictures() {
  if [ "${KQ_WINDOWS:-0}" != 1 ]; then
    echo "screenshots: the Win32 window's pictures (app/screenshots/) kept: KQ_WINDOWS=1 makes them again under Wine"
    return 0
  fi
  kq_need windows
  scripts/build-windows.sh >/dev/null
  KQ_SCREENSHOT_DIR=$PWD/app/screenshots ctest --test-dir "${WIN_BUILD_DIR:-build-win}" -R '^win32_window_e2e$' --output-on-failure
}

# The station's page in headless Chromium while a station on a mocked USB
# device tree updates units: the page's browser test (tests/browser/) with
# KQ_PAGE_PICTURES, which takes a running shift with a failure and the
# shift's end.
page_picture() {
  if ! command -v chromium >/dev/null || ! command -v chromedriver >/dev/null; then
    echo "screenshots: the station's page skipped: no chromium or chromedriver (sudo scripts/install-deps.sh browser)"
    return 0
  fi
  [ -f "$build_dir/tests/CTestTestfile.cmake" ] || scripts/build.sh >/dev/null
  cmake --build "$build_dir" --target station_stage >/dev/null
  KQ_PAGE_PICTURES=$pictures ctest --test-dir "$build_dir" -R '^station_page_browser$' --output-on-failure ||
    echo "screenshots: the station's page could not be photographed (above)"
}

console_captures
qt_pictures
win32_pictures
page_picture
tools/guide.py fill docs/*.md
echo "screenshots: the guide's pages filled in (git diff docs/)"
