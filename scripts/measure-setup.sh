#!/usr/bin/env bash
# Times the README's two commands as a newcomer meets them: a clean clone of
# this checkout's HEAD in a temporary folder, no compiler cache. The first
# command is timed until the main job shows its first line (the console
# program's first step when there is no display), the second to its end.
# With --ci, .ci/run is timed as well, in a clone of its own; with --first,
# only the first command.
# Usage: scripts/measure-setup.sh [--first | --ci] [--keep]
set -euo pipefail
cd "$(dirname "$0")/.."
ci=0
keep=0
first_only=0
for arg in "$@"; do
  case $arg in
    --ci) ci=1 ;;
    --first) first_only=1 ;;
    --keep) keep=1 ;;
    *) echo "usage: scripts/measure-setup.sh [--first | --ci] [--keep]" >&2; exit 64 ;;
  esac
done
work=$(mktemp -d /tmp/kq-measure.XXXXXX)
[ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
export CCACHE_DISABLE=1
unset DISPLAY WAYLAND_DISPLAY
sudo_=()
[ "$(id -u)" = 0 ] || sudo_=(sudo)

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.0f", b - a }'; }
clone() { git clone -q "$PWD" "$work/$1" && echo "$work/$1"; }

# The first command: install, build the programs, start the main job. The
# job is stopped once its first step shows; what it needed is on the screen.
first=$(clone first)
start=$(now)
(cd "$first" && "${sudo_[@]}" scripts/install-deps.sh >"$work/install.log" 2>&1)
install=$(since "$start")
(cd "$first" && exec scripts/run.sh) >"$work/run.log" 2>&1 &
run=$!
until grep -q -- '--STEP1--' "$work/run.log" 2>/dev/null; do
  if ! kill -0 "$run" 2>/dev/null; then
    echo "measure-setup: the first command ended before the main job started:" >&2
    tail -20 "$work/run.log" >&2
    exit 1
  fi
  sleep 0.2
done
up=$(since "$start")
kill -INT "$run" 2>/dev/null || true
wait "$run" 2>/dev/null || true
echo "first command (sudo scripts/install-deps.sh && scripts/run.sh): main job up after ${up} s (install ${install} s)"
if [ "$first_only" = 1 ]; then
  [ "$keep" = 1 ] && echo "logs and clones kept in $work"
  exit 0
fi

# The second command, in the same clone, as a newcomer types it next.
start=$(now)
(cd "$first" && "${sudo_[@]}" scripts/install-deps.sh test && scripts/test.sh) >"$work/test.log" 2>&1 || {
  echo "measure-setup: the second command failed:" >&2
  tail -30 "$work/test.log" >&2
  exit 1
}
echo "second command (sudo scripts/install-deps.sh test && scripts/test.sh): passed after $(since "$start") s" \
  "($(grep -o '[0-9]* tests passed\|tests passed, [0-9]* tests failed out of [0-9]*' "$work/test.log" | tail -1))"

if [ "$ci" = 1 ]; then
  ci_clone=$(clone ci)
  start=$(now)
  (cd "$ci_clone" && .ci/run) >"$work/ci.log" 2>&1 || {
    echo "measure-setup: .ci/run failed after $(since "$start") s:" >&2
    tail -30 "$work/ci.log" >&2
    exit 1
  }
  echo ".ci/run: passed after $(since "$start") s"
fi
[ "$keep" = 1 ] && echo "logs and clones kept in $work"
exit 0
