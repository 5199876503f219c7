#!/usr/bin/env bash
# The Win32 window against the Linux kq-unit-sim behind COM5, as the bridge's
# port in the registry.
#  1. In-process (Wine's null driver, the caller's prefix): test_app_win32's
#     close during programming, the update ending verified; and with a unit
#     that refuses a flash block, the window staying open with the failure.
#  2. The real kq-flash.exe under Xvfb (a prefix of its own with the X
#     driver), driven by X input alone (xdotool): Start, Continue, the End
#     line, Close; then a close during programming (Alt+F4) refused with the
#     box, and the window closing by itself after the verified update.
# After each update the unit, powered up again, verifies equal to the image.
# With KQ_SCREENSHOT_DIR set, pictures of the window go there (ImageMagick).
#
# usage: win32_window_e2e.sh WINE KQ_FLASH_EXE PROBE_EXE TEST_EXE LINUX_BIN_DIR UNIT_VID WORK_DIR X_PREFIX
set -uo pipefail
wine=$1 exe=$2 probe=$3 test_exe=$4 bin=$5 vid=$6 work=$7 x_prefix=$8
shots=${KQ_SCREENSHOT_DIR:-}
export WINEDEBUG=${WINEDEBUG:--all}
rm -rf "$work" && mkdir -p "$work"
. "$(dirname "$0")/../../e2e/wine_lib.sh"
wineserver=$(dirname "$wine")/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
passed=0 failed=0 xvfb= window_pid=
caller_prefix=${WINEPREFIX:-$HOME/.wine}

