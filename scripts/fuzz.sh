#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into ${FUZZ_BUILD_DIR:-build-fuzz}
# (everything under AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each for SECONDS on its corpus. A finding (a crash, a sanitizer report, a
# leak, an input that runs longer than 10 s) ends the script with status 1;
# the input is kept in ${FUZZ_BUILD_DIR}/artifacts/. Targets run side by side,
# as many at once as the machine has cores (FUZZ_JOBS to choose).
#   scripts/fuzz.sh                        every target, 20 s each (as CI runs it)
#   scripts/fuzz.sh 3600                   every target, an hour each
#   scripts/fuzz.sh 600 fuzz_sim_frames    one target, ten minutes
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
[ $# -gt 0 ] && shift
# libFuzzer takes 0 as "no limit".
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: SECONDS must be a whole number from 1" >&2; exit 64; }
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
source scripts/lib.sh
kq_need fuzz
kq_configure "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKQ_FUZZ=ON -DKQ_BUILD_WINDOW=OFF -DKQ_BUILD_TESTS=OFF
# The build lists its targets, one a line, each with its own libFuzzer flags.
declare -A flags=()
while read -r target more; do
  [ -n "$target" ] && flags[$target]=$more
done <"$build_dir/fuzz/targets.txt"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cut -d ' ' -f 1 "$build_dir/fuzz/targets.txt")
fi
for target in "${targets[@]}"; do
  [ -n "${flags[$target]+set}" ] || { echo "fuzz.sh: no fuzz target $target (see fuzz/CMakeLists.txt)" >&2; exit 64; }
done
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"
mkdir -p "$build_dir/artifacts"

# Runs one target; its verdict goes to $build_dir/<target>.result.
run_target() {
  local target=$1 name=${1#fuzz_}
  # New inputs go to the build's own corpus; the seeds in fuzz/corpus stay as they are.
  local work="$build_dir/corpus/$name" log="$build_dir/$target.log"
  mkdir -p "$work"
  local options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
                 -artifact_prefix="$build_dir/artifacts/$name-")
  local own
  read -r -a own <<<"${flags[$target]}"
  options+=("${own[@]}")
  if "$build_dir/fuzz/$target" "${options[@]}" "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: ${runs:-?} inputs in $seconds s, no finding" >"$build_dir/$target.result"
  else
    echo "$target: FINDING, see $log and $build_dir/artifacts/" >"$build_dir/$target.result"
  fi
}

# As many targets at once as the machine has cores (FUZZ_JOBS to choose).
jobs=${FUZZ_JOBS:-$(nproc)}
running=0
for target in "${targets[@]}"; do
  rm -f "$build_dir/$target.result"
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
status=0
for target in "${targets[@]}"; do
  cat "$build_dir/$target.result"
  if grep -q FINDING "$build_dir/$target.result"; then
    tail -n 40 "$build_dir/$target.log"
    status=1
  fi
done
exit $status
