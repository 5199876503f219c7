#!/usr/bin/env bash
# Builds the Debian package kq-flash_<version>_<arch>.deb into
# ${BUILD_DIR:-build} and checks it with lintian. Same variables as build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
kq_need package
scripts/build.sh
build_dir=${BUILD_DIR:-build}
rm -f "$build_dir"/kq-flash_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb=$(ls "$build_dir"/kq-flash_*.deb)
echo "package: $deb"
# Tags left on purpose are explained in packaging/README.md.
lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2)