cleanup() {
  [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null
  stop_sims
  forget_unit
  if [ "${WINEPREFIX:-}" = "$x_prefix" ]; then
    "$wineserver" -k 2>/dev/null
  fi
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  WINEPREFIX=$caller_prefix forget_unit
}
trap cleanup EXIT

verdict() {  # NAME PROBLEMS
  if [ -z "$2" ]; then
    echo "[  PASSED  ] $1"
    passed=$((passed + 1))
  else
    echo "[  FAILED  ] $1:"
    printf '%s\n' "$2" | sed 's/^/    /'
    failed=$((failed + 1))
  fi
}

# --- 1. in-process, null driver
problems=
start_sim inprocess --variant ferro --flash blank --build 12 --erase-ms 300 --state "$work/inprocess.state" || exit 1
record_unit "$sim_pty"
KQ_TEST_UNIT_PORT=COM5 "$wine" "$test_exe" --gtest_filter='*ACloseDuringProgramming*' >"$work/inprocess.log" 2>&1 ||
  problems="test_app_win32 failed: $(grep -v '^\[SLA\]' "$work/inprocess.log" | tail -n 30)"
grep -q '^\[  PASSED  \] 1 test' "$work/inprocess.log" || problems+=$'\n'"the test did not run"
stop_sims
flash_is_image "$work/inprocess.state" || problems+=$'\n'"the unit's flash is not the image: $(cat "$work/verify.log")"
stop_sims
forget_unit
verdict "in-process: a close during programming is refused, the update ends verified" "$problems"

problems=
start_sim inprocess-nack --variant ferro --flash blank --build 12 --erase-ms 300 --nack 12 || exit 1
record_unit "$sim_pty"
KQ_TEST_UNIT_PORT=COM5 KQ_TEST_UNIT_FAULT=nack12 "$wine" "$test_exe" --gtest_filter='*FailsAfterAClose*' \
  >"$work/inprocess-nack.log" 2>&1 ||
  problems="test_app_win32 failed: $(grep -v '^\[SLA\]' "$work/inprocess-nack.log" | tail -n 30)"
grep -q '^\[  PASSED  \] 1 test' "$work/inprocess-nack.log" || problems+=$'\n'"the test did not run"
stop_sims
forget_unit
verdict "in-process: an update that fails after a close was asked for keeps the window open" "$problems"

# --- 2. the real program under Xvfb, X input alone
for n in $(seq 90 130); do [ -e "/tmp/.X$n-lock" ] || break; done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=":$n"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
export WINEPREFIX=$x_prefix
mkdir -p "$WINEPREFIX"
"$wineserver" -p 2>/dev/null || true
prepare_prefix x11
"$wine" cmd /c exit >"$work/prefix.log" 2>&1

state() { "$wine" "$probe" state 2>/dev/null | tr -d '\r'; }
pane() { "$wine" "$probe" text 2>/dev/null; }
# wait_for TEST SECONDS: until TEST (a command) succeeds
wait_for() {
  local end=$((SECONDS + $2))
  until eval "$1"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.3
  done
}
enabled() { state | grep -q "^$1 1 "; }
click() {
  local at
  at=$(state | awk -v c="$1" '$1 == c { print $3, $4 }')
  [ -n "$at" ] || return 1
  xdotool mousemove $at click 1
}
shows() { pane | tr -d '\r' | grep -qF -- "$1"; }
shot() {
  [ -n "$shots" ] || return 0
  local rect
  rect=$(state | awk '$1 == "window" || $1 == "boxrect" { if (!n++ || $2 < l) l = $2; if (n == 1 || $3 < t) t = $3; if ($4 > r) r = $4; if ($5 > b) b = $5 } END { printf "%dx%d+%d+%d", r - l, b - t, l, t }')
  import -window root -crop "$rect" +repage "$shots/$1.png"
}
start_window() {
  "$wine" "$exe" >"$work/$1.out" 2>&1 &
  window_pid=$!
  wait_for "enabled Btn_Start" 60
}
# ends_by_itself SECONDS: the program exits 0 within that time
ends_by_itself() {
  local end=$((SECONDS + $1))
  while kill -0 "$window_pid" 2>/dev/null; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.3
  done
  wait "$window_pid"
  local status=$?
  window_pid=
  return $status
}

# A whole update from clicks alone.
problems=
start_sim clicks --variant ferro --flash blank --build 12 --erase-ms 100 --state "$work/clicks.state" || exit 1
record_unit "$sim_pty"
start_window clicks || problems+="the window did not come up: $(tail -n 5 "$work/clicks.out")"
shot kq-flash-win32-start
click Btn_Start || problems+=$'\n'"no Start button"
wait_for "enabled Btn_Cont" 60 || problems+=$'\n'"Continue was not offered: $(pane | tail -n 5)"
click Btn_Cont
wait_for "shows '  > Programming image. . '" 60 && shot kq-flash-win32-programming
wait_for "shows '--------------------------- End' && enabled Btn_Start" 120 ||
  problems+=$'\n'"no End line: $(pane | tail -n 5)"
shot kq-flash-win32-end
pane | tr -d '\r' >"$work/clicks.log"
[ "$(tail -n 1 "$work/clicks.log")" = "--------------------------- End ---------------------------------" ] ||
  problems+=$'\n'"the log does not end in the End line: $(tail -n 3 "$work/clicks.log")"
grep -q "^--STEP5--: Verifying Flash Image .* OK" "$work/clicks.log" || problems+=$'\n'"no verified step 5"
state | grep -q '^focus Btn_Stop' || problems+=$'\n'"the focus is not on Close: $(state | grep focus)"
click Btn_Stop
ends_by_itself 30 || problems+=$'\n'"Close did not end the program with status 0"
stop_sims
flash_is_image "$work/clicks.state" || problems+=$'\n'"the unit's flash is not the image: $(cat "$work/verify.log")"
stop_sims
verdict "X input: Start, Continue, the End line, Close" "$problems"

# A close during programming is refused; the window closes once verified.
problems=
start_sim refused --variant ferro --flash blank --build 12 --erase-ms 400 --state "$work/refused.state" || exit 1
record_unit "$sim_pty"
start_window refused || problems+="the window did not come up"
click Btn_Start
wait_for "enabled Btn_Cont" 60 || problems+=$'\n'"Continue was not offered"
click Btn_Cont
wait_for "shows '  > Erasing Flash. '" 60 || problems+=$'\n'"no erase"
wid=$(xdotool search --name '^Orvel-Tone KQ Flash programmer$' | head -n 1)
xdotool windowfocus --sync "$wid" key alt+F4
wait_for "state | grep -q '^box 1'" 20 || problems+=$'\n'"no box refused the close"
shot kq-flash-win32-close-refused
kill -0 "$window_pid" 2>/dev/null || problems+=$'\n'"the program ended during the update"
ends_by_itself 120 || problems+=$'\n'"the window did not close by itself after the update"
stop_sims
flash_is_image "$work/refused.state" || problems+=$'\n'"the unit's flash is not the image: $(cat "$work/verify.log")"
stop_sims
verdict "X input: Alt+F4 during programming refused, the window closes once verified" "$problems"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
