#!/usr/bin/env bash
# Installs the Debian 12 packages of the given sets (scripts/deps/SET.txt):
#   scripts/install-deps.sh            what the main job needs: the run set
#                                      (the console program and the simulator),
#                                      and the window set where a display is
#   scripts/install-deps.sh run window the three programs, display or not
#   scripts/install-deps.sh test       the run, window and test sets
#   scripts/install-deps.sh package windows fuzz browser database screenshots
#   scripts/install-deps.sh all        every set
# The test set brings the run and window sets with it. Run as root (or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
export DEBIAN_FRONTEND=noninteractive
sets=("$@")
if [ ${#sets[@]} -eq 0 ]; then
  sets=(run)
  if kq_has_display; then
    sets+=(window)
  else
    echo "install-deps: no display here, so not the window's set (sudo scripts/install-deps.sh window)"
  fi
fi
[ "${sets[*]}" = all ] && sets=($(kq_all_sets))
# (windows also adds a deb-src entry for bookworm where apt has none.)
packages=()
for set in "${sets[@]}"; do
  list=$(kq_set_packages "$set") || exit 64
  packages+=($list)
done
# The Windows build compiles the web library from Debian's source package.
for set in "${sets[@]}"; do
  if [ "$set" = windows ]; then kq_deb_src; fi
done
mapfile -t missing < <(kq_missing_packages "${packages[@]}")
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: ${sets[*]}: everything is installed"
  exit 0
fi
echo "install-deps: ${sets[*]}: installing ${#missing[@]} packages"
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: ${sets[*]}: done"
