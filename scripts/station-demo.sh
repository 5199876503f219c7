#!/usr/bin/env bash
# A station to watch without hardware: kq-flash-cli --watch --simulate, whose
# simulated units come and go as on a production line (two plugged in at
# once, a third a moment later that is pulled out while it is programmed and
# plugged in again). Once each unit's run has ended (or after two minutes),
# Ctrl-C (here SIGINT) ends the station with its tally; then its audit file
# is shown. The program: $KQ_FLASH_CLI, else the build's
# (${BUILD_DIR:-build}/bin, built where it is missing in a checkout), else
# the installed one. Exit status: the station's.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cli=${KQ_FLASH_CLI:-}
if [ -z "$cli" ] && [ -x "$build_dir/bin/kq-flash-cli" ]; then
  cli=$build_dir/bin/kq-flash-cli
elif [ -z "$cli" ] && command -v kq-flash-cli >/dev/null; then
  cli=$(command -v kq-flash-cli)
elif [ -z "$cli" ]; then
  KQ_BUILD_TESTS=OFF scripts/build.sh kq-flash-cli >/dev/null
  cli=$build_dir/bin/kq-flash-cli
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
audit=$scratch/audit.jsonl

say() { printf '\n=== demo: %s\n\n' "$1" >&2; }

say "kq-flash-cli --watch --simulate --yes --retry 2 --log audit.jsonl"
"$cli" --watch --simulate --yes --retry 2 --log "$audit" &
station=$!
# Four runs end: SIM-FERRO-1, SIM-LUMEN-1, SIM-FERRO-2 pulled out, SIM-FERRO-2
# plugged in again (an attempt that is run again has an audit line as well).
for _ in $(seq 1200); do
  ended=$(grep -c '"retry":false' "$audit" 2>/dev/null || true)
  [ "${ended:-0}" -ge 4 ] && break
  kill -0 "$station" 2>/dev/null || break
  sleep 0.1
done
sleep 1
say "the units stay plugged and are not updated again; Ctrl-C (here SIGINT) ends the station"
kill -INT "$station" 2>/dev/null || true
status=0
wait "$station" || status=$?
say "the station ended with status $status (0: every unit ended verified); its audit file:"
cat "$audit"
exit "$status"
